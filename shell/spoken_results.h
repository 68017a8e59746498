// What a screen reader is told of a search beyond what the controls show: that the search
// has ended (and found nothing, when so), spoken without the focus moving; and, for each
// line of the result list, what its text alone does not say: the file a result line was
// found in and, when numbers are shown, its number, and which line is a separator.
#pragma once

#include "platform/pm/pm.h"
#include "results/file_index.h"
#include "search/search_options.h"

namespace tessik {

// After a search that ran: the status field's text is announced, followed by the "No
// Matches" line when that is all the list holds.
void AnnounceSearchEnd(HWND dialog, const FileIndex& files);

// The dialog's answer to its list's WM_DESCRIBEITEM, for the list made by the search whose
// options are `options`, with `files` its file index:
//   - a result line: "line 12 of ./dir.c" with numbers shown, "in ./dir.c" without;
//   - a header line: undescribed, for its text names the file;
//   - the separator between two groups: a separator;
//   - any other line (the "No Matches" line): undescribed.
MRESULT DescribeResultLine(HWND dialog, const FileIndex& files, const SearchOptions& options,
                           ITEMDESCRIPTION* item);

}  // namespace tessik
