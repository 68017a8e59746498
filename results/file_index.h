// Ties the lines of the result list to the files they came from: one entry per group of
// lines (a file's header line and the result lines under it), in list order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessik {

struct FileEntry {
  std::string path;    // the whole path, as the walk handed it over
  int firstIndex = 0;  // list index of the group's header line
  int lastIndex = 0;   // list index of the group's last line; 0 until its file is scanned
};

// Entries stand in the order of their groups. Once a search is over, and when the list took
// every line, each entry's firstIndex <= lastIndex < the next entry's firstIndex. A refused
// line's negative index is stored and compared like any other.
struct FileIndex {
  std::vector<FileEntry> entries;
};

// Appends an entry for a new group; nullptr when no memory is left (the index is then
// unchanged). The pointer stays valid until the next append or release.
FileEntry* AppendFileEntry(FileIndex& index, std::string_view path, int firstIndex);

// The entry whose range holds `listIndex`, or nullptr. The look-up walks the entries in
// order and stops at the first that begins after `listIndex`.
const FileEntry* FindFileEntry(const FileIndex& index, int listIndex);

// Empties the index; every look-up yields nullptr afterwards.
void ReleaseFileIndex(FileIndex& index);

}  // namespace tessik
