/*
 * Checks how list lines are mapped back to the files they came from. AppendFileEntry adds an entry
 * with its first line, the caller then sets lastIndex through the returned pointer, and
 * FindFileEntry looks for the entry whose inclusive range holds a given line. The lookup relies on
 * entries being appended in rising order of first line.
 */
#include "results/file_index.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/allocation.h"

namespace tessik {
namespace {

// Groups as a search would leave them: lines 0-2, separator 3, 4-5, separator 6, 7-7.
FileIndex ThreeGroups() {
  FileIndex index;
  // The new entry's lastIndex is filled in afterwards, as a search does once it knows where the
  // group ends.
  AppendFileEntry(index, "a", 0)->lastIndex = 2;
  AppendFileEntry(index, "b", 4)->lastIndex = 5;
  AppendFileEntry(index, "c", 7)->lastIndex = 7;
  return index;
}

struct LookupCase {
  int listIndex;
  const char* path;  // nullptr: no entry
};

// Test names may not contain a minus sign, so the row for -1 gets a word in place of its number.
std::string RowName(const LookupCase& row) {
  return row.listIndex < 0 ? std::string("NoSelection") : "Line" + std::to_string(row.listIndex);
}
void PrintTo(const LookupCase& row, std::ostream* os) {
  *os << RowName(row);
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheGroupThatHoldsTheLine) {
  const FileIndex index = ThreeGroups();
  const FileEntry* entry = FindFileEntry(index, GetParam().listIndex);
  if (GetParam().path == nullptr) {
    EXPECT_EQ(entry, nullptr);
  } else {
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, GetParam().path);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Lookup,
                         ::testing::Values(LookupCase{0, "a"}, LookupCase{2, "a"},
                                           LookupCase{3, nullptr},  // separator
                                           LookupCase{4, "b"}, LookupCase{5, "b"},
                                           LookupCase{6, nullptr}, LookupCase{7, "c"},
                                           LookupCase{8, nullptr},    // past the last group
                                           LookupCase{-1, nullptr}),  // no selection
                         [](const auto& info) { return RowName(info.param); });

TEST(FileIndex, LookupStopsAtTheFirstEntryThatBeginsLater) {
  FileIndex index;
  AppendFileEntry(index, "late", 5)->lastIndex = 9;
  // A header refused by the list stores its negative index like any other.
  AppendFileEntry(index, "refused", -2)->lastIndex = -2;
  EXPECT_EQ(FindFileEntry(index, 1), nullptr);
  EXPECT_EQ(FindFileEntry(index, -2), nullptr);  // the walk stopped at "late"
}

TEST(FileIndex, ReleaseEmptiesIt) {
  FileIndex index = ThreeGroups();
  ReleaseFileIndex(index);
  EXPECT_EQ(FindFileEntry(index, 0), nullptr);
  EXPECT_TRUE(index.entries.empty());
  EXPECT_EQ(FindFileEntry(FileIndex{}, 0), nullptr);
}

TEST(FileIndex, AppendFailureLeavesTheIndexUnchanged) {
  FileIndex index = ThreeGroups();
  // The gate turns down just the allocation for a file entry; the append must then return null and
  // keep the three earlier entries.
  ScopedAllocationGate gate(
      [](AllocationSite site, void*) { return site != AllocationSite::kFileEntry; }, nullptr);
  EXPECT_EQ(AppendFileEntry(index, "d", 9), nullptr);
  ASSERT_EQ(index.entries.size(), 3u);
  EXPECT_EQ(index.entries[2].path, "c");
}

TEST(FileIndex, KeepsTheWholePath) {
  FileIndex index;
  const std::string longPath(4000, 'p');
  EXPECT_EQ(AppendFileEntry(index, longPath, 0)->path, longPath);
}

}  // namespace
}  // namespace tessik
