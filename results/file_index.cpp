/*
 * Groups sit in one vector in list order, appended at the back and searched from the front.
 */
#include "results/file_index.h"

#include <new>

#include "platform/allocation.h"

namespace tessik {

FileEntry* AppendFileEntry(FileIndex& index, std::string_view path, int firstIndex) {
  if (!MayAllocate(AllocationSite::kFileEntry))
    return nullptr;
  try {
    FileEntry entry{std::string(path), firstIndex, 0};
    index.entries.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return nullptr;  // push_back leaves the vector as it was
  }
  return &index.entries.back();
}

const FileEntry* FindFileEntry(const FileIndex& index, int listIndex) {
  for (const FileEntry& entry : index.entries) {
    if (entry.firstIndex > listIndex)
      return nullptr;
    if (entry.lastIndex >= listIndex)
      return &entry;
  }
  return nullptr;
}

void ReleaseFileIndex(FileIndex& index) {
  // The swap moves the storage out, so it is freed on return; clear() would keep the capacity.
  std::vector<FileEntry> released;
  released.swap(index.entries);
}

}  // namespace tessik
