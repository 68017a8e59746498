#include "search/directory_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "param_names.h"
#include "platform/dos_find.h"
#include "search_fixture.h"

namespace tessik {
namespace {

using Paths = std::vector<std::string>;
using testing::SearchFixture;

struct SplitCase {
  std::string fileSpec;
  std::string directory;
  std::string pattern;
};

void PrintTo(const SplitCase& row, std::ostream* os) {
  *os << testing::NameFromText(row.fileSpec);
}

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, CutsAtTheLastSeparator) {
  const FileSpecParts parts = SplitFileSpec(GetParam().fileSpec);
  EXPECT_EQ(parts.directory, GetParam().directory);
  EXPECT_EQ(parts.pattern, GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTable,
    ::testing::Values(SplitCase{"*.TXT", ".", "*.TXT"}, SplitCase{"D:*.TXT", "D:", "*.TXT"},
                      SplitCase{"D:/*.TXT", "D:", "*.TXT"},
                      SplitCase{"D:/DOC/*.TXT", "D:/DOC", "*.TXT"},
                      SplitCase{"../SRC/*.CPP", "../SRC", "*.CPP"}, SplitCase{"D:", "D:", ""},
                      SplitCase{"DOC/", "DOC", ""}, SplitCase{"README", ".", "README"},
                      SplitCase{"a\\b/*.c", "a\\b", "*.c"},  // a backslash is a name character
                      SplitCase{":x", ".", ":x"},
                      // A leading "/" is the root directory.
                      SplitCase{"/*.conf", "/", "*.conf"}, SplitCase{"/", "/", ""},
                      SplitCase{"/etc/*.conf", "/etc", "*.conf"}),
    [](const auto& info) { return testing::NameFromText(info.param.fileSpec); });

// The order in which the walk must read the files of `directory`: each subdirectory
// completely, in the order readdir lists it, then the directory's own files. Hidden entries
// and anything but plain directories and regular files are left out.
void ExpectedOrder(const std::filesystem::path& directory, const std::string& stem,
                   const std::string& suffix, Paths& out) {
  Paths files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.')
      continue;
    if (entry.is_directory() && !entry.is_symlink()) {
      ExpectedOrder(entry.path(), stem + name + "/", suffix, out);
    } else if (entry.is_regular_file() && name.ends_with(suffix)) {
      files.push_back(stem + name);
    }
  }
  out.insert(out.end(), files.begin(), files.end());
}

TEST(WalkDirectory, ReadsSubdirectoriesFirstInReaddirOrder) {
  SearchFixture f;
  for (const char* file : {"ONE.TXT", "SUB/TWO.TXT", "SUB/DEEP/THREE.TXT", "ZED/FOUR.TXT",
                           "DATA.OLD/FIVE.TXT", "SUB/skip.c", "b.TXT", "c.TXT", "d.TXT"}) {
    f.tree.File(file, "x\n");
  }
  f.Search("x", "*.TXT", {IDC_SUBDIRECTORIES});
  Paths expected;
  ExpectedOrder(".", "./", ".TXT", expected);
  ASSERT_EQ(expected.size(), 8u);
  EXPECT_EQ(f.FilesRead(), expected);
  // The groups and their entries follow the same order.
  ASSERT_EQ(f.state->fileIndex.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(f.state->fileIndex.entries[i].path, expected[i]);
  }
  EXPECT_EQ(os::OpenFindHandles(), 0);
}

TEST(WalkDirectory, WithoutSubdirectoriesReadsOnlyTheTopLevel) {
  SearchFixture f;
  f.tree.File("top.txt", "x\n");
  f.tree.File("sub/low.txt", "x\n");
  f.Search("x", "*.txt");
  EXPECT_EQ(f.FilesRead(), Paths{"./top.txt"});
}

TEST(WalkDirectory, NeverEntersHiddenOrLinkedDirectoriesNorOpensSpecialFiles) {
  SearchFixture f;
  f.tree.File("real/a.txt", "x\n");
  f.tree.File(".hidden/b.txt", "x\n");
  f.tree.File(".c.txt", "x\n");
  ASSERT_EQ(symlink(".", "loop"), 0);
  ASSERT_EQ(symlink("ping", "pong"), 0);
  ASSERT_EQ(symlink("pong", "ping"), 0);
  ASSERT_EQ(symlink("real", "alias"), 0);
  ASSERT_EQ(symlink("real/a.txt", "linked.txt"), 0);
  ASSERT_EQ(symlink("missing.txt", "dangling.txt"), 0);
  ASSERT_EQ(symlink("/dev/zero", "zero.txt"), 0);
  ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
  f.Search("x", "*.txt", {IDC_SUBDIRECTORIES});
  Paths read = f.FilesRead();
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (Paths{"./linked.txt", "./real/a.txt"}));
  EXPECT_TRUE(f.dialog.messages.empty());
}

TEST(WalkDirectory, TheRootIsWalkedFromALeadingSlash) {
  SearchFixture f;
  f.Search("zzz-never", "/*.*");
  for (const std::string& event : f.dialog.events) {
    if (event.rfind("status:/", 0) == 0) {
      EXPECT_EQ(event.substr(7).find('/', 1), std::string::npos) << event;  // "/name", once
    }
  }
  EXPECT_EQ(f.dialog.lines.back(), "***** No Matches Found *****");
}

// Counts the calls that ask a file system what it is.
struct FileSystemQueries {
  static inline int count = 0;
  static int Fstatfs(int fd, struct statfs* status) {
    ++count;
    return os::SystemCalls().fstatfs(fd, status);
  }
};

// Whether a file's contents are made up by the kernel is asked once for each device, not for
// each file or directory.
TEST(WalkDirectory, AsksEachFileSystemOnceASearch) {
  SearchFixture f;
  for (const char* file : {"a.txt", "b.txt", "one/c.txt", "one/two/d.txt", "three/e.txt"})
    f.tree.File(file, "x\n");
  ASSERT_EQ(symlink("a.txt", "link.txt"), 0);
  os::Calls calls = os::SystemCalls();
  calls.fstatfs = FileSystemQueries::Fstatfs;
  os::ScopedCalls scoped(calls);
  for (int search = 1; search <= 2; ++search) {
    FileSystemQueries::count = 0;
    f.Search("x", "*.txt", {IDC_SUBDIRECTORIES, IDC_FILE_NAMES_ONLY});
    EXPECT_EQ(f.dialog.lines.size(), 6u);
    EXPECT_EQ(FileSystemQueries::count, 1) << "search " << search;
  }
}

TEST(WalkDirectory, PathsPastTheHostLimitAreSkipped) {
  SearchFixture f;
  // Each level adds 11 bytes to the path: ./ + 380 levels reaches past 4,095 bytes.
  const std::string name(10, 'd');
  std::size_t depth = 0;
  std::size_t pathLength = 1;  // "."
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  std::size_t lastFitting = 0;
  while (pathLength + 11 + 6 <= 4300) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    pathLength += 11;
    ++depth;
    const int file = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(write(file, "x\n", 2), 2);
    close(file);
    if (pathLength + 6 <= 4095)
      lastFitting = depth;  // "/f.txt"
  }
  close(fd);
  f.Search("x", "*.txt", {IDC_SUBDIRECTORIES, IDC_FILE_NAMES_ONLY});
  EXPECT_EQ(f.dialog.lines.size(), lastFitting);
  EXPECT_LT(lastFitting, depth);
  EXPECT_TRUE(f.dialog.messages.empty());
  EXPECT_EQ(os::OpenFindHandles(), 0);
}

}  // namespace
}  // namespace tessik
