// The operations on the main dialog through which its commands reach the screen: the
// receiver of what a search finds (a ResultSink), which lists it in the result list as the
// one formatter has it and builds the file index from the list indices the list gives
// back; and the entry fields, check boxes, focus and selection that the Search command and
// the editor launch read. The dialog implements the primitives over the windowing layer;
// tests record every call.
//
// All calls are synchronous: when one returns, its effect is visible to the next.
#pragma once

#include <span>
#include <string_view>

#include "platform/list_indices.h"
#include "results/file_index.h"
#include "search/group_format.h"
#include "search/messages.h"
#include "search/result_sink.h"

namespace tessik {

class DialogSurface : public ResultSink {
 public:
  // `fileIndex`: where the groups of the result list are traced to their files; it outlives
  // the surface and keeps the last search's entries.
  explicit DialogSurface(FileIndex& fileIndex) : fileIndex_(fileIndex) {}

  // Copies at most buffer.size() - 1 bytes of the entry field's text and a zero into
  // `buffer`, never cutting a character in two; returns the number of bytes copied.
  virtual int ReadEntryField(int controlId, std::span<char> buffer) = 0;

  // 0 for a box that is not ticked, non-zero otherwise.
  virtual int ReadCheckBox(int controlId) = 0;

  // The index of the selected line of the result list, or LIT_NONE.
  virtual int QuerySelection() = 0;

  virtual void SetFocus(int controlId) = 0;

  // Makes `text` the new last line of the result list; returns its 0-based index, or
  // LIT_MEMERROR / LIT_ERROR when the list refuses it (stored like any other index).
  virtual int AppendLine(std::string_view text) = 0;

  virtual void EmptyList() = 0;

  // Deletes the selected text of the status field, if any: a file's scan has ended.
  virtual void ClearStatusSelection() = 0;

  // The previous search's file index goes with its list.
  void BeginResults(const SearchOptions& options) final {
    ReleaseFileIndex(fileIndex_);
    formatter_.Begin(options);
    EmptyList();
  }

  SinkAnswer BeginFile(std::string_view path) final {
    formatter_.BeginFile(path);
    entry_ = nullptr;
    return SinkAnswer::kGoOn;
  }

  // The file's first match opens its group: the separator, the header and its entry. An
  // entry that cannot be had ends the file's scan; its header stays without one.
  SinkAnswer MatchedLine(long number, std::string_view text) final {
    if (!formatter_.Grouped()) {
      if (formatter_.OpenGroup())
        AppendLine(kSeparatorLine);
      lastIndex_ = AppendLine(formatter_.Header());
      entry_ = AppendFileEntry(fileIndex_, formatter_.Path(), lastIndex_);
      if (entry_ == nullptr) {
        ShowMessage(kUnableToAllocate);
        return SinkAnswer::kSkipFile;
      }
    }
    if (formatter_.ListsLines())
      lastIndex_ = AppendLine(formatter_.ResultLine(number, text));
    return SinkAnswer::kGoOn;
  }

  // The group's entry covers every line appended for the file.
  SinkAnswer EndFile() final {
    ClearStatusSelection();
    if (entry_ != nullptr)
      entry_->lastIndex = lastIndex_;
    entry_ = nullptr;
    return SinkAnswer::kGoOn;
  }

  void NothingMatched() final { AppendLine(kNoMatchesLine); }

  // Each in a message box: its words, a newline and the path; the dialog gives no reason.
  void CannotOpenFile(std::string_view path, int /*error*/) final {
    ShowAboutPath(*this, kErrorOpeningFile, path);
  }
  void StartDirectoryUnreadable(std::string_view path, int /*error*/) final {
    ShowAboutPath(*this, kErrorOpeningDirectory, path);
  }

  // The end shows in the status field, already set; nothing more to show.
  void EndResults(const SearchSummary& /*summary*/) override {}

 private:
  FileIndex& fileIndex_;
  GroupFormatter formatter_;
  int lastIndex_ = 0;  // the last line appended for it (not the separator)
  FileEntry* entry_ = nullptr;
};

}  // namespace tessik
