// Runs the real tessik-batch binary, as scripts will.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "batch_runner.h"
#include "param_names.h"
#include "temp_tree.h"

namespace {

using tessik::testing::Batch;
using tessik::testing::BatchLimits;
using tessik::testing::BatchRun;
using tessik::testing::Output;
using tessik::testing::TempTree;

// The search ignores case here, so "caf" finds "CAF" too. The lone byte \xe9, which is not valid
// UTF-8, must come out unchanged, while the carriage return before the newline is dropped. The
// file in sub comes before the one at the top, and the " " line stands between groups, not after
// the last.
TEST(TessikBatch, ListsRawBytesAndExitsZero) {
  TempTree tree;
  tree.File("a.txt", "caf\xe9 au lait\r\nplain\n");
  tree.File("sub/b.txt", "CAF\xc3\xa9\n");
  const BatchRun run = Batch({"-sn", "caf", "*.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      run.out,
      "*** File: ./sub/b.txt\n00001 CAF\xc3\xa9\n \n*** File: ./a.txt\n00001 caf\xe9 au lait\n");
}

// One command line with its expected results. The status is compared exactly, but out and errStart
// only as beginnings, so a row can stop at "tessik-batch: expected"; an empty string matches
// whatever the stream holds.
struct ExitCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string errStart;
};

// Serves both as the parameterized test's name and as the row's printed form. GoogleTest needs
// names that are not empty and differ within the suite, hence the fixed word for a row without
// arguments.
std::string RowName(const ExitCase& row) {
  if (row.args.empty())
    return "NoArguments";
  std::string name;
  for (const std::string& arg : row.args)
    name += (name.empty() ? "" : "_") + tessik::testing::NameFromText(arg);
  return name;
}
// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter in failure messages.
void PrintTo(const ExitCase& row, std::ostream* os) {
  *os << RowName(row);
}

class Exits : public ::testing::TestWithParam<ExitCase> {};

TEST_P(Exits, StatusAndStreamsAreAsDocumented) {
  TempTree tree;
  tree.File("f.txt", "-x\nnothing\n");
  const BatchRun run = Batch(GetParam().args);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.out.substr(0, GetParam().out.size()), GetParam().out);
  EXPECT_EQ(run.err.substr(0, GetParam().errStart.size()), GetParam().errStart);
  for (const std::string& line : tessik::testing::SplitLines(run.err))
    EXPECT_EQ(line.rfind("tessik-batch: ", 0), 0u) << line;
}

// 0: a file was listed; 1: nothing matched; 2: anything said on standard error.
INSTANTIATE_TEST_SUITE_P(
    Cases, Exits,
    ::testing::Values(
        ExitCase{{"zzz", "f.txt"}, 1, "***** No Matches Found *****\n", ""},
        ExitCase{{"x", "gone/*.txt"},
                 2,
                 "***** No Matches Found *****\n",
                 "tessik-batch: cannot read directory gone: No such file or directory\n"},
        ExitCase{{"x", "f.txt/*.txt"},
                 2,
                 "***** No Matches Found *****\n",
                 "tessik-batch: cannot read directory f.txt: Not a directory\n"},
        ExitCase{{"--", "-x", "f.txt"}, 0, "*** File: ./f.txt\n-x\n", ""},
        ExitCase{
            {"--file-names-only", "--case-sensitive", "x", "f.txt"}, 0, "*** File: ./f.txt\n", ""},
        ExitCase{{"", "f.txt"}, 2, "", "tessik-batch: A Search String Must Be Entered.\n"},
        ExitCase{{"x", ""}, 2, "", "tessik-batch: A File Spec Must Be Entered.\n"},
        ExitCase{{"*", "f.txt"},
                 2,
                 "***** No Matches Found *****\n",
                 "tessik-batch: Invalid Search String Specified.\n"},
        ExitCase{{std::string(128, 'x'), "f.txt"},
                 2,
                 "",
                 "tessik-batch: the search string is longer than 127 bytes\n"},
        ExitCase{{"x", std::string(122, 'd') + "/f.txt"},
                 2,
                 "",
                 "tessik-batch: the file specification is longer than 127 bytes\n"},
        ExitCase{{}, 2, "", "tessik-batch: expected"},
        ExitCase{{"x"}, 2, "", "tessik-batch: expected"},
        ExitCase{{"x", "y", "z"}, 2, "", "tessik-batch: expected"},
        ExitCase{{"-q", "x", "f.txt"}, 2, "", "tessik-batch: unknown option -q"},
        ExitCase{{"--bogus", "x", "f.txt"}, 2, "", "tessik-batch: unknown option --bogus"},
        ExitCase{{"--help"}, 0, "usage: tessik-batch", ""},
        ExitCase{{"--version"}, 0, "tessik-batch 1.0\n", ""}),
    [](const auto& info) { return RowName(info.param); });

// 127 bytes is the longest search string accepted; the table above shows 128 being refused with
// status 2.
TEST(TessikBatch, AnOperandOf127BytesIsSearchedWhole) {
  TempTree tree;
  // Cut by a byte, the search string would match both files.
  tree.File("long.txt", std::string(127, 'a') + "\n");
  tree.File("short.txt", std::string(126, 'a') + "\n");
  // With -f only the file headings are printed, so the output shows directly which files matched.
  const BatchRun run = Batch({"-f", std::string(127, 'a'), "*.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "*** File: ./long.txt\n");
}

// Permissions mean nothing to root: as root a search runs as the user "nobody", from a copy
// of the program that it can reach.
BatchLimits AsAnOrdinaryUser(BatchLimits limits = {}) {
  limits.user = geteuid() == 0 ? 65534u : 0u;
  return limits;
}

// A file or a subdirectory that cannot be read is named, with the system's reason, and the
// walk goes on; where both streams go to one place, each message stands where the walk met
// it among the results.
TEST(TessikBatch, WhatCannotBeReadIsNamedWhereItStandsAmongTheResults) {
  TempTree tree;
  // One subdirectory a level, so that the walk's order is known: ./a/b/c (locked), the
  // files of ./a/b, of ./a, then of the start.
  tree.File("a/b/first.txt", "x\n");
  tree.Directory("a/b/c");
  tree.File("a/locked.txt", "x\n");
  tree.File("last.txt", "x\n");
  chmod(tree.root().c_str(), 0755);
  chmod("a/locked.txt", 0);
  chmod("a/b/c", 0);
  const std::string listingFailed =
      "tessik-batch: cannot read directory ./a/b/c: " + std::string(std::strerror(EACCES)) + "\n";
  const std::string fileFailed =
      "tessik-batch: Error Opening File ./a/locked.txt: " + std::string(std::strerror(EACCES)) +
      "\n";
  const BatchRun apart = Batch({"-s", "x", "*.txt"}, AsAnOrdinaryUser());
  if (apart.unreachable)
    GTEST_SKIP() << "the user nobody cannot enter " << tree.root()
                 << " (the temporary directory is private)";
  EXPECT_EQ(apart.status, 2);
  EXPECT_EQ(apart.err, listingFailed + fileFailed);
  EXPECT_EQ(apart.out, "*** File: ./a/b/first.txt\nx\n \n*** File: ./last.txt\nx\n");

  const BatchRun shared = Batch({"-s", "x", "*.txt"}, AsAnOrdinaryUser({.sharedStreams = true}));
  EXPECT_EQ(shared.status, 2);
  EXPECT_EQ(shared.out, listingFailed + "*** File: ./a/b/first.txt\nx\n" + fileFailed +
                            " \n*** File: ./last.txt\nx\n");

  // A start directory that cannot be read is said as well; the results are as for a search
  // that found nothing.
  const BatchRun start = Batch({"x", "a/b/c/*.txt"}, AsAnOrdinaryUser());
  EXPECT_EQ(start.status, 2);
  EXPECT_EQ(start.err, "tessik-batch: cannot read directory a/b/c: " +
                           std::string(std::strerror(EACCES)) + "\n");
  EXPECT_EQ(start.out, "***** No Matches Found *****\n");
}

// A way of making standard output fail, and the result it must lead to. Unlike in ExitCase, err is
// compared whole.
struct WriteCase {
  const char* name;
  BatchLimits limits;
  int status;
  std::string err;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class FailedWrites : public ::testing::TestWithParam<WriteCase> {};

// Once the results cannot be written, nothing more is read: the run ends at the first
// failed write, a few files into the tree.
TEST_P(FailedWrites, EndTheRunAtOnceWithTheirCause) {
  TempTree tree;
  std::string content;
  while (content.size() < std::size_t{32} * 1024)
    content += "a line that matches\n";
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i)
    tree.File("f" + std::to_string(i) + ".txt", content);
  BatchLimits limits = GetParam().limits;
  limits.watch = true;
  const BatchRun run = Batch({"matches", "*.txt"}, limits);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.err, GetParam().err);
  EXPECT_GT(run.events.size(), 0u);
  EXPECT_LT(run.events.size(), static_cast<std::size_t>(kFiles / 8))
      << run.events.size() << " files opened";
}

constexpr const char* kCannotWrite = "tessik-batch: cannot write the results: ";

// SIGPIPE and SIGXFSZ kill a process by default. Ignoring them lets the write fail with an error
// the program can report; left alone, SIGPIPE gives 128 + 13 = 141 on Linux.
INSTANTIATE_TEST_SUITE_P(
    Ends, FailedWrites,
    ::testing::Values(WriteCase{"Full",
                                {.output = Output::kFull},
                                2,
                                std::string(kCannotWrite) + "No space left on device\n"},
                      WriteCase{"Closed",
                                {.output = Output::kClosed},
                                2,
                                std::string(kCannotWrite) + "Bad file descriptor\n"},
                      WriteCase{"BrokenPipe",
                                {.output = Output::kBrokenPipe, .ignoredSignals = {SIGPIPE}},
                                2,
                                std::string(kCannotWrite) + "Broken pipe\n"},
                      // As every filter does, it dies of SIGPIPE when that is not ignored.
                      WriteCase{
                          "BrokenPipeSignal", {.output = Output::kBrokenPipe}, 128 + SIGPIPE, ""},
                      WriteCase{"FileSizeLimit",
                                {.maxFileSize = 4096, .ignoredSignals = {SIGXFSZ}},
                                2,
                                std::string(kCannotWrite) + "File too large\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Results still buffered when the search ends are lost as surely when their one write
// fails: the run is troubled, not a success.
TEST(TessikBatch, AFailedLastWriteOfTheResultsEndsWithStatusTwo) {
  TempTree tree;
  tree.File("f.txt", "x\n");
  const BatchRun run = Batch({"x", "f.txt"}, {.output = Output::kFull});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string(kCannotWrite) + std::strerror(ENOSPC) + "\n");
}

// What --help and --version print is lost as surely as results are: reported, status 2.
class FailedInfoWrites : public ::testing::TestWithParam<std::tuple<const char*, Output>> {};

// rfind with position 0 can match only at the very start, so this is a prefix test that leaves the
// rest of the message open.
TEST_P(FailedInfoWrites, AreReportedWithStatusTwo) {
  const auto [option, output] = GetParam();
  const BatchRun run = Batch({option}, {.output = output});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("tessik-batch: cannot write the ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Ends, FailedInfoWrites,
                         ::testing::Combine(::testing::Values("--help", "--version"),
                                            ::testing::Values(Output::kFull, Output::kClosed)),
                         [](const auto& info) {
                           // Adding 2 to the pointer skips the dashes, which GoogleTest does not
                           // accept in test names: "--help" with kFull becomes "helpFull".
                           return std::string(std::get<0>(info.param) + 2) +
                                  (std::get<1>(info.param) == Output::kFull ? "Full" : "Closed");
                         });

// As grep does: the file that standard output goes to is known by its identity, under any
// name, and never read back.
TEST(TessikBatch, ItsOwnOutputFileIsNotRead) {
  TempTree tree;
  tree.File("todo.txt", "TODO from before\n");
  tree.File("a.txt", "TODO a\n");
  tree.File("sub/b.txt", "TODO b\n");
  // A hard link gives the output file a second name with the same device and inode, so comparing
  // paths would not be enough to recognize it.
  ASSERT_EQ(link("todo.txt", "sub/same.txt"), 0);
  const BatchRun run =
      Batch({"-s", "TODO", "*.txt"}, {.output = Output::kAppendToFile, .outputPath = "todo.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tessik-batch: input file is also the output: ./sub/same.txt\n"
            "tessik-batch: input file is also the output: ./todo.txt\n");
  EXPECT_EQ(run.out,
            "TODO from before\n*** File: ./sub/b.txt\nTODO b\n \n*** File: ./a.txt\nTODO a\n");
}

// On a terminal each file's group is written as soon as the file is read, before the next
// file is opened.
TEST(TessikBatch, OnATerminalEachGroupIsWrittenAsItsFileEnds) {
  TempTree tree;
  constexpr int kFiles = 5;
  // Two matches per file show that a group of several lines still goes out in a single write.
  for (int i = 0; i < kFiles; ++i)
    tree.File("f" + std::to_string(i) + ".txt", "x\nno\nx\n");
  const BatchRun terminal = Batch({"x", "*.txt"}, {.output = Output::kTerminal, .watch = true});
  const BatchRun file = Batch({"x", "*.txt"});
  EXPECT_EQ(terminal.status, 0);
  EXPECT_EQ(terminal.err, "");
  // The destination may change when output is written, but not its bytes.
  EXPECT_EQ(terminal.out, file.out);
  // Five files must give ten events, an open and a write for each. Asserting the count first also
  // keeps the i + 1 index below within range.
  ASSERT_EQ(terminal.events.size(), 2u * kFiles);
  for (std::size_t i = 0; i < terminal.events.size(); i += 2) {
    EXPECT_EQ(terminal.events[i].substr(0, 5), "open ");
    EXPECT_EQ(terminal.events[i + 1], "write") << "after " << terminal.events[i];
  }
}

}  // namespace
