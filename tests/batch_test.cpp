// Runs the real tessik-batch binary, as scripts will.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_runner.h"
#include "temp_tree.h"

namespace {

using tessik::testing::Batch;
using tessik::testing::BatchRun;
using tessik::testing::TempTree;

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

struct ExitCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string errStart;
};

class Exits : public ::testing::TestWithParam<ExitCase> {};

TEST_P(Exits, StatusAndStreamsAreAsDocumented) {
  TempTree tree;
  tree.File("f.txt", "-x\nnothing\n");
  const BatchRun run = Batch(GetParam().args);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.out.substr(0, GetParam().out.size()), GetParam().out);
  EXPECT_EQ(run.err.substr(0, GetParam().errStart.size()), GetParam().errStart);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Exits,
    ::testing::Values(
        ExitCase{{"zzz", "f.txt"}, 0, "***** No Matches Found *****\n", ""},
        ExitCase{{"--", "-x", "f.txt"}, 0, "*** File: ./f.txt\n-x\n", ""},
        ExitCase{
            {"--file-names-only", "--case-sensitive", "x", "f.txt"}, 0, "*** File: ./f.txt\n", ""},
        ExitCase{{"", "f.txt"}, 1, "", "A Search String Must Be Entered.\n"},
        ExitCase{{"x", ""}, 1, "", "A File Spec Must Be Entered.\n"},
        ExitCase{{"*", "f.txt"},
                 0,
                 "***** No Matches Found *****\n",
                 "Invalid Search String Specified.\n"},
        ExitCase{{"x", "gone/*.txt"}, 0, "***** No Matches Found *****\n", ""},
        ExitCase{{}, 2, "", "tessik-batch: expected"},
        ExitCase{{"x"}, 2, "", "tessik-batch: expected"},
        ExitCase{{"x", "y", "z"}, 2, "", "tessik-batch: expected"},
        ExitCase{{"-q", "x", "f.txt"}, 2, "", "tessik-batch: unknown option -q"},
        ExitCase{{"--bogus", "x", "f.txt"}, 2, "", "tessik-batch: unknown option --bogus"},
        ExitCase{{"--help"}, 0, "usage: tessik-batch", ""},
        ExitCase{{"--version"}, 0, "tessik-batch 1.0\n", ""}));

TEST(TessikBatch, OperandsAreCutTo127BytesAtACharacterBoundary) {
  TempTree tree;
  // 126 'a' and a two-byte character: the character does not fit and is dropped whole.
  tree.File("f.txt", std::string(126, 'a') + "\n");
  const BatchRun run = Batch({"-c", std::string(126, 'a') + "\xc3\xa9", "f.txt"});
  EXPECT_EQ(run.out, "*** File: ./f.txt\n" + std::string(126, 'a') + "\n");
}

TEST(TessikBatch, UnreadableFilesAreReportedAndTheWalkGoesOn) {
  TempTree tree;
  tree.File("locked.txt", "x\n");
  tree.File("locked-dir/inner.txt", "x\n");
  tree.File("open.txt", "x\n");
  chmod(tree.root().c_str(), 0755);
  chmod("open.txt", 0644);
  chmod("locked.txt", 0);
  chmod("locked-dir", 0);
  // Permissions mean nothing to root: as root the search runs as the user "nobody", from
  // a copy of the program that it can reach.
  const BatchRun run = Batch({"-s", "-f", "x", "*.txt"}, {.user = geteuid() == 0 ? 65534u : 0u});
  if (run.unreachable)
    GTEST_SKIP() << "the user nobody cannot enter " << tree.root()
                 << " (the temporary directory is private)";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Error Opening File\n./locked.txt\n");
  EXPECT_EQ(run.out, "*** File: ./open.txt\n");
}

}  // namespace
