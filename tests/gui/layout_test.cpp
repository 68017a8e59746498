// The main dialog's layout in every style and at every scale, how it grows, and its keys.
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>
#include <set>

#include "tests/gui/dialog_fixture.h"

namespace tessik::testing {
namespace {

// The controls of the dialog, as the user sees them.
std::vector<QWidget*> Controls(QWidget* frame) {
  std::vector<QWidget*> controls;
  for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() && child->isVisible())
      controls.push_back(child);
  }
  return controls;
}

std::string Name(const QWidget* control) {
  return control->accessibleName().toStdString() + " (" + control->metaObject()->className() + ")";
}

// How much of the row `y` across `place` is drawn in the colour `ink`.
double InkedShare(const QImage& image, const QRect& place, int y, QRgb ink) {
  int inked = 0;
  for (int x = place.left(); x <= place.right(); ++x)
    inked += image.pixel(x, y) == ink ? 1 : 0;
  return static_cast<double>(inked) / place.width();
}

struct Look {
  const char* style;
  const char* scale;
};

void PrintTo(const Look& look, std::ostream* out) {
  *out << look.style << " at " << look.scale << "x";
}

class EveryLook : public DialogTest, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    setenv("QT_STYLE_OVERRIDE", GetParam().style, 1);
    setenv("QT_SCALE_FACTOR", GetParam().scale, 1);
    DialogTest::SetUp();
  }
  void TearDown() override {
    DialogTest::TearDown();
    unsetenv("QT_STYLE_OVERRIDE");
    unsetenv("QT_SCALE_FACTOR");
  }
};

// Every control has a rectangle of its own inside the window (a group box holds the
// controls inside it), large enough for what the style draws it with; the window lies in the
// screen's available area; and the list's focus ring stays inside the list, off the label
// above it.
TEST_P(EveryLook, EachControlHasARectangleOfItsOwn) {
  if (!QStyleFactory::keys().contains(GetParam().style, Qt::CaseInsensitive))
    GTEST_SKIP() << "the style " << GetParam().style
                 << " is not installed (Adwaita: Debian's adwaita-qt6)";
  if (QApplication::style()->name().compare(GetParam().style, Qt::CaseInsensitive) != 0)
    GTEST_SKIP() << "the toolkit keeps the style of the first application a process makes: "
                    "run this test in a process of its own (as ctest does)";
  ASSERT_EQ(Frame()->devicePixelRatio(), std::atof(GetParam().scale));
  const std::vector<QWidget*> controls = Controls(Frame());
  ASSERT_EQ(controls.size(), 17u);
  for (const QWidget* one : controls) {
    const QRect place = one->geometry();
    EXPECT_TRUE(Frame()->rect().contains(place))
        << Name(one) << " at " << place.x() << "," << place.y() << " " << place.width() << "x"
        << place.height() << " in " << Frame()->width() << "x" << Frame()->height();
    for (const QWidget* other : controls) {
      if (other == one || !place.intersects(other->geometry()))
        continue;
      const bool heldByGroup =
          qobject_cast<const QGroupBox*>(other) != nullptr && other->geometry().contains(place);
      const bool holdsAsGroup =
          qobject_cast<const QGroupBox*>(one) != nullptr && place.contains(other->geometry());
      EXPECT_TRUE(heldByGroup || holdsAsGroup) << Name(one) << " over " << Name(other);
    }
    if (qobject_cast<const QCheckBox*>(one) != nullptr) {
      EXPECT_GE(place.height(), one->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, one))
          << Name(one);
    }
    if (qobject_cast<const QCheckBox*>(one) != nullptr || qobject_cast<const QLabel*>(one)) {
      EXPECT_GE(place.width(), one->sizeHint().width()) << Name(one);
      EXPECT_GE(place.height(), one->fontMetrics().height()) << Name(one);
    }
  }

  // The window opens in the screen's available area; the offscreen screen is 400 x 300 at
  // twice the scale, too narrow for it, and too low unless the list gives up room.
  const QRect available = Frame()->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(Frame()->frameGeometry().topLeft()));
  EXPECT_LE(Frame()->frameGeometry().bottom(), available.bottom())
      << Frame()->frameGeometry().height() << " high in " << available.height();

  QWidget* list = List();
  list->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  const QImage image = Frame()->grab().toImage();
  const qreal scale = image.devicePixelRatio();
  const QRect place = list->geometry();
  const QRect pixels(place.topLeft() * scale, place.size() * scale);
  const QRgb ink = list->palette().color(QPalette::Text).rgb();
  EXPECT_GT(InkedShare(image, pixels, pixels.top() + static_cast<int>(scale), ink), 0.2);
  EXPECT_LT(InkedShare(image, pixels, pixels.top() - static_cast<int>(2 * scale),
                       Frame()->palette().color(QPalette::WindowText).rgb()),
            0.05);
}

INSTANTIATE_TEST_SUITE_P(StylesAndScales, EveryLook,
                         ::testing::Values(Look{"Fusion", "1"}, Look{"Fusion", "2"},
                                           Look{"Windows", "1"}, Look{"Windows", "2"},
                                           Look{"Adwaita", "1"}, Look{"Adwaita", "2"},
                                           Look{"Adwaita-Dark", "1"}, Look{"Adwaita-Dark", "2"}),
                         [](const auto& info) {
                           std::string name =
                               std::string(info.param.style) + "At" + info.param.scale + "x";
                           std::erase(name, '-');
                           return name;
                         });

// Made larger, the window gives the list all the room it gains; the push buttons on its
// right move with its right and bottom edges, the rest keep their places.
TEST_F(DialogTest, TheListTakesTheRoomTheWindowGains) {
  struct Place {
    int id;
    bool withRight;
    bool withBottom;
  };
  const Place places[] = {{IDE_SEARCH_STRING, false, false},
                          {IDE_FILE_SPEC, false, false},
                          {IDC_CASE_SENSITIVE, false, false},
                          {IDC_LINE_NUMBERS, false, false},
                          {IDE_STATUS, false, false},
                          {IDB_SEARCH, true, true},
                          {IDB_CLEAR, true, true},
                          {IDB_QUIT, true, true}};
  std::map<int, QRect> before;
  for (const Place& place : places)
    before[place.id] = Control(place.id)->geometry();
  const QRect list = List()->geometry();
  const QSize opened = Frame()->size();

  for (const bool maximised : {false, true}) {
    if (maximised)
      Frame()->showMaximized();
    else
      Frame()->resize(opened + QSize(200, 150));
    QApplication::processEvents();
    const QSize gained = Frame()->size() - opened;
    ASSERT_GT(gained.width(), 0) << maximised;
    ASSERT_GT(gained.height(), 0) << maximised;
    EXPECT_EQ(List()->geometry(), list.adjusted(0, 0, gained.width(), gained.height()))
        << maximised;
    for (const Place& place : places) {
      EXPECT_EQ(Control(place.id)->geometry(),
                before[place.id].translated(place.withRight ? gained.width() : 0,
                                            place.withBottom ? gained.height() : 0))
          << "control " << place.id << (maximised ? " maximised" : " resized");
    }
  }
  Frame()->showNormal();
  Frame()->resize(opened);
  QApplication::processEvents();
  EXPECT_EQ(List()->geometry(), list);
  EXPECT_EQ(Control(IDB_QUIT)->geometry(), before[IDB_QUIT]);
}

// What Alt and a control's letter does to it.
enum class Does { kFocuses, kToggles, kPresses };

struct Mnemonic {
  Qt::Key key;
  int id;
  Does does;
};

void PrintTo(const Mnemonic& row, std::ostream* out) {
  *out << "control " << row.id;
}

class AltLetter : public DialogTest, public ::testing::WithParamInterface<Mnemonic> {};

TEST_P(AltLetter, ReachesItsControl) {
  const Mnemonic& row = GetParam();
  // From a control that is not the one reached.
  QWidget* start = Control(row.id == IDE_STATUS ? IDE_FILE_SPEC : IDB_QUIT);
  start->setFocus(Qt::TabFocusReason);
  Control<QLineEdit>(IDE_SEARCH_STRING)->setText("typed");
  std::string boxSeen;
  ModalAnswerer answer([&](QWidget* box) {
    boxSeen = BoxText(box);
    QTest::keyClick(box, Qt::Key_Return);
  });
  QTest::keyClick(QApplication::focusWidget(), row.key, Qt::AltModifier);
  switch (row.does) {
    case Does::kFocuses:
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Control(row.id); }));
      break;
    case Does::kToggles:
      // At once: a key typed right after (Enter, to search) finds the box as it shows.
      EXPECT_TRUE(Control<QCheckBox>(row.id)->isChecked());
      EXPECT_EQ(QApplication::focusWidget(), Control(row.id));
      break;
    case Does::kPresses:
      if (row.id == IDB_QUIT) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Dismissed(); }));
      } else if (row.id == IDB_CLEAR) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return Text(IDE_SEARCH_STRING).empty(); }));
      } else {
        // Search, with no file spec.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxSeen.empty(); }));
        EXPECT_EQ(boxSeen, "A File Spec Must Be Entered.");
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Controls, AltLetter,
                         ::testing::Values(Mnemonic{Qt::Key_T, IDE_SEARCH_STRING, Does::kFocuses},
                                           Mnemonic{Qt::Key_F, IDE_FILE_SPEC, Does::kFocuses},
                                           Mnemonic{Qt::Key_C, IDC_CASE_SENSITIVE, Does::kToggles},
                                           Mnemonic{Qt::Key_D, IDC_SUBDIRECTORIES, Does::kToggles},
                                           Mnemonic{Qt::Key_A, IDC_ABSOLUTE, Does::kToggles},
                                           Mnemonic{Qt::Key_N, IDC_FILE_NAMES_ONLY, Does::kToggles},
                                           Mnemonic{Qt::Key_L, IDC_LINE_NUMBERS, Does::kToggles},
                                           Mnemonic{Qt::Key_S, IDB_SEARCH, Does::kPresses},
                                           Mnemonic{Qt::Key_E, IDB_CLEAR, Does::kPresses},
                                           Mnemonic{Qt::Key_Q, IDB_QUIT, Does::kPresses}),
                         [](const auto& info) {
                           return "Control" + std::to_string(info.param.id);
                         });

// Each of the ten controls has a letter of its own, and its name for assistive tools and the
// text the program reads back are the template's, without and with the mark.
TEST_F(DialogTest, EveryControlHasADistinctMnemonic) {
  std::set<QKeySequence> keys;
  for (QWidget* control : Controls(Frame())) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->buddy() != nullptr)
      text = label->buddy() == List() ? QString() : label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
      text = button->text();
    if (text.isEmpty())
      continue;
    const QKeySequence key = QKeySequence::mnemonic(text);
    EXPECT_FALSE(key.isEmpty()) << text.toStdString();
    EXPECT_TRUE(keys.insert(key).second) << text.toStdString() << " shares its letter";
    EXPECT_FALSE(control->accessibleName().contains(u'&')) << text.toStdString();
  }
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(Control(IDB_CLEAR)->accessibleName().toStdString(), "Clear");
  char text[32];
  WinQueryDlgItemText(dialog_, IDB_CLEAR, sizeof text, text);
  EXPECT_STREQ(text, "Cl~ear");
}

}  // namespace
}  // namespace tessik::testing
