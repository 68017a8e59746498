#include "search/directory_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch_runner.h"
#include "param_names.h"
#include "platform/dos_find.h"
#include "search/messages.h"
#include "search/search_run.h"
#include "search_fixture.h"
#include "tools/console_sink.h"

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
  ASSERT_EQ(f.dialog.fileIndex.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(f.dialog.fileIndex.entries[i].path, expected[i]);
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

// getdents stand-ins for file systems that list a directory otherwise than a local disk,
// and for a process that has no descriptor left for a fresh listing.
enum class Listing : int {
  kNothingAfterARewind = 0,  // a descriptor whose offset went back to 0 lists nothing more
  kFewEntriesPerCall = 1,    // each call gives a few hundred bytes of entries at most
  kFailsPartWay = 2,         // the "many" directory's third read fails with EIO
  kNoDescriptorLeft = 3,     // few entries per call, and a fresh open of a listed directory
                             // fails with EMFILE
  kNoFileLeft = 4,           // the same with ENFILE
};

const char* ListingName(Listing listing) {
  switch (listing) {
    case Listing::kNothingAfterARewind:
      return "NothingAfterARewind";
    case Listing::kFewEntriesPerCall:
      return "FewEntriesPerCall";
    case Listing::kFailsPartWay:
      return "FailsPartWay";
    case Listing::kNoDescriptorLeft:
      return "NoDescriptorLeft";
    case Listing::kNoFileLeft:
      return "NoFileLeft";
  }
  return "Unknown";
}
void PrintTo(Listing listing, std::ostream* os) {
  *os << ListingName(listing);
}

struct ListingFaults {
  static constexpr std::size_t kFewBytes = 300;
  static inline Listing kind = Listing::kNothingAfterARewind;
  static inline ino_t failing = 0;
  static inline std::map<int, int> reads;  // getdents calls per descriptor since its open

  static void Prepare(Listing listing) {
    kind = listing;
    reads.clear();
    struct stat status {};
    stat("many", &status);
    failing = status.st_ino;
  }
  static ssize_t Getdents(int fd, void* buffer, size_t size) {
    const int call = ++reads[fd];
    switch (kind) {
      case Listing::kNothingAfterARewind:
        if (call > 1 && lseek(fd, 0, SEEK_CUR) == 0)
          return 0;
        break;
      case Listing::kFewEntriesPerCall:
      case Listing::kNoDescriptorLeft:
      case Listing::kNoFileLeft:
        size = std::min(size, kFewBytes);
        break;
      case Listing::kFailsPartWay: {
        size = std::min(size, kFewBytes);
        struct stat status {};
        if (call == 3 && fstat(fd, &status) == 0 && status.st_ino == failing) {
          errno = EIO;
          return -1;
        }
        break;
      }
    }
    return os::SystemCalls().getdents(fd, buffer, size);
  }
  static int Openat(int directoryFd, const char* path, int flags) {
    if (directoryFd != AT_FDCWD && std::strcmp(path, ".") == 0 &&
        (kind == Listing::kNoDescriptorLeft || kind == Listing::kNoFileLeft)) {
      errno = kind == Listing::kNoDescriptorLeft ? EMFILE : ENFILE;
      return -1;
    }
    return os::SystemCalls().openat(directoryFd, path, flags);
  }
  static int Close(int fd) {
    reads.erase(fd);
    return os::SystemCalls().close(fd);
  }
  static os::Calls Calls() {
    os::Calls calls = os::SystemCalls();
    calls.getdents = Getdents;
    calls.openat = Openat;
    calls.close = Close;
    return calls;
  }
};

// A tree with a directory of many entries, and names with blanks and UTF-8.
void FillListingTree(const testing::TempTree& tree) {
  for (const char* file : {"ONE.TXT", "SUB/TWO.TXT", "SUB/DEEP/THREE.TXT", "ZED/FOUR.TXT",
                           "with blank/f.TXT", "\xc3\xa9t\xc3\xa9/g.TXT"}) {
    tree.File(file, "x\n");
  }
  for (int i = 0; i < 60; ++i)
    tree.File("many/" + std::to_string(i) + "-a-name-long-enough-to-fill-a-buffer.TXT", "x\n");
}

class ListedOtherwise : public ::testing::TestWithParam<Listing> {};

TEST_P(ListedOtherwise, EveryDirectoryIsSearchedAsOnALocalDisk) {
  SearchFixture f;
  FillListingTree(f.tree);
  Paths expected;
  ExpectedOrder(".", "./", ".TXT", expected);
  ListingFaults::Prepare(GetParam());
  const os::Calls calls = ListingFaults::Calls();
  os::ScopedCalls scoped(calls);
  f.Search("x", "*.TXT", {IDC_SUBDIRECTORIES, IDC_FILE_NAMES_ONLY});
  EXPECT_EQ(os::OpenFindHandles(), 0);
  EXPECT_TRUE(f.dialog.messages.empty());
  const Paths read = f.FilesRead();
  if (GetParam() != Listing::kFailsPartWay) {
    EXPECT_EQ(read, expected);
    return;
  }
  // The failed listing ends there; everything else is searched, in walk order.
  Paths others;
  for (const std::string& path : expected) {
    if (path.rfind("./many/", 0) != 0)
      others.push_back(path);
  }
  Paths readOthers;
  std::size_t fromMany = 0;
  for (const std::string& path : read) {
    if (path.rfind("./many/", 0) == 0)
      ++fromMany;
    else
      readOthers.push_back(path);
  }
  EXPECT_EQ(readOthers, others);
  EXPECT_GT(fromMany, 0u);
  EXPECT_LT(fromMany, 60u);
}

INSTANTIATE_TEST_SUITE_P(Listings, ListedOtherwise,
                         ::testing::Values(Listing::kNothingAfterARewind,
                                           Listing::kFewEntriesPerCall, Listing::kFailsPartWay,
                                           Listing::kNoDescriptorLeft, Listing::kNoFileLeft),
                         [](const auto& info) { return ListingName(info.param); });

// Counts the reads of listings and the fresh opens of directories that the walk makes.
struct ListingReads {
  static inline int reads = 0;
  static inline int reopens = 0;
  static inline std::size_t cap = 0;  // > 0: each read gives at most this many bytes
  static ssize_t Getdents(int fd, void* buffer, size_t size) {
    ++reads;
    return os::SystemCalls().getdents(fd, buffer, cap > 0 ? std::min(size, cap) : size);
  }
  static int Openat(int directoryFd, const char* path, int flags) {
    reopens += directoryFd != AT_FDCWD && std::strcmp(path, ".") == 0;
    return os::SystemCalls().openat(directoryFd, path, flags);
  }
};

// A directory whose listing comes whole in one read, and which has no subdirectory to walk
// between its two enumerations, is read once for both: one read of its entries, one that
// finds its end, and no fresh open. One that has subdirectories, or whose listing takes more
// reads, is opened afresh for its second, and read again.
TEST(WalkDirectory, AListingThatCameWholeServesBothEnumerationsOfALeaf) {
  SearchFixture f;
  FillListingTree(f.tree);
  Paths expected;
  ExpectedOrder(".", "./", ".TXT", expected);
  int directories = 1;  // the start
  std::set<std::filesystem::path> withSubdirectories;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    if (entry.is_directory()) {
      ++directories;
      withSubdirectories.insert(entry.path().parent_path());
    }
  }
  const int parents = static_cast<int>(withSubdirectories.size());
  os::Calls calls = os::SystemCalls();
  calls.getdents = ListingReads::Getdents;
  calls.openat = ListingReads::Openat;
  os::ScopedCalls scoped(calls);
  for (const std::size_t cap : {std::size_t{0}, std::size_t{300}}) {
    ListingReads::reads = ListingReads::reopens = 0;
    ListingReads::cap = cap;
    f.dialog.events.clear();
    f.Search("x", "*.TXT", {IDC_SUBDIRECTORIES, IDC_FILE_NAMES_ONLY});
    EXPECT_EQ(f.FilesRead(), expected) << cap;
    if (cap == 0) {
      EXPECT_EQ(ListingReads::reads, 2 * directories + 2 * parents);
      EXPECT_EQ(ListingReads::reopens, parents);
    } else {
      EXPECT_GT(ListingReads::reopens, parents);
      EXPECT_GT(ListingReads::reads, 4 * directories);
    }
  }
}

// What a search wrote on tessik-batch's two streams, and whether its sink showed a message.
struct ConsoleText {
  std::string out;
  std::string err;
  bool messagesShown = false;
};

// Runs `request` on a console sink that writes to two temporary files.
ConsoleText SearchOnConsole(SearchState& state, const SearchRequest& request) {
  const int out = open(".", O_TMPFILE | O_RDWR, 0600);
  const int err = open(".", O_TMPFILE | O_RDWR, 0600);
  EXPECT_GE(out, 0);
  EXPECT_GE(err, 0);
  ConsoleText text;
  {
    ConsoleSink console(out, err);
    RunSearch(state, request, console);
    console.Flush();
    text.messagesShown = console.MessagesShown();
  }
  text.out = testing::SlurpFd(out);
  text.err = testing::SlurpFd(err);
  close(out);
  close(err);
  return text;
}

// tessik-batch's sink names a listing that failed part-way, once, and the run counts as
// troubled; with subdirectories both of the directory's listings fail.
TEST(WalkDirectory, AListingThatFailsPartWayIsNamedOnceOnTheConsole) {
  for (const int subdirectories : {0, 1}) {
    SearchFixture f;
    FillListingTree(f.tree);
    ListingFaults::Prepare(Listing::kFailsPartWay);
    const os::Calls calls = ListingFaults::Calls();
    os::ScopedCalls scoped(calls);
    const ConsoleText text = SearchOnConsole(
        *f.state, SearchRequest{"x", "many/*.TXT", {.searchSubdirectories = subdirectories}});
    EXPECT_TRUE(text.messagesShown);
    EXPECT_EQ(text.err,
              "tessik-batch: cannot read directory many: " + std::string(std::strerror(EIO)) + "\n")
        << subdirectories;
    EXPECT_NE(text.out, "");
  }
}

// fstat(2) fails with EIO on the files and directories named in Prepare, and every close(2)
// leaves errno changed, as a later call may: what is said must be the failed call's error.
struct StatusFaults {
  static inline std::set<ino_t> failing;

  static void Prepare(std::initializer_list<const char*> names) {
    failing.clear();
    for (const char* name : names) {
      struct stat status {};
      ASSERT_EQ(stat(name, &status), 0) << name;
      failing.insert(status.st_ino);
    }
  }
  static int Fstat(int fd, struct stat* status) {
    const int result = os::SystemCalls().fstat(fd, status);
    if (result == 0 && failing.contains(status->st_ino)) {
      errno = EIO;
      return -1;
    }
    return result;
  }
  static int Close(int fd) {
    const int result = os::SystemCalls().close(fd);
    errno = EBADF;
    return result;
  }
  static os::Calls Calls() {
    os::Calls calls = os::SystemCalls();
    calls.fstat = Fstat;
    calls.close = Close;
    return calls;
  }
};

TEST(WalkDirectory, WhatIsSaidIsTheErrorOfTheCallThatFailed) {
  SearchFixture f;
  f.tree.File("f.txt", "x\n");
  f.tree.File("g.txt", "x\n");
  f.tree.File("sub/h.txt", "x\n");
  StatusFaults::Prepare({"f.txt", "sub"});
  const os::Calls calls = StatusFaults::Calls();
  os::ScopedCalls scoped(calls);
  const ConsoleText text =
      SearchOnConsole(*f.state, SearchRequest{"x", "*.txt", {.searchSubdirectories = 1}});
  const std::string eio = std::strerror(EIO);
  EXPECT_EQ(text.err, "tessik-batch: cannot read directory ./sub: " + eio +
                          "\ntessik-batch: Error Opening File ./f.txt: " + eio + "\n");
  EXPECT_EQ(os::OpenFindHandles(), 0);
}

// Opens of a directory by one name fail with one errno: by a path from the current
// directory (`relative` false) or below an open directory; with `onOpen`, the open goes
// through after `onOpen` has run instead.
struct DirectoryOpenFaults {
  static inline std::string name;
  static inline bool relative = true;
  static inline int error = 0;
  static inline void (*onOpen)() = nullptr;

  static int Openat(int directoryFd, const char* path, int flags) {
    if ((flags & O_DIRECTORY) != 0 && path == name && (directoryFd != AT_FDCWD) == relative) {
      if (onOpen != nullptr) {
        onOpen();
      } else {
        errno = error;
        return -1;
      }
    }
    return os::SystemCalls().openat(directoryFd, path, flags);
  }
  static os::Calls Calls(std::string_view failing, bool below, int errorNumber,
                         void (*run)() = nullptr) {
    name = failing;
    relative = below;
    error = errorNumber;
    onOpen = run;
    os::Calls calls = os::SystemCalls();
    calls.openat = Openat;
    return calls;
  }
};

// In each directory above it: a file removed, one renamed and one made.
void ChangeTheDirectoriesAbove() {
  for (const std::string directory : {".", "mid"}) {
    std::filesystem::remove(directory + "/gone.txt");
    std::filesystem::rename(directory + "/old.txt", directory + "/new.txt");
    std::ofstream(directory + "/born.txt") << "x\n";
  }
}

// The files of a directory are scanned as they are once its subdirectories have been
// walked, not as they were listed before: whatever changed meanwhile is seen.
TEST(WalkDirectory, FilesAreScannedAsTheyAreAfterTheSubdirectoriesAreWalked) {
  SearchFixture f;
  for (const char* file :
       {"gone.txt", "old.txt", "keep.txt", "mid/gone.txt", "mid/old.txt", "mid/keep.txt"}) {
    f.tree.File(file, "x\n");
  }
  f.tree.File("mid/sub/s.txt", "x\n");
  const os::Calls calls = DirectoryOpenFaults::Calls("sub", true, 0, ChangeTheDirectoriesAbove);
  os::ScopedCalls scoped(calls);
  f.Search("x", "*.txt", {IDC_SUBDIRECTORIES, IDC_FILE_NAMES_ONLY});
  EXPECT_TRUE(f.dialog.messages.empty());
  Paths read = f.FilesRead();
  ASSERT_EQ(read.size(), 7u);
  EXPECT_EQ(read[0], "./mid/sub/s.txt");
  std::sort(read.begin() + 1, read.begin() + 4);
  std::sort(read.begin() + 4, read.end());
  EXPECT_EQ(read, (Paths{"./mid/sub/s.txt", "./mid/born.txt", "./mid/keep.txt", "./mid/new.txt",
                         "./born.txt", "./keep.txt", "./new.txt"}));
  EXPECT_EQ(os::OpenFindHandles(), 0);
}

struct StartCase {
  const char* name;
  std::string fileSpec;
  std::string directory;
  int error;
  bool injected;  // the error comes through the OS seam (root may read anything)
};

void PrintTo(const StartCase& row, std::ostream* os) {
  *os << row.name;
}

class UnreadableStart : public ::testing::TestWithParam<StartCase> {};

// A start directory that cannot be listed is said, in a message box in the dialog and in
// one line on the console, and the search then ends as one that found nothing.
TEST_P(UnreadableStart, IsSaidAndTheSearchFindsNothing) {
  const StartCase& row = GetParam();
  SearchFixture f;
  f.tree.File("f.txt", "x\n");
  f.tree.File("locked/g.txt", "x\n");
  const os::Calls calls = DirectoryOpenFaults::Calls(row.directory, false, row.error);
  std::optional<os::ScopedCalls> scoped;
  if (row.injected)
    scoped.emplace(calls);
  f.Search("x", row.fileSpec, {IDC_SUBDIRECTORIES});
  EXPECT_EQ(f.dialog.messages, Paths{"Error Opening Directory\n" + row.directory});
  EXPECT_EQ(f.dialog.lines, Paths{std::string(kNoMatchesLine)});
  EXPECT_EQ(f.dialog.status, kStatusCompleted);
  ASSERT_EQ(f.dialog.summaries.size(), 1u);
  EXPECT_EQ(f.dialog.summaries[0].listingsFailed, 1u);
  EXPECT_TRUE(f.dialog.summaries[0].Troubled());

  const ConsoleText text = SearchOnConsole(*f.state, SearchRequest{"x", row.fileSpec});
  EXPECT_EQ(text.err, "tessik-batch: cannot read directory " + row.directory + ": " +
                          std::strerror(row.error) + "\n");
  EXPECT_EQ(text.out, std::string(kNoMatchesLine) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableStart,
    ::testing::Values(StartCase{"Missing", "nosuch/*.txt", "nosuch", ENOENT, false},
                      StartCase{"NotADirectory", "f.txt/*.txt", "f.txt", ENOTDIR, false},
                      StartCase{"NoPermission", "locked/*.txt", "locked", EACCES, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct SubdirectoryCase {
  const char* name;
  int error;
  Paths messages;
  Paths lines;
  WalkOutcome walk;
  std::uint64_t listingsFailed;
};

void PrintTo(const SubdirectoryCase& row, std::ostream* os) {
  *os << row.name;
}

class SubdirectoryNotOpened : public ::testing::TestWithParam<SubdirectoryCase> {};

// Below the start, a directory that cannot be entered is passed over without a word in the
// dialog, and counted (tessik-batch names it); one gone since it was listed is not counted.
// Without memory to open it the search ends as the heap's exhaustion anywhere ends it: one
// message, and no "No Matches" line.
TEST_P(SubdirectoryNotOpened, IsPassedOverOrEndsTheSearch) {
  const SubdirectoryCase& row = GetParam();
  SearchFixture f;
  f.tree.File("f.txt", "x\n");
  f.tree.File("sub/g.txt", "x\n");
  const os::Calls calls = DirectoryOpenFaults::Calls("sub", true, row.error);
  os::ScopedCalls scoped(calls);
  f.Search("x", "*.txt", {IDC_SUBDIRECTORIES});
  EXPECT_EQ(f.dialog.messages, row.messages);
  EXPECT_EQ(f.dialog.lines, row.lines);
  EXPECT_EQ(f.dialog.status, kStatusCompleted);
  ASSERT_EQ(f.dialog.summaries.size(), 1u);
  EXPECT_EQ(f.dialog.summaries[0].walk, row.walk);
  EXPECT_EQ(f.dialog.summaries[0].listingsFailed, row.listingsFailed);
  EXPECT_EQ(os::OpenFindHandles(), 0);
}

const Paths kTopFileOnly = {"*** File: ./f.txt", "x"};

INSTANTIATE_TEST_SUITE_P(
    Errors, SubdirectoryNotOpened,
    ::testing::Values(
        SubdirectoryCase{"NoPermission", EACCES, {}, kTopFileOnly, WalkOutcome::kCompleted, 1},
        SubdirectoryCase{"NoDescriptor", EMFILE, {}, kTopFileOnly, WalkOutcome::kCompleted, 1},
        SubdirectoryCase{"Gone", ENOENT, {}, kTopFileOnly, WalkOutcome::kCompleted, 0},
        SubdirectoryCase{"NoMemory",
                         ENOMEM,
                         {std::string(kUnableToAllocate)},
                         {},
                         WalkOutcome::kOutOfMemory,
                         0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessik
