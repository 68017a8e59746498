/*
 * Runs DosFindFirst, DosFindNext and DosFindClose against real directory entries and compares the
 * names, attribute words and return codes they give. Enumerate carries one search from opening to
 * closing and hands back a map, so the expectations do not depend on the order in which the
 * directory lists its entries. The fixture supplies different kinds of host entry, the table tries
 * file specs, and the last two tests look at the locale and at failures. Specs and system calls
 * use relative paths, so they count on a TempTree being alive with its directory as the current
 * one.
 */
#include "platform/dos_find.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "param_names.h"
#include "temp_tree.h"

namespace {

using tessik::testing::TempTree;

// name -> attribute word of every entry that an enumeration yields.
std::map<std::string, ULONG> Enumerate(const std::string& spec, ULONG attribute) {
  std::map<std::string, ULONG> entries;
  HDIR handle = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  // A failed start opens no handle, so there is nothing to close here. A missing directory and a
  // pattern without a match both come back as an empty map; FailuresOpenNoHandle tells their codes
  // apart.
  if (DosFindFirst(spec.c_str(), &handle, attribute, &found, sizeof found, &count, FIL_STANDARD) !=
      NO_ERROR) {
    return entries;
  }
  // DosFindFirst has already delivered an entry, so it is stored before DosFindNext overwrites the
  // buffer.
  do {
    entries[found.achName] = found.attrFile;
    EXPECT_EQ(found.cchName, std::string(found.achName).size());
  } while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
  EXPECT_EQ(DosFindClose(handle), NO_ERROR);
  return entries;
}

class HostEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.File("plain.txt", "x");
    tree.File(".hidden.txt", "x");
    tree.Directory("dir");
    tree.Directory(".hiddendir");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_EQ(symlink("plain.txt", "filelink"), 0);
    ASSERT_EQ(symlink("dir", "dirlink"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    ASSERT_EQ(symlink("/dev/null", "devlink"), 0);
    ASSERT_EQ(symlink("/proc/self/pagemap", "proclink"), 0);  // made up by the kernel
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroing the address ends the short path with nulls, as bind gets the size of the whole
    // structure.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "sock");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor leaves the name "sock" in the directory, where the search finds it.
    close(fd);
  }
  TempTree tree;
};

TEST_F(HostEntries, DirectorySearchYieldsDirectoriesAndOrdinaryFilesOnly) {
  // A link to an ordinary file counts as that file, and "." and ".." are not hidden despite their
  // leading dot.
  const std::map<std::string, ULONG> expected = {
      {".", FILE_DIRECTORY},      {"..", FILE_DIRECTORY},    {"dir", FILE_DIRECTORY},
      {"plain.txt", FILE_NORMAL}, {"filelink", FILE_NORMAL},
  };
  EXPECT_EQ(Enumerate("./*.*", FILE_DIRECTORY), expected);
}

TEST_F(HostEntries, NormalSearchYieldsOrdinaryFilesOnly) {
  const std::map<std::string, ULONG> expected = {{"plain.txt", FILE_NORMAL},
                                                 {"filelink", FILE_NORMAL}};
  EXPECT_EQ(Enumerate("./*.*", FILE_NORMAL), expected);
}

TEST_F(HostEntries, AskingForHiddenAndSystemShowsWhatTheyAre) {
  const auto all = Enumerate("./*.*", FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM);
  EXPECT_EQ(all.at(".hidden.txt"), FILE_HIDDEN);
  EXPECT_EQ(all.at(".hiddendir"), FILE_HIDDEN | FILE_DIRECTORY);
  // The comparison is exact: "dirlink" must not carry FILE_DIRECTORY, though its target is a
  // directory.
  for (const char* system : {"fifo", "sock", "dirlink", "dangling", "devlink", "proclink"}) {
    EXPECT_EQ(all.at(system), FILE_SYSTEM) << system;
  }
}

TEST_F(HostEntries, HiddenIsLeftOutEvenWhenNamedExactly) {
  EXPECT_TRUE(Enumerate("./.hidden.txt", FILE_NORMAL).empty());
}

struct PatternCase {
  const char* spec;
  // Listed in byte order, as the map sorts them: "README" precedes "a.c" because capitals have
  // lower codes.
  std::vector<std::string> names;
};

void PrintTo(const PatternCase& row, std::ostream* os) {
  *os << tessik::testing::NameFromText(row.spec);
}

class NamePatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePatterns, MatchAsTheShellWould) {
  TempTree tree;
  for (const char* name : {"a.c", "b.C", "ab.h", "README", "x:y"})
    tree.File(name, "");
  std::vector<std::string> names;
  for (const auto& [name, attribute] : Enumerate(GetParam().spec, FILE_NORMAL))
    names.push_back(name);
  EXPECT_EQ(names, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamePatterns,
    ::testing::Values(PatternCase{"./*.*", {"README", "a.c", "ab.h", "b.C", "x:y"}},
                      PatternCase{"./*.c", {"a.c"}},  // case-sensitive
                      PatternCase{"./?.[cC]", {"a.c", "b.C"}},
                      PatternCase{"./*", {"README", "a.c", "ab.h", "b.C", "x:y"}},
                      PatternCase{"./", {}},     // an empty pattern matches nothing
                      PatternCase{"D:*.*", {}},  // a drive stem names no directory
                      PatternCase{"./x:*.*", {}}, PatternCase{"./missing/*.*", {}},
                      // A directory of files that the kernel makes up is not listed.
                      PatternCase{"/proc/self/*.*", {}}),
    [](const auto& info) { return tessik::testing::NameFromText(info.param.spec); });

// fnmatch(3) works on characters in a UTF-8 locale, which the dialog's toolkit sets; names
// are bytes, so "?" is one byte whatever the locale, and the locale is left as it was.
TEST(DosFind, NamesAreMatchedByteForByteInAUtf8Locale) {
  TempTree tree;
  tree.File("a.txt", "");
  // Two bytes stand before ".txt", so a "?" that took a whole character would match this name too.
  tree.File("\xc3\xbc.txt", "");  // "ü.txt" in UTF-8
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  // Without a multibyte locale in force, the test would pass without proving anything.
  ASSERT_GT(MB_CUR_MAX, 1u);
  const auto found = Enumerate("./?.txt", FILE_NORMAL);
  EXPECT_GT(MB_CUR_MAX, 1u);
  setlocale(LC_ALL, "C");
  EXPECT_EQ(found, (std::map<std::string, ULONG>{{"a.txt", FILE_NORMAL}}));
}

TEST(DosFind, FailuresOpenNoHandle) {
  TempTree tree;
  HDIR handle = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  EXPECT_EQ(DosFindFirst("./nothere/*.*", &handle, FILE_NORMAL, &found, sizeof found, &count,
                         FIL_STANDARD),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(
      DosFindFirst("./*.none", &handle, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD),
      ERROR_NO_MORE_FILES);
  // Neither failure may write to the handle, so it still holds the value it started with.
  EXPECT_EQ(handle, HDIR_CREATE);
  EXPECT_EQ(tessik::os::OpenFindHandles(), 0);
  EXPECT_EQ(DosFindNext(12345, &found, sizeof found, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindClose(12345), ERROR_INVALID_HANDLE);
}

}  // namespace
