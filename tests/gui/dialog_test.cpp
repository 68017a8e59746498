// The main dialog and the About box, driven through their real widgets.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/allocation.h"
#include "platform/os.h"
#include "platform/pm/result_list.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/temp_tree.h"

namespace tessik::testing {
namespace {

QMenu* SystemMenuPullDown(HWND dialog) {
  const HWND bar = WinWindowFromID(dialog, FID_SYSMENU);
  const USHORT barItem =
      SHORT1FROMMR(WinSendMsg(bar, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), nullptr));
  MENUITEM item{};
  WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(barItem, FALSE), MPFROMP(&item));
  return qobject_cast<QMenu*>(pm::WidgetFromWindow(item.hwndSubMenu));
}

TEST_F(DialogTest, InitMainDialogSetsTitleMenuIconLimitsAndFocus) {
  EXPECT_EQ(Frame()->windowTitle().toStdString(), "  Tessik Text Search Utility");
  EXPECT_EQ(Frame()->accessibleName(), Frame()->windowTitle());

  QMenu* menu = SystemMenuPullDown(dialog_);
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 6);
  EXPECT_EQ(actions[0]->text().toStdString(), "&Restore");
  EXPECT_EQ(actions[3]->text().toStdString(), "&Close");
  EXPECT_TRUE(actions[4]->isSeparator());
  EXPECT_EQ(actions[5]->text().toStdString(), "A&bout...");

  EXPECT_FALSE(Frame()->windowIcon().isNull());
  EXPECT_NE(switchEntry, NULLHANDLE);
  EXPECT_EQ(Frame()->windowIconText().toStdString(), "Tessik");

  EXPECT_TRUE(Control<QLineEdit>(IDE_STATUS)->isReadOnly());

  EXPECT_EQ(QApplication::focusWidget(), Control(IDE_SEARCH_STRING));
}

// How text reaches an entry field.
enum class Entry { kTyped, kPasted, kSetByProgram };

struct FieldLimitCase {
  const char* name;
  int field;
  QString before;
  int cursor;  // where the cursor stands in `before`, -1 at its end, -2 all of it selected
  Entry entry;
  QString text;
  QString after;
  int beeps;
};

void PrintTo(const FieldLimitCase& row, std::ostream* out) {
  *out << row.name;
}

QString Repeated(const char* text, int times) {
  return QString::fromUtf8(text).repeated(times);
}

// Types each character of `text` as its own key, as a keyboard would send it (a character
// beyond the first plane in one event, with both its surrogates).
void Type(QWidget* field, const QString& text) {
  for (const char32_t character : text.toUcs4()) {
    const QString typed = QString::fromUcs4(&character, 1);
    QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, typed, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, typed, Qt::NoModifier);
  }
}

class FieldLimit : public DialogTest, public ::testing::WithParamInterface<FieldLimitCase> {};

// A field holds no more bytes of UTF-8 than a read of it copies, however the text comes in,
// and a read copies exactly what it shows.
TEST_P(FieldLimit, HoldsWhatTheReadTakesAndNoMore) {
  const FieldLimitCase& row = GetParam();
  auto* field = Control<QLineEdit>(row.field);
  field->setText(row.before);
  if (row.cursor == -2)
    field->selectAll();
  else
    field->setCursorPosition(row.cursor < 0 ? static_cast<int>(row.before.size()) : row.cursor);
  field->setFocus();
  Beeps beeps;
  {
    pm::ScopedCallTrace trace(&Beeps::Trace, &beeps);
    switch (row.entry) {
      case Entry::kTyped:
        Type(field, row.text);
        break;
      case Entry::kPasted:
        QGuiApplication::clipboard()->setText(row.text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        break;
      case Entry::kSetByProgram:
        WinSetDlgItemText(dialog_, row.field, row.text.toUtf8().constData());
        break;
    }
  }
  EXPECT_EQ(field->text().toStdString(), row.after.toStdString());
  EXPECT_EQ(beeps.count, row.beeps);
  char read[256];
  const ULONG length = WinQueryDlgItemText(dialog_, row.field, sizeof read, read);
  EXPECT_EQ(std::string(read, length), row.after.toStdString());
}

const QString kCyrillicFolder = QString(15, u'f') + Repeated("\xd0\xb4", 54);  // 123 bytes

INSTANTIATE_TEST_SUITE_P(
    Entries, FieldLimit,
    ::testing::Values(
        FieldLimitCase{"TypedAsciiStopsAt127", IDE_FILE_SPEC, "", -1, Entry::kTyped,
                       QString(123, u'a') + "*.txt", QString(123, u'a') + "*.tx", 1},
        FieldLimitCase{"TypedCyrillicStopsAtTheLastWholeLetter", IDE_SEARCH_STRING, "", -1,
                       Entry::kTyped, Repeated("\xd1\x8f", 64), Repeated("\xd1\x8f", 63), 1},
        FieldLimitCase{"TypedSpecUnderACyrillicFolder", IDE_FILE_SPEC, "", -1, Entry::kTyped,
                       kCyrillicFolder + "/*.txt", kCyrillicFolder + "/*.t", 2},
        FieldLimitCase{"TypedFourByteCharacters", IDE_SEARCH_STRING, "", -1, Entry::kTyped,
                       Repeated("\xf0\x9f\x98\x80", 32), Repeated("\xf0\x9f\x98\x80", 31), 1},
        FieldLimitCase{"PastedCyrillicKeepsWhatFits", IDE_SEARCH_STRING, "", -1, Entry::kPasted,
                       Repeated("\xd1\x8f", 70), Repeated("\xd1\x8f", 63), 1},
        FieldLimitCase{"PastedInTheMiddle", IDE_SEARCH_STRING, "ab", 1, Entry::kPasted,
                       QString(200, u'x'), "a" + QString(125, u'x') + "b", 1},
        FieldLimitCase{"PastedKeepsLettersWithTheirAccents", IDE_SEARCH_STRING, QString(120, u'x'),
                       -1, Entry::kPasted, Repeated("e\xcc\x81", 3),
                       QString(120, u'x') + Repeated("e\xcc\x81", 2), 1},
        FieldLimitCase{"PastedOverTheSelection", IDE_FILE_SPEC, QString(127, u'x'), -2,
                       Entry::kPasted, Repeated("\xd0\xb4", 80), Repeated("\xd0\xb4", 63), 1},
        FieldLimitCase{"PastedThatFitsWhole", IDE_SEARCH_STRING, "a", -1, Entry::kPasted,
                       QString::fromUtf8("\xd0\xb1\xd0\xb2"),
                       QString::fromUtf8("a\xd0\xb1\xd0\xb2"), 0},
        FieldLimitCase{"PastedWhereNothingFits", IDE_SEARCH_STRING, QString(126, u'x'), -1,
                       Entry::kPasted, QString::fromUtf8("\xd0\xb1"), QString(126, u'x'), 1},
        FieldLimitCase{"SetByTheProgram", IDE_FILE_SPEC, "", -1, Entry::kSetByProgram,
                       Repeated("\xd0\xb4", 70), Repeated("\xd0\xb4", 63), 0},
        FieldLimitCase{"StatusSetByTheProgram", IDE_STATUS, "", -1, Entry::kSetByProgram,
                       Repeated("\xd0\xb4", 130), Repeated("\xd0\xb4", 127), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, ARefusedPasteLeavesTheUndoHistory) {
  auto* field = Control<QLineEdit>(IDE_SEARCH_STRING);
  field->setText(QString(124, u'x'));
  field->setFocus();
  for (const char* pasted : {"abc", "y"}) {
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  }
  ASSERT_EQ(field->text(), QString(124, u'x') + "abc");
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(field->text(), QString(124, u'x'));
}

TEST_F(DialogTest, TabVisitsTheTabStopsInTemplateOrder) {
  const int expected[] = {
      IDE_FILE_SPEC,    IDC_CASE_SENSITIVE, IDC_SUBDIRECTORIES, IDC_ABSOLUTE, IDC_FILE_NAMES_ONLY,
      IDC_LINE_NUMBERS, IDB_SEARCH,         IDB_CLEAR,          IDB_QUIT,     IDE_SEARCH_STRING};
  for (int id : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control(id)) << "expected control " << id;
  }
}

TEST_F(DialogTest, ControlsLieWhereTheTemplatePutsThem) {
  // The list fills the lower left; the three push buttons stand on the right, top to bottom.
  const QRect list = List()->geometry();
  const QRect search = Control(IDB_SEARCH)->geometry();
  const QRect clear = Control(IDB_CLEAR)->geometry();
  const QRect quit = Control(IDB_QUIT)->geometry();
  EXPECT_LT(list.right(), search.left());
  EXPECT_LT(search.bottom(), clear.top());
  EXPECT_LT(clear.bottom(), quit.top());
  EXPECT_EQ(search.width(), quit.width());
  EXPECT_NEAR(search.height(), quit.height(), 1);  // edges are rounded to whole pixels
  EXPECT_LE(quit.bottom(), Frame()->height());
  // Check boxes, top to bottom: Case Sensitive, Absolute, Subdirectories, File Names, Numbers.
  EXPECT_LT(Control(IDC_CASE_SENSITIVE)->y(), Control(IDC_ABSOLUTE)->y());
  EXPECT_LT(Control(IDC_ABSOLUTE)->y(), Control(IDC_SUBDIRECTORIES)->y());
  EXPECT_LT(Control(IDC_SUBDIRECTORIES)->y(), Control(IDC_FILE_NAMES_ONLY)->y());
  EXPECT_LT(Control(IDC_FILE_NAMES_ONLY)->y(), Control(IDC_LINE_NUMBERS)->y());
  // Resizing lays nothing out anew.
  Frame()->resize(Frame()->width() * 2, Frame()->height() * 2);
  EXPECT_EQ(Control(IDB_QUIT)->geometry(), quit);
}

// A screen reader reads each field and the list with the label before it.
TEST_F(DialogTest, LabelsAreTiedToTheirFieldsForAssistiveTools) {
  const std::pair<int, const char*> labelled[] = {{IDE_SEARCH_STRING, "Search String:"},
                                                  {IDE_FILE_SPEC, "File Spec:"},
                                                  {IDL_RESULTS, "Search Results:"}};
  for (const auto& [id, text] : labelled) {
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Control(id));
    ASSERT_NE(field, nullptr);
    const auto labels = field->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1) << text;
    QAccessibleInterface* label = labels.front().first;
    EXPECT_EQ(label->text(QAccessible::Name).toStdString(), text);
    const auto fields = label->relations(QAccessible::Labelled);
    ASSERT_EQ(fields.size(), 1) << text;
    EXPECT_EQ(fields.front().first->object(), Control(id));
  }
}

// Made smaller than it opens, the dialog would cut off its controls.
TEST_F(DialogTest, TheDialogCannotBeMadeSmallerThanItOpens) {
  const QSize opened = Frame()->size();
  EXPECT_EQ(Frame()->minimumSize(), opened);
  Frame()->resize(350, 220);
  EXPECT_EQ(Frame()->size(), opened);
  for (QWidget* control : Frame()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(Frame()->rect().contains(control->geometry()))
        << control->accessibleName().toStdString();
}

// A title bar drawn by the toolkit (on Wayland) centres the title and cuts it off at its three
// buttons of 18 pixels, 5 apart and 8 from the edge; its font is 14 pixels high or more.
TEST_F(DialogTest, TheAboutBoxIsWideEnoughForItsWholeTitle) {
  QSize size;
  QSize minimum;
  int title = 0;
  int okCentre = 0;
  ModalAnswerer answer([&](QWidget* box) {
    size = box->size();
    minimum = box->minimumSize();
    QFont font = box->font();
    font.setBold(true);
    font.setPixelSize(std::max(14, QFontInfo(font).pixelSize()));
    title = QFontMetrics(font).horizontalAdvance(box->windowTitle());
    auto* ok = box->findChild<QPushButton*>();
    okCentre = ok->geometry().center().x();
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  WinSendMsg(dialog_, WM_COMMAND, MPFROMSHORT(IDM_ABOUT), nullptr);
  ASSERT_GT(title, 0);
  EXPECT_GE(size.width(), title + 2 * (3 * 18 + 3 * 5 + 8));
  EXPECT_EQ(minimum, size);
  // Its controls stay in the middle, where the template has them.
  EXPECT_NEAR(okCentre, size.width() / 2, size.width() / 20);
}

TEST_F(DialogTest, TheSearchResultsLabelIsNotCoveredByTheList) {
  QLabel* label = nullptr;
  for (QLabel* candidate : Frame()->findChildren<QLabel*>())
    label = candidate->text() == "Search Results:" ? candidate : label;
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->geometry().intersects(List()->geometry()));  // the template overlaps them
  const QObjectList stacking = Frame()->children();               // bottom to top
  EXPECT_GT(stacking.indexOf(label), stacking.indexOf(List()));
}

// How much of the line two pixels above a control is drawn in the text colour.
double RingedShare(QWidget* frame, QWidget* control) {
  const QImage image = frame->grab().toImage();
  const QRgb ink = frame->palette().color(QPalette::WindowText).rgb();
  const QRect place = control->geometry();
  int inked = 0;
  for (int x = place.left(); x <= place.right(); ++x)
    inked += image.pixel(x, place.top() - 2) == ink ? 1 : 0;
  return static_cast<double>(inked) / place.width();
}

// Every control the keyboard can reach shows that it has the focus, and the push button
// Enter would press just then wears the default emphasis (Enter itself is tested above).
TEST_F(DialogTest, TheFocusShowsAndTheDefaultEmphasisFollowsEnter) {
  struct Row {
    int focused;
    int emphasised;  // 0: none, as the list takes Enter itself
  };
  const Row rows[] = {{IDE_SEARCH_STRING, IDB_SEARCH},
                      {IDE_FILE_SPEC, IDB_SEARCH},
                      {IDC_LINE_NUMBERS, IDB_SEARCH},
                      {IDB_CLEAR, IDB_CLEAR},
                      {IDB_QUIT, IDB_QUIT},
                      {IDB_SEARCH, IDB_SEARCH},
                      {IDE_STATUS, IDB_SEARCH},
                      {IDL_RESULTS, 0}};
  for (const Row& row : rows) {
    QWidget* control = Control(row.focused);
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), control) << "control " << row.focused;
    EXPECT_GT(RingedShare(Frame(), control), 0.2)
        << "control " << row.focused << ": " << RingedShare(Frame(), control);
    for (int button : {IDB_SEARCH, IDB_CLEAR, IDB_QUIT}) {
      EXPECT_EQ(Control<QPushButton>(button)->isDefault(), button == row.emphasised)
          << "focus on " << row.focused << ", button " << button;
    }
  }
  // A control without the focus is not ringed.
  EXPECT_LT(RingedShare(Frame(), Control(IDB_CLEAR)), 0.05)
      << RingedShare(Frame(), Control(IDB_CLEAR));
}

// What each message does to the dialog: its result, and whether it ends the dialog.
struct DispatchCase {
  const char* name;
  ULONG message;
  USHORT low;   // command, or control id
  USHORT high;  // notification code of a WM_CONTROL
  LONG result;
  LONG dismissedWith;  // -1: the dialog stays open
  const char* box;     // the modal box it opens, answered with Escape
};

void PrintTo(const DispatchCase& row, std::ostream* out) {
  *out << row.name;
}

class MainDialogDispatch : public DialogTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(MainDialogDispatch, GivesItsResultAndEndsTheDialogOrNot) {
  const DispatchCase& row = GetParam();
  std::string boxSeen;
  ModalAnswerer answer([&](QWidget* box) {
    boxSeen = BoxText(box);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  const MRESULT result = WinSendMsg(dialog_, row.message, MPFROM2SHORT(row.low, row.high), nullptr);
  EXPECT_EQ(LONGFROMMR(result), row.result);
  EXPECT_EQ(boxSeen, row.box);
  if (row.dismissedWith < 0) {
    EXPECT_FALSE(Dismissed());
  } else {
    ASSERT_TRUE(Dismissed());
    EXPECT_EQ(DismissResult(), static_cast<ULONG>(row.dismissedWith));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MainDialogDispatch,
    ::testing::Values(DispatchCase{"Search", WM_COMMAND, IDB_SEARCH, 0, 0, -1,
                                   "A Search String Must Be Entered."},
                      DispatchCase{"Quit", WM_COMMAND, IDB_QUIT, 0, TRUE, TRUE, ""},
                      DispatchCase{"Clear", WM_COMMAND, IDB_CLEAR, 0, 0, -1, ""},
                      DispatchCase{"About", WM_COMMAND, IDM_ABOUT, 0, 0, -1, "TESSIK - About"},
                      DispatchCase{"Cancel", WM_COMMAND, DID_CANCEL, 0, 0, DID_CANCEL, ""},
                      DispatchCase{"OtherCommand", WM_COMMAND, 4711, 0, 0, 4711, ""},
                      DispatchCase{"ListEnter", WM_CONTROL, IDL_RESULTS, LN_ENTER, 0, -1, ""},
                      DispatchCase{"OtherNotification", WM_CONTROL, IDC_ABSOLUTE, 1, 0, -1, ""},
                      DispatchCase{"Close", WM_CLOSE, 0, 0, 0, DID_CANCEL, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, EscapeEndsTheDialogWithCancel) {
  QTest::keyClick(Control(IDE_FILE_SPEC), Qt::Key_Escape);
  ASSERT_TRUE(Dismissed());
  EXPECT_EQ(DismissResult(), DID_CANCEL);
}

TEST_F(DialogTest, CloseButtonEndsTheDialogWithCancel) {
  Frame()->close();
  ASSERT_TRUE(Dismissed());
  EXPECT_EQ(DismissResult(), DID_CANCEL);
}

class SearchDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    tree_->File("alpha.txt", "one needle\nno match\nNEEDLE two\n");
    tree_->File("beta.txt", "nothing here\n");
    tree_->File("sub dir/gamma.txt", "needle in a path with a blank\n");
    DialogTest::SetUp();
  }
  void TearDown() override {
    DialogTest::TearDown();
    tree_.reset();
  }

  std::unique_ptr<TempTree> tree_;
};

// What tessik-batch lists for the same search.
std::vector<std::string> BatchLines(const std::string& options, const std::string& searchString,
                                    const std::string& fileSpec) {
  const std::string command =
      std::string(TESSIK_BATCH) + " " + options + " -- '" + searchString + "' '" + fileSpec + "'";
  std::vector<std::string> lines;
  FILE* output = popen(command.c_str(), "r");
  char line[4096];
  while (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    lines.push_back(text);
  }
  if (output != nullptr)
    pclose(output);
  return lines;
}

TEST_F(SearchDialogTest, ASearchTypedIntoTheDialogListsWhatTessikBatchLists) {
  QTest::mouseClick(Control(IDC_SUBDIRECTORIES), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_LINE_NUMBERS), Qt::LeftButton);
  SearchFor("needle", "*.txt");

  EXPECT_EQ(Text(IDE_STATUS), "### Search Completed ###");
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines, BatchLines("-s -n", "needle", "*.txt"));
  EXPECT_EQ(lines.size(), 6u);                         // two groups with a separator between them
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the arrow is back
}

TEST_F(SearchDialogTest, AListOfManyMegabytesHoldsEveryLineAsTessikBatchListsIt) {
  // Lines of every length up to a piece's 255, so that some end exactly where the list's
  // storage runs out of room and the next begins afresh.
  std::string text;
  for (int line = 0; text.size() < 3'000'000; ++line)
    text += "needle" + std::string(static_cast<std::size_t>(line % 250), 'a' + line % 26) + "\n";
  tree_->File("many.log", text);
  SearchFor("needle", "*.log");
  WinSendDlgItemMsg(dialog_, IDL_RESULTS, LM_QUERYITEMCOUNT, nullptr, nullptr);  // commits
  const auto* model = dynamic_cast<const pm::ResultListModel*>(List()->model());
  ASSERT_NE(model, nullptr);
  std::vector<std::string> held;
  for (int row = 0; row < model->Count(); ++row)
    held.emplace_back(model->Line(row));
  EXPECT_EQ(held, BatchLines("", "needle", "*.log"));
  EXPECT_GT(held.size(), 20'000u);
}

TEST_F(SearchDialogTest, ALineTheHeapRefusesIsLeftOutAndTheSearchGoesOn) {
  struct Refuser {
    int lines = 0;
    static bool Gate(AllocationSite site, void* context) {
      // The first two lines go in, every later one is refused.
      return site != AllocationSite::kListLine || ++static_cast<Refuser*>(context)->lines <= 2;
    }
  } refuser;
  ScopedAllocationGate gate(&Refuser::Gate, &refuser);
  SearchFor("needle", "alpha.txt");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"*** File: ./alpha.txt", "one needle"}));
  EXPECT_EQ(Text(IDE_STATUS), "### Search Completed ###");
  ASSERT_EQ(resultFiles.entries.size(), 1u);
  EXPECT_EQ(resultFiles.entries[0].lastIndex, LIT_MEMERROR);
}

TEST_F(SearchDialogTest, TextsAreReadAsUtf8AndLinesShownAsUtf8OrLatin1) {
  // A field is read as at most 127 bytes, never cutting a character in two.
  Control<QLineEdit>(IDE_SEARCH_STRING)
      ->setText(QString(126, u'x') + QString::fromUtf8("\xc3\xa9"));
  char buffer[128];
  EXPECT_EQ(WinQueryDlgItemText(dialog_, IDE_SEARCH_STRING, sizeof buffer, buffer), 126u);

  tree_->File("latin1.txt", "needle caf\xe9\n");
  tree_->File("utf8.txt", "needle caf\xc3\xa9\n");
  SearchFor("needle caf", "*8.txt");
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[1], "needle caf\xc3\xa9");
  SearchFor("needle caf", "latin1.txt");
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[1], "needle caf\xc3\xa9");  // the same letter, read as Latin-1
}

// The toolkit puts the locale of the environment in force. In a UTF-8 one the dialog still
// picks the files that tessik-batch picks: a name pattern's "?" stands for one byte.
class Utf8LocaleDialogTest : public SearchDialogTest {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    SearchDialogTest::SetUp();
  }
  void TearDown() override {
    SearchDialogTest::TearDown();
    unsetenv("LC_ALL");
    setlocale(LC_ALL, "C");
  }
};

TEST_F(Utf8LocaleDialogTest, NamePatternsPickTheFilesTessikBatchPicks) {
  ASSERT_GT(MB_CUR_MAX, 1u) << "the toolkit did not take up the UTF-8 locale";
  tree_->File("a.txt", "needle a\n");
  tree_->File("\xc3\xbc.txt", "needle u\n");  // "ü.txt"
  SearchFor("needle", "?.txt");
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"*** File: ./a.txt", "needle a"}));
  EXPECT_EQ(lines, BatchLines("", "needle", "?.txt"));
}

TEST_F(SearchDialogTest, EnterInTheSearchStringFieldPressesSearch) {
  QTest::keyClicks(Control(IDE_FILE_SPEC), "*.txt");
  QTest::keyClicks(Control(IDE_SEARCH_STRING), "zzz");
  QTest::keyClick(Control(IDE_SEARCH_STRING), Qt::Key_Enter);
  EXPECT_EQ(Lines(), std::vector<std::string>{"***** No Matches Found *****"});
}

TEST_F(SearchDialogTest, ClearEmptiesFieldsAndListButKeepsTheOptions) {
  QTest::mouseClick(Control(IDC_CASE_SENSITIVE), Qt::LeftButton);
  SearchFor("needle", "*.txt");
  ASSERT_FALSE(Lines().empty());
  QTest::mouseClick(Control(IDB_CLEAR), Qt::LeftButton);

  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(resultFiles.entries.empty());
  EXPECT_EQ(Text(IDE_SEARCH_STRING), "");
  EXPECT_EQ(Text(IDE_FILE_SPEC), "");
  EXPECT_EQ(Text(IDE_STATUS), "");
  EXPECT_TRUE(Control<QCheckBox>(IDC_CASE_SENSITIVE)->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), Control(IDE_SEARCH_STRING));
}

TEST_F(SearchDialogTest, NoCommandStartsWhileASearchShowsAMessage) {
  // An invalid search string shows its message during the search, after the wait pointer.
  std::vector<std::string> seen;
  ModalAnswerer answer([&](QWidget* box) {
    seen.push_back(BoxText(box));
    // Commands that reach the dialog now are dropped, Quit and Escape among them.
    WinSendDlgItemMsg(dialog_, IDB_QUIT, BM_CLICK, nullptr, nullptr);
    WinSendMsg(dialog_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);
    WinSendMsg(dialog_, WM_COMMAND, MPFROMSHORT(IDB_CLEAR), nullptr);
    EXPECT_FALSE(Dismissed());
    QTest::keyClick(box, Qt::Key_Return);
  });
  SearchFor("*", "*.txt");
  EXPECT_EQ(seen, std::vector<std::string>{"Invalid Search String Specified."});
  EXPECT_FALSE(Dismissed());
  EXPECT_EQ(Text(IDE_SEARCH_STRING), "*");  // Clear did not run either
  EXPECT_EQ(Lines(), std::vector<std::string>{"***** No Matches Found *****"});

  // Once the search is over, Escape ends the dialog again.
  QTest::keyClick(Control(IDE_SEARCH_STRING), Qt::Key_Escape);
  EXPECT_TRUE(Dismissed());
}

// A start directory that cannot be listed is said in a message box, then the search ends as
// one that found nothing.
TEST_F(SearchDialogTest, AStartDirectoryThatCannotBeListedIsSaidInAMessageBox) {
  std::vector<std::string> seen;
  ModalAnswerer answer([&](QWidget* box) {
    seen.push_back(BoxText(box));
    QTest::keyClick(box, Qt::Key_Return);
  });
  SearchFor("needle", "nosuch/*.txt");
  EXPECT_EQ(seen, std::vector<std::string>{"Error Opening Directory\nnosuch"});
  EXPECT_EQ(Lines(), std::vector<std::string>{"***** No Matches Found *****"});
  EXPECT_EQ(Text(IDE_STATUS), "### Search Completed ###");
}

// A request to close the window that comes while a search runs ends the program at once
// with a normal run's exit code: whether it comes while a message box waits for OK (the
// window is blocked then) or while a file is read. The program is ended in a process of
// its own, started anew for the death test.
struct CloseDuringASearch : SearchDialogTest, ::testing::WithParamInterface<bool> {
  // Asks the frame to close at the first read of a file, as the window manager would.
  static inline QWidget* frame = nullptr;
  static ssize_t ReadAfterClosing(int fd, void* buffer, size_t count) {
    frame->close();
    return os::SystemCalls().read(fd, buffer, count);
  }
};

TEST_P(CloseDuringASearch, EndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the toolkit runs threads of its own
  const bool inMessageBox = GetParam();
  frame = Frame();
  os::Calls calls = os::SystemCalls();
  calls.read = ReadAfterClosing;
  std::unique_ptr<os::ScopedCalls> reading;
  std::unique_ptr<ModalAnswerer> answer;
  if (inMessageBox) {
    // The box is never answered: the close ends the program while it waits.
    answer = std::make_unique<ModalAnswerer>([this](QWidget*) { Frame()->close(); });
  } else {
    reading = std::make_unique<os::ScopedCalls>(calls);
  }
  EXPECT_EXIT(SearchFor(inMessageBox ? "*" : "needle", "*.txt"), ::testing::ExitedWithCode(1), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, CloseDuringASearch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InAMessageBox" : "InARead"; });

class AboutBox : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AboutBox, OpensFromTheSystemMenuAndClosesWithOkOrEscape) {
  const bool withOk = GetParam();
  std::vector<std::string> texts;
  ModalAnswerer answer([&](QWidget* box) {
    EXPECT_EQ(box->windowTitle().toStdString(), "TESSIK - About");
    for (const QLabel* label : box->findChildren<QLabel*>())
      texts.push_back(label->text().toStdString());
    auto* ok = box->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), ok);  // its only tab stop
    if (withOk)
      QTest::mouseClick(ok, Qt::LeftButton);
    else
      QTest::keyClick(ok, Qt::Key_Escape);
  });
  SystemMenuPullDown(dialog_)->actions().back()->trigger();

  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "TESSIK");
  EXPECT_EQ(texts[1], "String Search and Display Utility");
  EXPECT_EQ(texts[4], "Version 1.0     04/15/93");
  EXPECT_FALSE(Dismissed());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Closing, AboutBox, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ok" : "Escape"; });

}  // namespace
}  // namespace tessik::testing
