// Runs the real tessik-batch binary, as scripts will.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace {

using tessik::testing::TempTree;

struct BatchRun {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs tessik-batch with `args` in the current directory.
BatchRun Batch(const std::vector<std::string>& args) {
  std::string command = TESSIK_BATCH;
  for (const std::string& arg : args)
    command += " " + Quote(arg);
  command += " >.out 2>.err";
  const int raw = std::system(command.c_str());
  return {WEXITSTATUS(raw), Slurp(".out"), Slurp(".err")};
}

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

// Permissions mean nothing to root, so as root the search runs as the user "nobody".
TEST(TessikBatch, UnreadableFilesAreReportedAndTheWalkGoesOn) {
  TempTree tree;
  tree.File("locked.txt", "x\n");
  tree.File("locked-dir/inner.txt", "x\n");
  tree.File("open.txt", "x\n");
  chmod(tree.root().c_str(), 0755);
  chmod("open.txt", 0644);
  chmod("locked.txt", 0);
  chmod("locked-dir", 0);
  std::vector<std::string> args = {"-s", "-f", "x", "*.txt"};
  std::string prefix;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0)
      GTEST_SKIP() << "no setpriv";
    chmod(".", 0777);  // room for the output files
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::string command = prefix + TESSIK_BATCH;
  for (const std::string& arg : args)
    command += " " + Quote(arg);
  const int raw = std::system((command + " >.out 2>.err").c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(Slurp(".err"), "Error Opening File\n./locked.txt\n");
  EXPECT_EQ(Slurp(".out"), "*** File: ./open.txt\n");
}

}  // namespace
