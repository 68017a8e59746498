/*
 * Checks how the text of a file turns into list lines, index entries and messages when it is
 * searched. The earlier tests put files into a fixture's tree, run a search and compare what its
 * dialog recorded; failures come from a replaced openat, a gate on allocations or a list that
 * refuses lines. The skipping tests build a SearchState by hand: reader, options, pattern and,
 * where wanted, finder are set first, then StartSearch, BeginResults and ScanFile run in that
 * order. This lets the same file be scanned with and without the finder and the results compared.
 */
#include "search/file_scanner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <random>

#include "compile.h"
#include "os_fakes.h"
#include "platform/allocation.h"
#include "search/literal_finder.h"
#include "search/messages.h"
#include "search/vector_width.h"
#include "search_fixture.h"

namespace tessik {
namespace {

using Lines = std::vector<std::string>;
using testing::SearchFixture;

std::string Many(char c, std::size_t n) {
  return std::string(n, c);
}

struct ScanCase {
  const char* name;
  std::string content;
  std::string searchString;
  std::vector<int> options;
  Lines lines;  // the list after a search of "./f.txt"
};

// GoogleTest calls this to show a parameter, so a failing row appears by its name and not as a
// dump of its contents, some of which hold NULs or hundreds of characters.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, ListsThePiecesAsTheyMatch) {
  const ScanCase& c = GetParam();
  SearchFixture f;
  f.tree.File("f.txt", c.content);
  f.Search(c.searchString, "f.txt", c.options);
  EXPECT_EQ(f.dialog.lines, c.lines);
}

const std::string kHeader = "*** File: ./f.txt";

// A piece holds at most 255 characters, and the shown numbers count pieces, not lines. So 300 x's
// give pieces 1 and 2 (255 + 45) and the next line is number 3. With 254 a's before "bc", b is the
// 255th character and c opens the next piece, so neither piece holds "bc". A line of exactly 255
// is followed by an empty piece, which also takes a number. Contents with a NUL inside pass their
// length explicitly, as the string would otherwise end there.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ScanTable,
    ::testing::Values(
        ScanCase{"ListedInTheCaseOfTheFile", "one\nTwo\nthree\n", "tWO", {}, {kHeader, "Two"}},
        ScanCase{"CaseSensitive", "two\nTwo\n", "Two", {IDC_CASE_SENSITIVE}, {kHeader, "Two"}},
        ScanCase{
            "LineNumbers", "a\nb\na\n", "a", {IDC_LINE_NUMBERS}, {kHeader, "00001 a", "00003 a"}},
        ScanCase{"LastLineWithoutNewline", "x\nend", "end", {}, {kHeader, "end"}},
        ScanCase{"CrLfLeavesNoCr", "a\r\nab\r\n", "b", {}, {kHeader, "ab"}},
        ScanCase{"LoneCrIsACharacter", "a\rb\n", "a?b", {}, {kHeader, "a\rb"}},
        ScanCase{"FinalCtrlZIsNeverSeen", "a\x1a\nb\x1a", "\x1a", {}, {kHeader, "a\x1a"}},
        ScanCase{"NulEndsThePiecesText",
                 std::string("ab\0cd\n\0cd\n", 10),
                 "?",
                 {IDC_LINE_NUMBERS},
                 {kHeader, "00001 ab"}},
        ScanCase{"TextAfterANulIsPassedOver",
                 std::string("ab\0cd\n", 6),
                 "cd",
                 {},
                 {"***** No Matches Found *****"}},
        ScanCase{"LongLineIsTwoPieces",
                 Many('x', 300) + "\nx\n",
                 "x",
                 {IDC_LINE_NUMBERS},
                 {kHeader, "00001 " + Many('x', 255), "00002 " + Many('x', 45), "00003 x"}},
        ScanCase{"MatchAcrossThePieceBoundaryIsNotFound",
                 Many('a', 254) + "bc\n",
                 "bc",
                 {},
                 {"***** No Matches Found *****"}},
        ScanCase{"ExactlyFullPieceThenEmptyPiece",
                 Many('a', 255) + "\nx\n",
                 "x",
                 {IDC_LINE_NUMBERS},
                 {kHeader, "00003 x"}},
        ScanCase{"FileNamesOnly", "a\na\n", "a", {IDC_FILE_NAMES_ONLY}, {kHeader}},
        ScanCase{"EmptyFile", "", "a", {}, {"***** No Matches Found *****"}}));

TEST(ScanFile, PieceNumbersPastFiveDigitsAreShownInFull) {
  SearchFixture f;
  std::string content;
  for (int i = 0; i < 123456; ++i)
    content += "l\n";
  content += "hit\n";
  f.tree.File("f.txt", content);
  f.Search("hit", "f.txt", {IDC_LINE_NUMBERS});
  EXPECT_EQ(f.dialog.lines, (Lines{kHeader, "123457 hit"}));
}

TEST(ScanFile, GroupsGetSeparatorsAndIndexEntries) {
  SearchFixture f;
  f.tree.File("a.txt", "x1\nno\nx2\n");
  f.tree.File("b.txt", "x3\n");
  f.Search("x", "*.txt");
  const std::vector<std::string> read = f.FilesRead();
  ASSERT_EQ(read.size(), 2u);
  // The groups follow the order the directory lists the files in.
  const std::string& first = read[0];
  // Directory order is not fixed, so the expected list is built from whichever file was read
  // first.
  const bool aFirst = first == "./a.txt";
  const Lines aLines = {"*** File: ./a.txt", "x1", "x2"};
  const Lines bLines = {"*** File: ./b.txt", "x3"};
  Lines expected = aFirst ? aLines : bLines;
  expected.push_back(" ");
  for (const std::string& line : aFirst ? bLines : aLines)
    expected.push_back(line);
  EXPECT_EQ(f.dialog.lines, expected);
  const FileIndex& index = f.dialog.fileIndex;
  ASSERT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(index.entries[0].path, first);
  EXPECT_EQ(index.entries[0].firstIndex, 0);
  EXPECT_EQ(index.entries[0].lastIndex, aFirst ? 2 : 1);
  // The step of 2 leaves the separator line outside both entries. With a.txt first, its entry is 0
  // to 2, the separator is 3 and b.txt has 4 to 5; with b.txt first, the entries are 0 to 1 and 3
  // to 5. The last index is 5 either way.
  EXPECT_EQ(index.entries[1].firstIndex, index.entries[0].lastIndex + 2);
  EXPECT_EQ(index.entries[1].lastIndex, 5);
}

// In this mode no separator goes between the files, so header i is line i and each entry starts
// and ends on it.
TEST(ScanFile, FileNamesOnlyEntriesCoverTheirHeaderAlone) {
  SearchFixture f;
  f.tree.File("a.txt", "x\nx\n");
  f.tree.File("b.txt", "x\n");
  f.Search("x", "*.txt", {IDC_FILE_NAMES_ONLY});
  ASSERT_EQ(f.dialog.lines.size(), 2u);
  const FileIndex& index = f.dialog.fileIndex;
  ASSERT_EQ(index.entries.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(index.entries[i].firstIndex, i);
    EXPECT_EQ(index.entries[i].lastIndex, i);
  }
}

TEST(ScanFile, AFileThatCannotBeOpenedShowsOneMessageAndNothingElse) {
  SearchFixture f;
  f.state->options = {};
  // A marker text: it must still be there afterwards, which shows that a failed open leaves the
  // status line alone.
  f.dialog.status = "before";
  ScanFile(*f.state, FoundFile::ByPath("./gone.txt"), f.dialog);
  EXPECT_EQ(f.dialog.messages, Lines{"Error Opening File\n./gone.txt"});
  EXPECT_EQ(f.dialog.status, "before");
  EXPECT_TRUE(f.dialog.lines.empty());
}

// An open refused as permissions refuse it, whoever runs the test.
int RefuseLocked(int directoryFd, const char* path, int flags) {
  if (std::string_view(path).ends_with("locked.txt")) {
    errno = EACCES;
    return -1;
  }
  return os::SystemCalls().openat(directoryFd, path, flags);
}

TEST(ScanFile, AFileThatMayNotBeReadIsNamedAndTheWalkGoesOn) {
  SearchFixture f;
  f.tree.File("locked.txt", "x\n");
  f.tree.File("sub/open.txt", "x\n");
  // The table starts as a copy of the real calls and only openat is exchanged, so everything else
  // in the walk works on the real tree.
  os::Calls calls = os::SystemCalls();
  calls.openat = RefuseLocked;
  os::ScopedCalls scoped(calls);
  f.Search("x", "*.txt", {IDC_SUBDIRECTORIES, IDC_FILE_NAMES_ONLY});
  EXPECT_EQ(f.dialog.messages, Lines{"Error Opening File\n./locked.txt"});
  EXPECT_EQ(f.dialog.lines, Lines{"*** File: ./sub/open.txt"});
}

TEST(ScanFile, NoMemoryForTheEntryKeepsTheHeaderAndGoesOn) {
  SearchFixture f;
  f.tree.File("a.txt", "x\nx\n");
  f.tree.Directory("sub");
  f.tree.File("sub/b.txt", "x\n");
  // The first file read (the one in the subdirectory) gets no entry.
  int entries = 0;
  ScopedAllocationGate gate(
      [](AllocationSite site, void* count) {
        // Other allocation sites pass without being counted. The first file entry sees a count of
        // 0 and is refused; later ones see 1 or more and are granted.
        return site != AllocationSite::kFileEntry || (*static_cast<int*>(count))++ > 0;
      },
      &entries);
  f.Search("x", "*.txt", {IDC_SUBDIRECTORIES});
  EXPECT_EQ(f.dialog.messages, Lines{std::string(kUnableToAllocate)});
  EXPECT_EQ(f.dialog.lines, (Lines{"*** File: ./sub/b.txt", " ", "*** File: ./a.txt", "x", "x"}));
  ASSERT_EQ(f.dialog.fileIndex.entries.size(), 1u);
  EXPECT_EQ(f.dialog.fileIndex.entries[0].path, "./a.txt");
  EXPECT_EQ(FindFileEntry(f.dialog.fileIndex, 0), nullptr);
  // The abandoned file gets no clear-selection; the other file does.
  int clears = 0;
  for (const std::string& event : f.dialog.events)
    clears += event == "clear-selection";
  EXPECT_EQ(clears, 1);
}

TEST(ScanFile, RefusedLinesStoreTheListsAnswer) {
  SearchFixture f;
  f.tree.File("f.txt", "x\nx\n");
  f.dialog.refuseFrom = 2;  // the header and the first line go in
  f.Search("x", "f.txt");
  ASSERT_EQ(f.dialog.fileIndex.entries.size(), 1u);
  EXPECT_EQ(f.dialog.fileIndex.entries[0].firstIndex, 0);
  // The third insertion is refused, and the entry's end then holds the list's error code in place
  // of a position. Code that uses lastIndex as a line number has to expect this value.
  EXPECT_EQ(f.dialog.fileIndex.entries[0].lastIndex, LIT_MEMERROR);
}

TEST(FormatLineNumber, PrintsLikePrintf) {
  for (long n : {0L, 1L, 42L, 99999L, 100000L, 1234567890123L, -5L, -123456L}) {
    char expected[32];
    const int length = std::snprintf(expected, sizeof expected, "%05ld ", n);
    char out[32];
    // The returned value bounds the text taken from the buffer, so the trailing blank is compared
    // too. The padding counts the minus sign: 42 gives "00042 ", -5 gives "-0005 ", and longer
    // numbers are never cut.
    EXPECT_EQ(std::string(out, FormatLineNumber(n, out)), std::string(expected, length));
  }
}

// Lines, index entries and messages of one search.
struct Outcome {
  Lines lines;
  std::vector<std::pair<int, int>> ranges;
  bool operator==(const Outcome&) const = default;
};

// The skipping scan (which looks only at pieces that hold one of the pattern's chains) must list
// exactly what the plain piece loop lists, across buffer and read boundaries.
void ExpectSkippingListsWhatThePlainLoopLists() {
  // The fixed seed gives the same rounds in every run, so the round number in a failure message is
  // enough to reach the same input again.
  std::mt19937 random(7);
  const char alphabet[] = "abcABC_xyz\0\x1a \r\n\n\n";
  const std::string patterns[] = {"ab",     "b?c",  "a*C",     "_x",      "abc",   "c\r",
                                  "??c",    "zz*a", "x",       "aaa",     "ab?ab", "a*b*c*x",
                                  "x??a?b", "abab", "a?*?a*b", "b?????c", "a?*b",  "c*?a",
                                  "??",     "b*a",  "a?a"};
  const std::size_t capacities[] = {256, 300, 4096};
  for (int round = 0; round < 300; ++round) {
    // Lines whose lengths sit at the piece size and its multiples, ended by LF or CR LF,
    // and now and then a line far longer than any buffer here.
    std::string content;
    const std::size_t lengths[] = {0, 1, 5, 40, 253, 254, 255, 256, 508, 509, 510, 511, 2000};
    // At 6,000 bytes or more, the content is larger than the biggest capacity, so every round has
    // to refill its buffer.
    while (content.size() < 6000) {
      std::size_t length = lengths[random() % std::size(lengths)];
      if (random() % 8 == 0)
        length += random() % 300;
      for (std::size_t i = 0; i < length; ++i) {
        // The array has 18 elements with its terminator: 14 other characters, then three LFs.
        // Taking the remainder by 14 stops at the CR, so a line cannot end early by chance. New
        // characters must go before the LFs to keep this true.
        content.push_back(alphabet[random() % (sizeof alphabet - 4)]);  // no LF
      }
      const int ending = static_cast<int>(random() % 4);
      if (ending == 0)
        content += "\r\n";
      if (ending == 1 || ending == 2)
        content += "\n";
      // Here the line usually runs on into the next one, as only 3 of the 17 characters are LF.
      // This yields odd lengths, and CRs and Ctrl-Zs in unusual places.
      if (ending == 3)
        content.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    }
    const std::string& pattern = patterns[random() % std::size(patterns)];
    const int caseSensitive = static_cast<int>(random() % 2);
    const int lineNumbers = static_cast<int>(random() % 2);
    const int namesOnly = static_cast<int>(random() % 4 == 0);
    const std::size_t capacity = capacities[random() % std::size(capacities)];
    testing::ReadFaults::Reset();
    testing::ReadFaults::limit = random() % 3 == 0 ? 1 + random() % 700 : 0;
    const os::Calls calls = testing::ReadFaults::Calls();
    os::ScopedCalls scoped(calls);

    testing::TempTree tree;
    tree.File("f.txt", content);
    Outcome outcomes[2];
    for (int skipping = 0; skipping < 2; ++skipping) {
      // Each pass gets its own state and dialog, so nothing left by the plain pass can influence
      // the skipping one.
      auto state = std::make_unique<SearchState>();
      state->reader = PieceReader(capacity);
      state->options.caseSensitive = caseSensitive;
      state->options.displayLineNumbers = lineNumbers;
      state->options.fileNamesOnly = namesOnly;
      testing::RecordingSurface dialog;
      state->pattern = testing::Compile(pattern, caseSensitive);
      // The finder is the only difference between the two passes. It is made from the compiled
      // pattern, so the pattern has to be set first.
      if (skipping != 0)
        state->finder = LiteralFinder::ForPattern(state->pattern, caseSensitive);
      state->StartSearch();
      dialog.BeginResults(state->options);
      ScanFile(*state, FoundFile::ByPath("./f.txt"), dialog);
      outcomes[skipping].lines = dialog.lines;
      for (const FileEntry& entry : dialog.fileIndex.entries) {
        outcomes[skipping].ranges.emplace_back(entry.firstIndex, entry.lastIndex);
      }
    }
    // The plain pass is the reference. The first round that differs ends the whole loop.
    ASSERT_EQ(outcomes[1].lines, outcomes[0].lines)
        << "round " << round << " pattern '" << pattern << "' case " << caseSensitive
        << " capacity " << capacity;
    ASSERT_EQ(outcomes[1].ranges, outcomes[0].ranges) << "round " << round;
  }
}

TEST(ScanFile, SkippingAheadListsWhatThePlainLoopLists) {
  ExpectSkippingListsWhatThePlainLoopLists();
}

TEST(ScanFile, SkippingAheadWithoutWideVectorsListsWhatThePlainLoopLists) {
  // Stays in force for the whole run below. As the seed is the same, both tests see the same
  // inputs, and a failure in this one alone points to the narrow path.
  ScopedNarrowVectors narrow;
  ExpectSkippingListsWhatThePlainLoopLists();
}

// A buffer that ends right after the CR of a CR LF: the piece before it is settled only by
// the next read, so skipping must not count past it.
TEST(ScanFile, SkippingStopsBeforeAPieceTheNextReadSettles) {
  testing::TempTree tree;
  // 4,096 bytes are read first; a 509-character line ends in CR LF across that edge.
  std::string content;
  long lines = 0;
  while (content.size() < 4096 - 510) {
    content += "filler\n";
    ++lines;
  }
  // The loop stops at 513 lines and 3,591 bytes; this cuts the last line down to a single f, at
  // 3,585. With its newline the text is 3,586 bytes and still 513 lines, so the x's fill 3586 to
  // 4094 and the CR lands on 4095.
  content.resize(4096 - 510 - 1, 'f');
  content += "\n";
  content += std::string(509, 'x') + "\r\nhit\n";
  // Guards the arithmetic above: with the CR anywhere else the test could pass without touching
  // the edge it is meant for.
  ASSERT_EQ(content[4095], '\r');
  tree.File("f.txt", content);
  auto state = std::make_unique<SearchState>();
  state->reader = PieceReader(4096);
  state->options.caseSensitive = 1;
  state->options.displayLineNumbers = 1;
  testing::RecordingSurface dialog;
  state->pattern = testing::Compile("hit");
  state->finder = LiteralFinder::ForPattern(state->pattern, 1);
  state->StartSearch();
  dialog.BeginResults(state->options);
  ScanFile(*state, FoundFile::ByPath("./f.txt"), dialog);
  // The filler lines, one last filler line, two pieces of the long line, then the hit.
  char expected[32];
  // The long line is 255 + 254 characters, pieces 514 and 515, so the hit is number 516. The CR
  // would be the 255th character of the second piece; taken as text, it would fill that piece and
  // leave an empty one before the LF, making the hit's number one too high.
  std::snprintf(expected, sizeof expected, "%05ld hit", lines + 3);
  EXPECT_EQ(dialog.lines, (Lines{kHeader, expected}));
}

}  // namespace
}  // namespace tessik
