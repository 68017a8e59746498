/*
 * Runs whole searches through SearchCommand on small temporary trees and checks what the dialog
 * recorded and what stayed in the search state. Each test writes its files first, then sets the
 * inputs, through SearchFixture or on the dialog itself, and compares the outcome. The tree makes
 * its own directory the current one, which is why listed paths begin with "./". Two parameterized
 * suites take table rows: one for inputs refused before the search starts, one for searches that
 * complete with a given list.
 */
#include "shell/search_command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/messages.h"
#include "search_fixture.h"

namespace tessik {
namespace {

using Lines = std::vector<std::string>;
using testing::SearchFixture;

const std::string kNoMatches(kNoMatchesLine);

TEST(RunSearch, CallsTheDialogInItsFixedOrder) {
  SearchFixture f;
  f.tree.File("f.txt", "hit\n");
  EXPECT_EQ(f.Search("hit", "f.txt"), SearchOutcome::kCompleted);
  // Both text fields are read before the wait pointer appears, so a stop at the input check has no
  // pointer to restore; the check boxes are read only after it.
  const Lines expected = {"read:101",
                          "read:102",
                          "pointer:wait",
                          "status:Searching",
                          "check:104",
                          "check:109",
                          "check:110",
                          "check:111",
                          "check:115",
                          "empty-list",
                          "status:./f.txt",
                          "clear-selection",
                          "status:### Search Completed ###",
                          "end-results",
                          "pointer:arrow"};
  EXPECT_EQ(f.dialog.events, expected);
  EXPECT_EQ(f.dialog.lines, (Lines{"*** File: ./f.txt", "hit"}));
}

// The list's lines as they were appended, each with the status text then on show.
class StatusAtEachLine : public testing::RecordingSurface {
 public:
  // Notes the status before passing the line on, because a later status text overwrites it and the
  // final state could not show the order.
  int AppendLine(std::string_view text) override {
    shown.push_back(std::string(text) + " | " + status);
    return RecordingSurface::AppendLine(text);
  }
  Lines shown;
};

// The verdict is listed while the search is still on show, then the end is shown.
TEST(RunSearch, NothingFoundListsItsLineBeforeTheEndIsShown) {
  // Built from its parts, since SearchFixture holds a plain RecordingSurface and this test needs
  // the derived dialog.
  testing::TempTree tree;
  tree.File("f.txt", "miss\n");
  auto state = std::make_unique<SearchState>();
  StatusAtEachLine dialog;
  dialog.searchString = "hit";
  dialog.fileSpec = "f.txt";
  EXPECT_EQ(SearchCommand(*state, dialog), SearchOutcome::kCompleted);
  EXPECT_EQ(dialog.shown, Lines{kNoMatches + " | ./f.txt"});
  EXPECT_EQ(dialog.status, kStatusCompleted);
}

struct InputCase {
  std::string searchString;
  std::string fileSpec;
  std::string message;
  std::string focus;
};

// Gives "NoSearchStringNoFileSpec", "NoSearchString" or "NoFileSpec" for the rows below. A row
// with both fields filled would get an empty name, which GoogleTest rejects.
std::string RowName(const InputCase& row) {
  return std::string(row.searchString.empty() ? "NoSearchString" : "") +
         (row.fileSpec.empty() ? "NoFileSpec" : "");
}
void PrintTo(const InputCase& row, std::ostream* os) {
  *os << RowName(row);
}

class InputChecks : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputChecks, StopBeforeAnythingChanges) {
  SearchFixture f;
  f.tree.File("f.txt", "old\n");
  f.Search("old", "f.txt");
  // Drops the first search's events, so that the checks below see only those of the refused one.
  f.dialog.events.clear();
  const Lines before = f.dialog.lines;
  EXPECT_EQ(f.Search(GetParam().searchString, GetParam().fileSpec),
            SearchOutcome::kStoppedAtInputCheck);
  EXPECT_EQ(f.dialog.messages, Lines{GetParam().message});
  EXPECT_EQ(f.dialog.events.back(), GetParam().focus);
  // rfind with position 0 returns 0 only for a prefix, so this shows that the pointer was never
  // touched.
  for (const std::string& event : f.dialog.events)
    EXPECT_NE(event.rfind("pointer", 0), 0u);
  EXPECT_EQ(f.dialog.lines, before);
  EXPECT_EQ(f.dialog.status, "### Search Completed ###");
  EXPECT_NE(FindFileEntry(f.dialog.fileIndex, 0), nullptr);  // old lines still open files
}

// With both fields empty, the search string is the one reported and focused.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputChecks,
    ::testing::Values(InputCase{"", "", std::string(kSearchStringRequired), "focus:101"},
                      InputCase{"", "f.txt", std::string(kSearchStringRequired), "focus:101"},
                      InputCase{"x", "", std::string(kFileSpecRequired), "focus:102"}),
    [](const auto& info) { return RowName(info.param); });

TEST(RunSearch, AnInvalidSearchStringStillReadsEveryFile) {
  SearchFixture f;
  f.tree.File("a.txt", "*\n");
  f.tree.File("b.txt", "*\n");
  EXPECT_EQ(f.Search("**", "*.txt"), SearchOutcome::kCompleted);
  EXPECT_EQ(f.dialog.messages, Lines{std::string(kInvalidSearchString)});
  EXPECT_EQ(f.FilesRead().size(), 2u);
  // The files hold a literal "*", yet the invalid pattern matches neither; it is reported once,
  // not once per file.
  EXPECT_EQ(f.dialog.lines, Lines{kNoMatches});
  EXPECT_EQ(f.dialog.status, "### Search Completed ###");
  EXPECT_EQ(f.dialog.pointer, Pointer::kArrow);
  EXPECT_TRUE(f.state->pattern.segments.empty());
  // The same string with Absolute Search String is a search for asterisks.
  f.dialog.messages.clear();
  // File names only gives one line per file, so two lines mean that both files matched.
  f.Search("*", "*.txt", {IDC_ABSOLUTE, IDC_FILE_NAMES_ONLY});
  EXPECT_TRUE(f.dialog.messages.empty());
  EXPECT_EQ(f.dialog.lines.size(), 2u);
}

struct OutcomeCase {
  const char* name;
  std::string searchString;
  std::string fileSpec;
  std::vector<int> options;
  Lines lines;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcomes, EndWithTheListAsExpected) {
  SearchFixture f;
  f.tree.File("f.txt", "a b\nab\n");
  f.Search(GetParam().searchString, GetParam().fileSpec, GetParam().options);
  EXPECT_EQ(f.dialog.lines, GetParam().lines);
  EXPECT_EQ(f.dialog.status, "### Search Completed ###");
}

// In the last three rows "a" does occur in f.txt, so the no-matches line shows that the file was
// not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, Outcomes,
    ::testing::Values(
        OutcomeCase{"BlanksAreSearchedFor", " ", "f.txt", {}, {"*** File: ./f.txt", "a b"}},
        OutcomeCase{"NothingMatches", "zzz", "f.txt", {}, {kNoMatches}},
        OutcomeCase{
            "NothingMatchesWithFileNamesOnly", "zzz", "f.txt", {IDC_FILE_NAMES_ONLY}, {kNoMatches}},
        OutcomeCase{"NoSuchDirectory", "a", "nowhere/*.txt", {}, {kNoMatches}},
        OutcomeCase{"EmptyNamePattern", "a", "./", {IDC_SUBDIRECTORIES}, {kNoMatches}},
        OutcomeCase{"DriveStem", "a", "C:*.txt", {}, {kNoMatches}}));

TEST(RunSearch, ANewSearchReleasesTheOldIndexAndStartsAnEmptyList) {
  SearchFixture f;
  f.tree.File("a.txt", "x\n");
  f.tree.File("b.txt", "y\n");
  f.Search("x", "a.txt");
  ASSERT_EQ(f.dialog.fileIndex.entries.size(), 1u);
  f.Search("y", "b.txt");
  EXPECT_EQ(f.dialog.lines, (Lines{"*** File: ./b.txt", "y"}));
  // Had the first search's entry been kept, there would be two.
  ASSERT_EQ(f.dialog.fileIndex.entries.size(), 1u);
  EXPECT_EQ(f.dialog.fileIndex.entries[0].path, "./b.txt");
}

TEST(RunSearch, OnlyThe127FirstBytesOfAFieldCount) {
  SearchFixture f;
  f.tree.File("f.txt", std::string(127, 'a') + "\n");
  f.dialog.searchString = std::string(127, 'a') + "b";  // the 128th byte is dropped
  f.dialog.fileSpec = "f.txt";
  SearchCommand(*f.state, f.dialog);
  // The header and the matched line. Had the "b" counted, only the no-matches line would be
  // listed.
  EXPECT_EQ(f.dialog.lines.size(), 2u);
}

TEST(RunSearch, AnyNonZeroCheckStateTicksTheOption) {
  SearchFixture f;
  f.tree.File("f.txt", "Ab\n");
  f.dialog.searchString = "ab";
  f.dialog.fileSpec = "f.txt";
  f.dialog.Tick(IDC_CASE_SENSITIVE, 2);  // an indeterminate box counts as ticked
  SearchCommand(*f.state, f.dialog);
  // The box state 2 is stored as 1, and "ab" then misses "Ab".
  EXPECT_EQ(f.state->options.caseSensitive, 1);
  EXPECT_EQ(f.dialog.lines, Lines{kNoMatches});
}

}  // namespace
}  // namespace tessik
