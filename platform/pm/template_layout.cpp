#include "platform/pm/template_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/pm/pm.h"
#include "platform/pm/result_list.h"
#include "platform/pm/text_conversion.h"

namespace pm {
namespace {

// The desktop assumed when the toolkit knows no screen.
constexpr QRect kDesktopWithoutScreen(0, 0, 1024, 768);
// On a screen too small for the window, the list gives up room, down to this share of its
// template size across and up.
constexpr int kListShrinkDivisor = 2;

DialogUnits UnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return DialogUnits{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};
}

// A template rectangle (origin lower left, in dialog units) as a Qt rectangle in a parent
// `parentHeight` pixels high (origin upper left).
// The size of a frame's inside: the height its children's places count down from.
QSize SizeInPixels(const DLGTITEM& item, DialogUnits units) {
  return QSize(static_cast<int>(std::lround(item.cx * units.x)),
               static_cast<int>(std::lround(item.cy * units.y)));
}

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

// Moves a rectangle just enough to lie wholly in `area`; one larger than the area keeps
// its top-left corner in it, so that its title bar stays in reach.
QRect KeptOn(QRect rect, const QRect& area) {
  if (rect.right() > area.right())
    rect.moveRight(area.right());
  if (rect.bottom() > area.bottom())
    rect.moveBottom(area.bottom());
  if (rect.left() < area.left())
    rect.moveLeft(area.left());
  if (rect.top() < area.top())
    rect.moveTop(area.top());
  return rect;
}

// Whether two controls at these places share a pixel; a group box holds the controls that
// lie wholly inside it.
bool Overlap(const QWidget& one, const QRect& onePlace, const QWidget& other,
             const QRect& otherPlace) {
  if (!onePlace.intersects(otherPlace))
    return false;
  if (qobject_cast<const QGroupBox*>(&one) != nullptr && onePlace.contains(otherPlace))
    return false;
  return qobject_cast<const QGroupBox*>(&other) == nullptr || !otherPlace.contains(onePlace);
}

}  // namespace

// The room the window gains over its template's size goes to the result list: the controls
// to its right move with its right edge, those beside it on the right and those below it
// with its bottom edge; the rest keep their distance from the top-left corner.
class ListGrowth final : public QObject {
 public:
  ListGrowth(QWidget& frame, QWidget& list)
      : QObject(&frame),
        frame_(frame),
        list_(&list),
        size_(frame.size()),
        listPlace_(list.geometry()) {
    for (QWidget* control : frame.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (control == &list || control->isWindow())
        continue;
      const QRect place = control->geometry();
      const bool right = place.left() > listPlace_.right();
      const bool below = place.top() > listPlace_.bottom();
      pieces_.push_back(
          {control, place, right, below || (right && place.top() >= listPlace_.top())});
    }
    // Those that keep their places first, then those that move, top to bottom and left to
    // right: a moving control stops at one placed before it.
    std::stable_sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) {
      const bool aMoves = a.withRightEdge || a.withBottomEdge;
      const bool bMoves = b.withRightEdge || b.withBottomEdge;
      if (aMoves != bMoves)
        return !aMoves;
      return std::pair(a.place.top(), a.place.left()) < std::pair(b.place.top(), b.place.left());
    });
    frame.installEventFilter(this);
  }

  // The size nearest to `room` that the list may take the window down to, on a screen too
  // small for it: the list keeps a share of its size, and every control stays in the
  // window, none over another.
  QSize Fitting(const QSize& room) const {
    if (!Whole())
      return size_;
    const int needX = std::min(listPlace_.width() - listPlace_.width() / kListShrinkDivisor,
                               size_.width() - room.width());
    const int needY = std::min(listPlace_.height() - listPlace_.height() / kListShrinkDivisor,
                               size_.height() - room.height());
    int dx = 0;
    while (dx < needX && Fits(-(dx + 1), 0))
      ++dx;
    int dy = 0;
    while (dy < needY && Fits(-dx, -(dy + 1)))
      ++dy;
    return size_ - QSize(dx, dy);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &frame_ && event->type() == QEvent::Resize)
      Apply();
    return false;
  }

 private:
  struct Piece {
    QPointer<QWidget> control;
    QRect place;  // at the template's size
    bool withRightEdge;
    bool withBottomEdge;
  };

  // The places of the pieces, in their order, with the list's size changed by (dx, dy). A
  // control moving with an edge toward the top-left corner (the window smaller than its
  // template) goes no further than to the control before it.
  std::vector<QRect> Places(int dx, int dy) const {
    const QRect list = listPlace_.adjusted(0, 0, dx, dy);
    std::vector<QRect> places;
    places.reserve(pieces_.size());
    for (const Piece& piece : pieces_) {
      QRect place =
          piece.place.translated(piece.withRightEdge ? dx : 0, piece.withBottomEdge ? dy : 0);
      const auto over = [&] {
        if (Overlap(*piece.control, place, *list_, list))
          return true;
        for (std::size_t before = 0; before < places.size(); ++before) {
          if (Overlap(*piece.control, place, *pieces_[before].control, places[before]))
            return true;
        }
        return false;
      };
      while (over()) {
        const int backX = place.x() < piece.place.x() ? 1 : 0;
        const int backY = place.y() < piece.place.y() ? 1 : 0;
        if (backX == 0 && backY == 0)
          break;  // at its template place or beyond it, away from the corner
        place.translate(backX, backY);
      }
      places.push_back(place);
    }
    return places;
  }

  // Whether the window made smaller by (dx, dy) still holds every control, none over another.
  bool Fits(int dx, int dy) const {
    const QRect window(QPoint(0, 0), size_ + QSize(dx, dy));
    const std::vector<QRect> places = Places(dx, dy);
    for (std::size_t at = 0; at < places.size(); ++at) {
      if (!window.contains(places[at]) ||
          Overlap(*pieces_[at].control, places[at], *list_, listPlace_.adjusted(0, 0, dx, dy)))
        return false;
      for (std::size_t other = 0; other < at; ++other) {
        if (Overlap(*pieces_[at].control, places[at], *pieces_[other].control, places[other]))
          return false;
      }
    }
    return true;
  }

  // Whether every control is still there (the program may destroy one).
  bool Whole() const {
    return list_ != nullptr && std::none_of(pieces_.begin(), pieces_.end(), [](const Piece& piece) {
             return piece.control == nullptr;
           });
  }

  void Apply() {
    if (!Whole())
      return;
    const int dx = frame_.width() - size_.width();
    const int dy = frame_.height() - size_.height();
    list_->setGeometry(listPlace_.adjusted(0, 0, dx, dy));
    const std::vector<QRect> places = Places(dx, dy);
    for (std::size_t at = 0; at < places.size(); ++at)
      pieces_[at].control->setGeometry(places[at]);
  }

  QWidget& frame_;
  QPointer<QWidget> list_;
  QSize size_;
  QRect listPlace_;
  std::vector<Piece> pieces_;
};

namespace {

// Keeps the whole window in the screen's available area once it shows. The window manager
// puts its decoration around the window only after it is mapped, so the window is kept
// again whenever it moves or changes size until its decoration is known; from then on it
// goes where the user puts it.
class ScreenKeeper final : public QObject {
 public:
  ScreenKeeper(QWidget& frame, ListGrowth* growth)
      : QObject(&frame), frame_(frame), growth_(growth) {
    frame.installEventFilter(this);
    Keep();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window is moved once the toolkit has taken in the move or resize it reports:
    // moved while it does, the window would be put back.
    if (watched == &frame_ && !queued_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::Show)) {
      queued_ = true;
      QMetaObject::invokeMethod(
          this, [this] { Keep(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void Keep() {
    queued_ = false;
    const QScreen* screen = frame_.screen();
    if (screen == nullptr || (frame_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen |
                                                      Qt::WindowMinimized)) != 0)
      return;
    const QRect available = screen->availableGeometry();
    QRect whole = frame_.frameGeometry();
    const QSize decoration = whole.size() - frame_.size();
    const QSize room = available.size() - decoration;
    if (growth_ != nullptr && (frame_.width() > room.width() || frame_.height() > room.height())) {
      // A screen too small for the window: the list gives up room.
      const QSize size = frame_.size().boundedTo(growth_->Fitting(room));
      frame_.setMinimumSize(frame_.minimumSize().boundedTo(size));
      frame_.resize(size);
      whole.setSize(size + decoration);
    }
    const QRect kept = KeptOn(whole, available);
    if (kept != whole)
      frame_.move(frame_.pos() + (kept.topLeft() - whole.topLeft()));
    if (!decoration.isEmpty()) {
      frame_.removeEventFilter(this);
      deleteLater();
    }
  }

  QWidget& frame_;
  ListGrowth* growth_;
  bool queued_ = false;
};

}  // namespace

TemplateLayout::TemplateLayout(QWidget& frame, const DLGTITEM& frameItem)
    : frame_(frame),
      frameItem_(frameItem),
      screen_(QGuiApplication::primaryScreen()),
      units_(UnitsOf(frame.font())) {
  frame.resize(SizeInPixels(frameItem, units_));
}

void TemplateLayout::PlaceControl(const DLGTITEM& item, QWidget& control) {
  placed_.push_back({&item, &control});
  // Entry fields and the list have no text: they are named by the label before them.
  const QString name = PlainText(item.text);
  control.setAccessibleName(name.isEmpty() ? previousLabel_ : name);
  if (item.windowClass == WC_STATIC && !name.isEmpty())
    previousLabel_ = name.endsWith(u':') ? name.chopped(1) : name;
  // A text label right before a field or the list is its label for assistive tools too
  // (labelled-by and label-for), and its mnemonic moves the focus there.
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

DialogUnits TemplateLayout::FittingUnits() const {
  // The font's units, unless a check box's indicator is taller than the template makes
  // the box (in some styles), or a text is wider than its control: then the unit grows
  // until it fits, for the whole dialog, so that the template's proportions are kept. A
  // pixel more, for the rounding of the edges.
  DialogUnits units = UnitsOf(frame_.font());
  for (const Placed& placed : placed_) {
    const DLGTITEM& item = *placed.item;
    if (item.cx <= 0 || item.cy <= 0)
      continue;
    const QWidget& control = *placed.control;
    if (qobject_cast<const QCheckBox*>(&control) != nullptr) {
      const int indicator =
          control.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &control);
      units.y = std::max(units.y, (indicator + 1.0) / item.cy);
    }
    if (qobject_cast<const QCheckBox*>(&control) != nullptr ||
        (qobject_cast<const QLabel*>(&control) != nullptr && !PlainText(item.text).isEmpty()))
      units.x = std::max(units.x, (control.sizeHint().width() + 1.0) / item.cx);
  }
  return units;
}

void TemplateLayout::Arrange() {
  units_ = FittingUnits();
  frame_.resize(SizeInPixels(frameItem_, units_));
  const int height = frame_.height();
  std::vector<QRect> places;
  places.reserve(placed_.size());
  for (const Placed& placed : placed_)
    places.push_back(ToPixels(*placed.item, units_, height));

  const auto overlapsAnother = [&](std::size_t at, const QRect& place) {
    for (std::size_t other = 0; other < placed_.size(); ++other) {
      if (other != at &&
          Overlap(*placed_[at].control, place, *placed_[other].control, places[other]))
        return true;
    }
    return false;
  };
  for (std::size_t at = 0; at < placed_.size(); ++at) {
    const DLGTITEM& item = *placed_[at].item;
    if (item.windowClass != WC_ENTRYFIELD || (item.flStyle & ES_MARGIN) == 0)
      continue;
    // The margin is drawn around the field's rectangle, not inside it; where it would reach
    // another control it is made narrower.
    int margin = frame_.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
    while (margin > 0 && overlapsAnother(at, places[at].adjusted(-margin, -margin, margin, margin)))
      --margin;
    places[at].adjust(-margin, -margin, margin, margin);
  }
  for (std::size_t at = 0; at < placed_.size(); ++at) {
    if (qobject_cast<QLabel*>(placed_[at].control) == nullptr)
      continue;
    // A label that reaches into the control below it ("Search Results:" into the list's
    // frame) is moved up to end where that control begins, and then begins no higher than
    // where the control above it ends.
    for (std::size_t other = 0; other < placed_.size(); ++other) {
      if (other != at && places[other].top() > places[at].top() &&
          places[other].intersects(places[at]))
        places[at].moveBottom(places[other].top() - 1);
    }
    for (std::size_t other = 0; other < placed_.size(); ++other) {
      if (other != at && places[other].top() < places[at].top() &&
          Overlap(*placed_[at].control, places[at], *placed_[other].control, places[other]))
        places[at].setTop(places[other].bottom() + 1);
    }
  }
  QWidget* list = nullptr;
  for (std::size_t at = 0; at < placed_.size(); ++at) {
    placed_[at].control->setGeometry(places[at]);
    if (placed_[at].item->windowClass == WC_LISTBOX && list == nullptr)
      list = placed_[at].control;
  }
  if (list != nullptr)
    growth_ = new ListGrowth(frame_, *list);  // the frame owns it

  // Where the template puts the frame on the desktop (its y counts up from the bottom),
  // kept in the available area; the decoration is added once the window shows.
  const QRect desktop = screen_ == nullptr ? kDesktopWithoutScreen : screen_->geometry();
  const QRect place(
      ToPixels(frameItem_, units_, desktop.height()).translated(desktop.topLeft()).topLeft(),
      frame_.size());
  frame_.move(KeptOn(place, screen_ == nullptr ? desktop : screen_->availableGeometry()).topLeft());
}

void TemplateLayout::FitTitle() {
  if (frameItem_.hasControlData && (frameItem_.controlData & FCF_TITLEBAR) != 0) {
    const int wider = WidthForTitle(frame_.windowTitle()) - frame_.width();
    if (wider > 0) {
      // A dialog with a list gives the list the room; one without keeps its controls in the
      // middle, as the template has them.
      frame_.resize(frame_.width() + wider, frame_.height());
      if (growth_ == nullptr) {
        for (QWidget* control : frame_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
          control->move(control->x() + wider / 2, control->y());
      }
    }
  }
  frame_.setMinimumSize(frame_.size());
}

void TemplateLayout::KeepOnScreen() {
  new ScreenKeeper(frame_, growth_);  // the frame owns it
}

}  // namespace pm
