#include "platform/pm/announcement.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace pm {
namespace {

// The property of a control that holds its notification's id among the accessible
// interfaces; the interface goes with the control.
constexpr char kAnnouncementProperty[] = "tessikAnnouncement";

// A notification: named by what it says, described by what follows it. A screen reader
// speaks the role, the name and the description when the notification shows.
class Notification final : public QAccessibleInterface {
 public:
  explicit Notification(QWidget* source) : source_(source) {}

  void Say(const QString& text, const QString& more) {
    text_ = text;
    more_ = more;
  }

  bool isValid() const override { return source_ != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return source_ == nullptr ? nullptr : source_->window()->windowHandle();
  }
  // The application's, as a desktop notification's: a screen reader then speaks the
  // notification alone, not the way to it from the window down.
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(qApp);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name:
        return text_;
      case QAccessible::Description:
        return more_;
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (source_ == nullptr)
      return {};
    return QRect(source_->mapToGlobal(QPoint(0, 0)), source_->size());
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.readOnly = true;
    return state;
  }

 private:
  QPointer<QWidget> source_;
  QString text_;
  QString more_;
};

Notification* Known(const QWidget& source) {
  const QVariant id = source.property(kAnnouncementProperty);
  if (!id.isValid())
    return nullptr;
  return static_cast<Notification*>(QAccessible::accessibleInterface(id.toUInt()));
}

}  // namespace

void Announce(QWidget& source, const QString& text, const QString& more) {
  if (text.isEmpty())
    return;
  Notification* notification = Known(source);
  if (notification == nullptr) {
    notification = new Notification(&source);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(notification);
    source.setProperty(kAnnouncementProperty, QVariant::fromValue(id));
    QObject::connect(&source, &QObject::destroyed,
                     [id] { QAccessible::deleteAccessibleInterface(id); });
  }
  notification->Say(text, more);
  // Without an assistive tool listening the event goes nowhere.
  QAccessibleEvent shown(notification, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

QAccessibleInterface* LastAnnouncement(const QWidget& source) {
  return Known(source);
}

}  // namespace pm
