// Trees that try to make a search hang, crash, run out of memory or lose a file: special
// files, link loops, hostile names, the longest paths, very wide and very deep trees, files
// that change under the reader, and huge sparse files. Most run the real tessik-batch with
// a deadline; the races run in-process through the OS seam.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_runner.h"
#include "os_fakes.h"
#include "platform/dos_find.h"
#include "search/messages.h"
#include "search_fixture.h"
#include "temp_tree.h"

namespace tessik {
namespace {

using Lines = std::vector<std::string>;
using testing::Batch;
using testing::BatchLimits;
using testing::BatchRun;
using testing::SearchFixture;
using testing::SplitLines;
using testing::TempTree;

void WriteFileAt(int directoryFd, const std::string& name, std::string_view content) {
  const int fd = openat(directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

TEST(HostileTree, SpecialEntriesAreNeverOpenedAndLinksNeverFollowedIntoLoops) {
  TempTree tree;
  tree.File("top.txt", "x\n");
  tree.File("sub/in.txt", "x\n");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(sock, 1), 0);  // a listening socket: connecting would succeed and wait
  ASSERT_EQ(symlink("/dev/zero", "zero"), 0);  // endless data, if it were ever read
  ASSERT_EQ(symlink("/dev/tty", "tty"), 0);
  mknod("device", S_IFCHR | 0600, makedev(1, 5));  // a device node, where that is allowed
  ASSERT_EQ(symlink(".", "loop"), 0);
  ASSERT_EQ(symlink("ping", "pong"), 0);
  ASSERT_EQ(symlink("pong", "ping"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(symlink("sub", "alias"), 0);
  ASSERT_EQ(symlink("top.txt", "linked.txt"), 0);  // a link to a file is an ordinary file

  const BatchRun run = Batch({"-s", "-f", "x", "*"});
  close(sock);
  ASSERT_TRUE(run.finished) << "tessik-batch hung";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  Lines lines = SplitLines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "*** File: ./sub/in.txt");  // the subdirectory first
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (Lines{"*** File: ./linked.txt", "*** File: ./sub/in.txt", "*** File: ./top.txt"}));
}

// Files that the kernel makes up as they are read look like regular files of size 0, and
// some never end: /proc/self/pagemap reads as 256 GiB of zeros. None is ever opened, whether
// reached through a link in the tree or by a file specification that names its directory.
TEST(HostileTree, FilesTheKernelMakesUpAreNeverRead) {
  TempTree tree;
  tree.File("h/a.txt", "needle\n");
  ASSERT_EQ(symlink("/proc/self/pagemap", "h/notes.txt"), 0);
  ASSERT_EQ(symlink("/proc/self/status", "h/status.txt"), 0);
  ASSERT_EQ(symlink("/proc/self/pagemap", "pagemap.txt"), 0);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"needle", "h/*.txt"}, "*** File: h/a.txt\nneedle\n"},
      {{"-s", "needle", "*.txt"}, "*** File: ./h/a.txt\nneedle\n"},
      {{"-s", "zzzqqq", "/proc/self/*"}, "***** No Matches Found *****\n"},
      {{"-s", "zzzqqq", "/sys/*"}, "***** No Matches Found *****\n"},
  };
  for (const Case& c : cases) {
    const BatchRun run = Batch(c.args);
    ASSERT_TRUE(run.finished) << "still reading " << c.args.back();
    EXPECT_EQ(run.out, c.out) << c.args.back();
    EXPECT_EQ(run.err, "") << c.args.back();
  }
}

// In a UTF-8 locale fnmatch(3) would take "?" for one character of several bytes; names are
// matched byte for byte whatever the locale, as in the dialog.
TEST(HostileTree, NamePatternsMatchBytesInAUtf8Locale) {
  TempTree tree;
  tree.File("a.txt", "x\n");
  tree.File("\xc3\xbc.txt", "x\n");  // "ü.txt"
  setenv("LC_ALL", "C.UTF-8", 1);
  const BatchRun run = Batch({"-f", "x", "?.txt"});
  unsetenv("LC_ALL");
  EXPECT_EQ(run.out, "*** File: ./a.txt\n");
  EXPECT_EQ(run.err, "");
}

TEST(HostileTree, NamesReachTheListByteForByte) {
  TempTree tree;
  const std::vector<std::string> names = {
      "with blank.txt", "quote'single", "quote\"double", "dollar$HOME", "semi;colon",
      "new\nline",      "-n",           "--help",        "back\\slash", "co:lon",
      "star*",          "ask?",         "[set]",         "latin\xe9",   "\xff\xfe\x80",
      "$(touch pwned)", "`touch pwned`"};
  for (const std::string& name : names)
    tree.File(name, "hit " + name + "\n");
  const BatchRun run = Batch({"-f", "hit", "*"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::size_t expectedSize = 0;
  for (const std::string& name : names) {
    const std::string header = "*** File: ./" + name + "\n";
    expectedSize += header.size();
    EXPECT_NE(run.out.find(header), std::string::npos) << name;
  }
  EXPECT_EQ(run.out.size(), expectedSize);
  EXPECT_NE(access("pwned", F_OK), 0);

  // The same names in the file specification, after "--".
  struct SpecCase {
    std::string fileSpec;
    std::string out;
  };
  tree.File("dir with $x; 'q' \"d\"/-n.txt", "hit\n");
  const SpecCase cases[] = {
      {"-n", "*** File: ./-n\nhit -n\n"},
      {"dir with $x; 'q' \"d\"/-n.txt", "*** File: dir with $x; 'q' \"d\"/-n.txt\nhit\n"},
      {"new\nline", "*** File: ./new\nline\nhit new\n"},
      // The name pattern is fnmatch's, where a backslash quotes the character after it.
      {"back\\\\slash", "*** File: ./back\\slash\nhit back\\slash\n"},
      {"latin\xe9", "*** File: ./latin\xe9\nhit latin\xe9\n"},
      // ":" parts a drive from the rest, and no drive exists on this host.
      {"co:lon", "***** No Matches Found *****\n"},
  };
  for (const SpecCase& c : cases) {
    const BatchRun one = Batch({"--", "hit", c.fileSpec});
    EXPECT_EQ(one.out, c.out) << c.fileSpec;
    EXPECT_EQ(one.err, "") << c.fileSpec;
  }
}

TEST(HostileTree, PathsUpToTheHostLimitAreListedWholeAndLongerOnesSkipped) {
  TempTree tree;
  // "./" and 20 directories of 200 bytes each with its "/" make a stem of 4,022 bytes; a
  // name of 73 bytes brings the path to 4,095 bytes, the longest the host opens.
  std::string path = ".";
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 20; ++level) {
    const std::string name(200, static_cast<char>('a' + level));
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + name;
  }
  const std::string fits = std::string(69, 'f') + ".txt";
  const std::string tooLong = std::string(70, 'g') + ".txt";
  WriteFileAt(fd, fits, "x\n");
  WriteFileAt(fd, tooLong, "x\n");
  close(fd);
  ASSERT_EQ(path.size() + 1 + fits.size(), 4095u);

  const BatchRun run = Batch({"-s", "x", "*.txt"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "*** File: " + path + "/" + fits + "\nx\n");
}

TEST(HostileTree, AHundredThousandFilesInOneDirectory) {
  TempTree tree;
  constexpr int kFiles = 100000;
  // Hard links to a few files (a file system allows some tens of thousands each) make the
  // tree in a fraction of the time that 100,000 files would take; each name is still
  // listed, opened and read by itself.
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (i % 25000 == 0) {
      tree.File(name, "x\n");
      continue;
    }
    ASSERT_EQ(link(("f" + std::to_string(i / 25000 * 25000)).c_str(), name.c_str()), 0);
  }
  // Few descriptors: a scan that left one open per file would soon fail to open the next.
  const BatchRun run =
      Batch({"-f", "x", "*"}, {.deadline = std::chrono::seconds(240), .maxFiles = 16});
  std::printf("100,000 files: %.1f s\n", run.seconds);
  ASSERT_TRUE(run.finished) << "still running after " << run.seconds << " s";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.substr(0, 200), "");
  const Lines lines = SplitLines(run.out);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kFiles));
  Lines sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());  // each file once
}

// Makes `levels` nested directories "d" below the current one, each with an f.txt; the
// expected -f listing of them, deepest first.
Lines MakeDeepTree(int levels) {
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  WriteFileAt(fd, "f.txt", "x\n");
  for (int level = 0; level < levels; ++level) {
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    WriteFileAt(fd, "f.txt", "x\n");
  }
  close(fd);
  Lines expected;
  for (int depth = levels; depth >= 0; --depth) {
    std::string path = "*** File: .";
    for (int i = 0; i < depth; ++i)
      path += "/d";
    expected.push_back(path + "/f.txt");
  }
  return expected;
}

TEST(HostileTree, ATreeThreeHundredLevelsDeepIsWalkedDeepestFirst) {
  TempTree tree;
  const Lines expected = MakeDeepTree(300);
  const BatchRun run = Batch({"-s", "-f", "x", "*.txt"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(SplitLines(run.out), expected);
}

// The walk's depth costs heap, not stack: 2,000 levels (near the longest path the host
// allows) under a stack of 256 KiB, in tessik-batch and on a thread of that size for the
// dialog's search command.
constexpr int kDeepLevels = 2000;
constexpr rlim_t kSmallStack = rlim_t{256} * 1024;

TEST(HostileTree, TwoThousandLevelsAreWalkedUnderASmallStackByTheBatch) {
  TempTree tree;
  const Lines expected = MakeDeepTree(kDeepLevels);
  const BatchRun run = Batch({"-s", "-f", "x", "*.txt"}, {.maxStack = kSmallStack});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(SplitLines(run.out), expected);
}

TEST(HostileTree, TwoThousandLevelsAreWalkedUnderASmallStackByTheDialog) {
  SearchFixture f;
  const Lines expected = MakeDeepTree(kDeepLevels);
  os::RaiseOpenFileLimit();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kSmallStack);
  pthread_t thread;
  const auto run = [](void* fixture) -> void* {
    static_cast<SearchFixture*>(fixture)->Search("x", "*.txt",
                                                 {IDC_SUBDIRECTORIES, IDC_FILE_NAMES_ONLY});
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  Lines listed = f.dialog.lines;
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(f.dialog.messages.empty());
}

// The walk holds a directory open per level: a tree deeper than the soft limit on open
// files is still walked to its bottom, since the program lifts that limit to the hard one.
TEST(HostileTree, ATreeDeeperThanTheSoftFileLimitIsWalkedToItsBottom) {
  TempTree tree;
  std::string path = "d";
  for (int i = 1; i < 200; ++i)
    path += "/d";
  tree.File(path + "/deep.txt", "x\n");
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 300)
    GTEST_SKIP() << "the hard limit leaves no room";
  const BatchRun run = Batch({"-s", "-f", "x", "*.txt"}, {.maxFiles = 64, .softOnly = true});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.out, "*** File: ./" + path + "/deep.txt\n");
}

// Ends the whole test program if an in-process case is still running after `seconds`: a
// hang must fail, not stall the suite.
class Deadline {
 public:
  explicit Deadline(unsigned seconds) { alarm(seconds); }
  ~Deadline() { alarm(0); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
};

// What becomes of "./victim.txt" between the listing that found it and the scanner's open.
enum class Swap : int {
  kRemoved = 0,
  kFifo = 1,
  kDirectory = 2,
  kLinkToZero = 3,
  kLinkToPagemap = 4,  // a "regular" file of 256 GiB that the kernel makes up
};

const char* SwapName(Swap swap) {
  switch (swap) {
    case Swap::kRemoved:
      return "Removed";
    case Swap::kFifo:
      return "Fifo";
    case Swap::kDirectory:
      return "Directory";
    case Swap::kLinkToZero:
      return "LinkToZero";
    case Swap::kLinkToPagemap:
      return "LinkToPagemap";
  }
  return "Unknown";
}
void PrintTo(Swap swap, std::ostream* os) {
  *os << SwapName(swap);
}

struct Swapper {
  static inline Swap swap = Swap::kRemoved;
  static inline bool done = false;

  static int Openat(int directoryFd, const char* path, int flags) {
    if (!done && std::strcmp(path, "victim.txt") == 0) {
      done = true;
      unlink("victim.txt");
      if (swap == Swap::kFifo)
        mkfifo("victim.txt", 0600);
      if (swap == Swap::kDirectory)
        mkdir("victim.txt", 0700);
      if (swap == Swap::kLinkToZero)
        symlink("/dev/zero", "victim.txt");  // endless if it were read
      if (swap == Swap::kLinkToPagemap)
        symlink("/proc/self/pagemap", "victim.txt");
    }
    return os::SystemCalls().openat(directoryFd, path, flags);
  }
};

class SwappedBeforeTheOpen : public ::testing::TestWithParam<Swap> {};

TEST_P(SwappedBeforeTheOpen, TheWalkGoesOnAndNothingHangs) {
  SearchFixture f;
  f.tree.File("victim.txt", "x\n");
  f.tree.File("other.txt", "x\n");
  Swapper::swap = GetParam();
  Swapper::done = false;
  os::Calls calls = os::SystemCalls();
  calls.openat = Swapper::Openat;
  os::ScopedCalls scoped(calls);
  const Deadline deadline(30);
  f.Search("x", "*.txt");
  ASSERT_TRUE(Swapper::done);
  // Whatever took the file's place is not a file that can be read.
  EXPECT_EQ(f.dialog.messages, Lines{std::string(kErrorOpeningFile) + "./victim.txt"});
  EXPECT_EQ(f.dialog.lines, (Lines{"*** File: ./other.txt", "x"}));
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedBeforeTheOpen,
                         ::testing::Values(Swap::kRemoved, Swap::kFifo, Swap::kDirectory,
                                           Swap::kLinkToZero, Swap::kLinkToPagemap),
                         [](const auto& info) { return std::string(SwapName(info.param)); });

// What becomes of the directory "tree/d", and when: after the listing of "tree" has named it
// but before the walk enters it, or after its subdirectories were listed but before its own
// files are. It is moved out of the tree and something else takes its name.
enum class DirectorySwap : int {
  kLinkOutBeforeEntering = 0,     // a link to "../secret", outside the tree
  kLinkToProcBeforeEntering = 1,  // a link to /proc, whose files are endless
  kFileBeforeEntering = 2,
  kLinkOutBetweenEnumerations = 3,
};

const char* SwapName(DirectorySwap swap) {
  switch (swap) {
    case DirectorySwap::kLinkOutBeforeEntering:
      return "LinkOutBeforeEntering";
    case DirectorySwap::kLinkToProcBeforeEntering:
      return "LinkToProcBeforeEntering";
    case DirectorySwap::kFileBeforeEntering:
      return "FileBeforeEntering";
    case DirectorySwap::kLinkOutBetweenEnumerations:
      return "LinkOutBetweenEnumerations";
  }
  return "Unknown";
}
void PrintTo(DirectorySwap swap, std::ostream* os) {
  *os << SwapName(swap);
}

struct DirectorySwapper {
  static inline DirectorySwap swap = DirectorySwap::kLinkOutBeforeEntering;
  static inline ino_t watched = 0;  // the directory whose listing sets off the swap
  static inline bool done = false;

  static ino_t Inode(const char* path) {
    struct stat status {};
    stat(path, &status);
    return status.st_ino;
  }
  static bool BetweenEnumerations() { return swap == DirectorySwap::kLinkOutBetweenEnumerations; }

  static void Prepare(DirectorySwap kind) {
    swap = kind;
    done = false;
    watched = Inode(BetweenEnumerations() ? "tree/d" : "tree");
  }

  // A listing of the watched directory sets the swap off: at the buffer that holds "d"
  // (before the walk enters it), or at the end of the first listing (between the two).
  static ssize_t Getdents(int fd, void* buffer, size_t size) {
    const ssize_t filled = os::SystemCalls().getdents(fd, buffer, size);
    struct stat status {};
    if (done || filled < 0 || fstat(fd, &status) != 0 || status.st_ino != watched)
      return filled;
    bool now = BetweenEnumerations() && filled == 0;
    for (ssize_t at = 0; !BetweenEnumerations() && at < filled;) {
      const auto* entry = reinterpret_cast<const dirent64*>(static_cast<char*>(buffer) + at);
      now = now || std::strcmp(entry->d_name, "d") == 0;
      at += entry->d_reclen;
    }
    if (now) {
      done = true;
      rename("tree/d", "moved-d");
      if (swap == DirectorySwap::kFileBeforeEntering)
        WriteFileAt(AT_FDCWD, "tree/d", "swapped\n");
      else
        symlink(swap == DirectorySwap::kLinkToProcBeforeEntering ? "/proc" : "../secret", "tree/d");
    }
    return filled;
  }
};

class DirectorySwappedDuringTheWalk : public ::testing::TestWithParam<DirectorySwap> {};

TEST_P(DirectorySwappedDuringTheWalk, NothingOutsideTheTreeIsListed) {
  SearchFixture f;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
    f.tree.File(std::string("tree/") + name + "/x.txt", std::string("x ") + name + "\n");
  f.tree.Directory("tree/d/sub");
  f.tree.File("secret/x.txt", "x secret\n");
  f.tree.File("secret/deep/secret.txt", "x secret deep\n");
  DirectorySwapper::Prepare(GetParam());
  os::Calls calls = os::SystemCalls();
  calls.getdents = DirectorySwapper::Getdents;
  os::ScopedCalls scoped(calls);
  const Deadline deadline(60);
  // Every name matches, so a walk that went into /proc would read its endless files.
  f.Search("x", "tree/*", {IDC_SUBDIRECTORIES});
  ASSERT_TRUE(DirectorySwapper::done);

  // A swapped directory is passed over silently, as an unreadable one is; one swapped after
  // it was entered is still read as the directory it was when it was entered.
  Lines expected;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    if (*name == 'd' && !DirectorySwapper::BetweenEnumerations())
      continue;
    expected.push_back(std::string("*** File: tree/") + name + "/x.txt");
    expected.push_back(std::string("x ") + name);
  }
  Lines listed;
  for (const std::string& line : f.dialog.lines) {
    if (line != " ")
      listed.push_back(line);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(f.dialog.messages.empty());
  EXPECT_EQ(os::OpenFindHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Swaps, DirectorySwappedDuringTheWalk,
                         ::testing::Values(DirectorySwap::kLinkOutBeforeEntering,
                                           DirectorySwap::kLinkToProcBeforeEntering,
                                           DirectorySwap::kFileBeforeEntering,
                                           DirectorySwap::kLinkOutBetweenEnumerations),
                         [](const auto& info) { return std::string(SwapName(info.param)); });

// Truncates "shrinking.txt" to nothing right after the first read of it has returned.
struct Shrinker {
  static inline int fd = -1;
  static inline long delivered = -1;  // what that first read gave

  static int Openat(int directoryFd, const char* path, int flags) {
    const int opened = os::SystemCalls().openat(directoryFd, path, flags);
    if (std::strcmp(path, "shrinking.txt") == 0)
      fd = opened;
    return opened;
  }
  static ssize_t Read(int file, void* buffer, size_t count) {
    const ssize_t got = os::SystemCalls().read(file, buffer, count);
    if (file == fd && delivered < 0) {
      delivered = got;
      truncate("shrinking.txt", 0);
    }
    return got;
  }
};

TEST(HostileTree, AFileTruncatedWhileItIsReadEndsWhereItsDataEnded) {
  SearchFixture f;
  std::string content;
  for (int i = 0; i < 60000; ++i)
    content += "hit " + std::to_string(100000 + i) + "\n";  // 11 bytes a line, 660 KB
  f.tree.File("shrinking.txt", content);
  Shrinker::fd = -1;
  Shrinker::delivered = -1;
  os::Calls calls = os::SystemCalls();
  calls.openat = Shrinker::Openat;
  calls.read = Shrinker::Read;
  os::ScopedCalls scoped(calls);
  const Deadline deadline(30);
  f.Search("hit", "shrinking.txt");
  ASSERT_GT(Shrinker::delivered, 0);
  ASSERT_LT(Shrinker::delivered, static_cast<long>(content.size()));
  // Exactly the lines of what was read, the last one cut where the data stopped.
  Lines expected = {"*** File: ./shrinking.txt"};
  std::istringstream prefix(content.substr(0, static_cast<std::size_t>(Shrinker::delivered)));
  for (std::string line; std::getline(prefix, line);) {
    if (line.find("hit") != std::string::npos)
      expected.push_back(line);
  }
  EXPECT_EQ(f.dialog.lines, expected);
  EXPECT_TRUE(f.dialog.messages.empty());
}

// A file of `size` bytes that takes no disk: holes read as NUL bytes.
void SparseFile(const std::string& name, off_t size,
                const std::vector<std::pair<off_t, std::string>>& data) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  for (const auto& [offset, text] : data)
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), offset), static_cast<ssize_t>(text.size()));
  close(fd);
}

TEST(HostileTree, AThreeGigabyteFileWithoutANewlineIsReadToItsEndInBoundedMemory) {
  TempTree tree;
  // 11,764,706 pieces of 255 NUL bytes (each with an empty text, which nothing matches),
  // then "hit" as a piece of its own.
  constexpr off_t kNulPieces = 11764706;
  constexpr off_t kHoleBytes = kNulPieces * 255;
  static_assert(kHoleBytes > 2'999'999'000);
  SparseFile("huge.txt", kHoleBytes + 3, {{kHoleBytes, "hit"}});
  const BatchRun run = Batch({"-n", "hit", "huge.txt"}, {.deadline = std::chrono::seconds(240)});
  std::filesystem::remove("huge.txt");
  ASSERT_TRUE(run.finished) << "still running after " << run.seconds << " s";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "*** File: ./huge.txt\n" + std::to_string(kNulPieces + 1) + " hit\n");
  // The reader's buffer is fixed; nothing grows with the file (the sanitizer builds carry
  // their own tens of megabytes).
  EXPECT_LT(run.maxRssKb, 128 * 1024) << "peak " << run.maxRssKb << " KB";
  std::printf("3 GB file: %.1f s, peak %ld KB\n", run.seconds, run.maxRssKb);
}

TEST(HostileTree, HolesInASparseFileAreRunsOfEmptyPieces) {
  TempTree tree;
  // "a\n", a hole of 4,000 pieces of 255 NULs, "hit\n", and a hole of 1 MB at the end.
  constexpr off_t kHit = 2 + 4000 * 255;
  SparseFile("sparse.txt", kHit + 4 + (1 << 20), {{0, "a\n"}, {kHit, "hit\n"}});
  const BatchRun run = Batch({"-n", "?", "sparse.txt"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.out, "*** File: ./sparse.txt\n00001 a\n04002 hit\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace tessik
