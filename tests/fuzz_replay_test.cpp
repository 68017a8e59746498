// Replays every input kept under fuzz/corpus/ (the seeds and every input a fuzz run found
// worth keeping) through the same differential checks that the libFuzzer targets run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/checks.h"

namespace tessik::fuzz {
namespace {

struct Target {
  const char* name;
  // Returns an empty string when the input agrees with the model, otherwise a text that the
  // failure shows.
  std::string (*check)(std::string_view input);
};

void PrintTo(const Target& target, std::ostream* os) {
  *os << target.name;
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryCorpusInputAgreesWithTheModel) {
  // The corpus is found from this source file's path as compiled in, so the source tree must still
  // be there when the test runs.
  const std::filesystem::path corpus = std::filesystem::path(__FILE__).parent_path().parent_path() /
                                       "fuzz" / "corpus" / GetParam().name;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode hands the check the bytes exactly as stored.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A failure is reported with its path, and the loop goes on to the remaining inputs.
    EXPECT_EQ(GetParam().check(bytes), "") << entry.path();
    ++inputs;
  }
  // An empty directory would otherwise pass without checking anything.
  EXPECT_GT(inputs, 0);
}

// The name is both the corpus directory and the test name, so it must suit both.
INSTANTIATE_TEST_SUITE_P(Corpora, Replay,
                         ::testing::Values(Target{"piece_reader", CheckPieceReader},
                                           Target{"pattern", CheckPattern},
                                           Target{"scan_file", CheckScanFile},
                                           Target{"split_file_spec", CheckSplitFileSpec}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessik::fuzz
