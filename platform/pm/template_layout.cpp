#include "platform/pm/template_layout.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <cmath>

#include "platform/pm/pm.h"
#include "platform/pm/text_conversion.h"

namespace pm {
namespace {

// The desktop assumed when the toolkit knows no screen.
constexpr QRect kDesktopWithoutScreen(0, 0, 1024, 768);

DialogUnits UnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return DialogUnits{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};
}

// A template rectangle (origin lower left, in dialog units) as a Qt rectangle in a parent
// `parentHeight` pixels high (origin upper left).
QRect ToPixels(const DLGTITEM& item, DialogUnits units, int parentHeight) {
  const int left = static_cast<int>(std::lround(item.x * units.x));
  const int right = static_cast<int>(std::lround((item.x + item.cx) * units.x));
  const int bottom = static_cast<int>(std::lround(item.y * units.y));
  const int top = static_cast<int>(std::lround((item.y + item.cy) * units.y));
  return QRect(left, parentHeight - top, right - left, top - bottom);
}

// The title bar, drawn by the window manager or, on Wayland, by the toolkit itself, centres
// the title over the whole width and cuts it off where its buttons begin. These are its
// measures on the common desktops: room for three buttons with their spacing and margin
// at either side (the title is centred, so the buttons' room counts twice), and a title
// font of at least 14 pixels, in bold.
constexpr int kTitleBarButtonsRoom = 3 * 18 + 3 * 5 + 8;
constexpr int kTitleFontPixels = 14;

// How wide a window must be for its whole title to show on its title bar.
int WidthForTitle(const QString& title) {
  if (title.trimmed().isEmpty())
    return 0;
  QFont font = QApplication::font();
  font.setBold(true);
  if (QFontInfo(font).pixelSize() < kTitleFontPixels)
    font.setPixelSize(kTitleFontPixels);
  return QFontMetrics(font).horizontalAdvance(title) + 2 * kTitleBarButtonsRoom;
}

// Moves a rectangle just enough to lie wholly on `screen` (when it fits at all).
QRect KeptOn(QRect rect, const QRect& screen) {
  if (rect.right() > screen.right())
    rect.moveRight(screen.right());
  if (rect.bottom() > screen.bottom())
    rect.moveBottom(screen.bottom());
  if (rect.left() < screen.left())
    rect.moveLeft(screen.left());
  if (rect.top() < screen.top())
    rect.moveTop(screen.top());
  return rect;
}

}  // namespace

TemplateLayout::TemplateLayout(QWidget& frame, const DLGTITEM& frameItem)
    : frame_(frame),
      frameItem_(frameItem),
      screen_(QGuiApplication::primaryScreen()),
      units_(UnitsOf(frame.font())) {
  const QRect desktop = screen_ == nullptr ? kDesktopWithoutScreen : screen_->geometry();
  outer_ = ToPixels(frameItem, units_, desktop.height());
  outer_.translate(desktop.topLeft());
  frame.resize(outer_.size());
  frame.move(KeptOn(outer_, screen_ == nullptr ? desktop : screen_->availableGeometry()).topLeft());
}

void TemplateLayout::PlaceControl(const DLGTITEM& item, QWidget& control) {
  QRect place = ToPixels(item, units_, outer_.height());
  if (item.windowClass == WC_ENTRYFIELD && (item.flStyle & ES_MARGIN) != 0) {
    // The margin is drawn around the field's rectangle, not inside it.
    const int margin = frame_.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
    place.adjust(-margin, -margin, margin, margin);
  }
  control.setGeometry(place);
  // Entry fields and the list have no text: they are named by the label before them.
  const QString name = PlainText(item.text);
  control.setAccessibleName(name.isEmpty() ? previousLabel_ : name);
  if (item.windowClass == WC_STATIC && !name.isEmpty())
    previousLabel_ = name.endsWith(u':') ? name.chopped(1) : name;
  // A text label right before a field or the list is its label for assistive tools too
  // (labelled-by and label-for).
  if ((item.windowClass == WC_ENTRYFIELD || item.windowClass == WC_LISTBOX) &&
      labelJustBefore_ != nullptr)
    labelJustBefore_->setBuddy(&control);
  labelJustBefore_ = qobject_cast<QLabel*>(&control);
  if ((item.flStyle & WS_TABSTOP) != 0) {
    control.setFocusPolicy(Qt::StrongFocus);
    if (previousTabStop_ != nullptr)
      QWidget::setTabOrder(previousTabStop_, &control);
    previousTabStop_ = &control;
    if (firstTabStop_ == nullptr)
      firstTabStop_ = &control;
  } else if (item.windowClass == WC_ENTRYFIELD || item.windowClass == WC_LISTBOX) {
    control.setFocusPolicy(Qt::ClickFocus);
  } else {
    control.setFocusPolicy(Qt::NoFocus);
  }
  control.setVisible((item.flStyle & WS_VISIBLE) != 0);
}

void TemplateLayout::RaiseLabels() {
  for (QLabel* label : frame_.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    label->raise();
}

void TemplateLayout::FitTitle() {
  // A window widened for its title keeps its controls in the middle, as the template has
  // them.
  if (frameItem_.hasControlData && (frameItem_.controlData & FCF_TITLEBAR) != 0) {
    const int wider = WidthForTitle(frame_.windowTitle()) - frame_.width();
    if (wider > 0) {
      frame_.resize(frame_.width() + wider, frame_.height());
      for (QWidget* control : frame_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->move(control->x() + wider / 2, control->y());
    }
  }
  frame_.setMinimumSize(frame_.size());
}

void TemplateLayout::KeepOnScreen() {
  if (screen_ == nullptr)
    return;
  const QRect available = screen_->availableGeometry();
  const QRect whole = frame_.frameGeometry();
  const QRect kept = KeptOn(whole, available);
  if (kept != whole)
    frame_.move(frame_.pos() + (kept.topLeft() - whole.topLeft()));
}

}  // namespace pm
