// What a screen reader is told without the focus moving: a notification that a control
// raises, spoken as soon as it appears. The notification is an accessible object of its
// own, one per control, that shows itself anew for every announcement; it has no widget
// and draws nothing.
#pragma once

#include <QString>

class QAccessibleInterface;
class QWidget;

namespace pm {

// Tells an assistive tool `text`, and `more` after it, as a notification of `source`;
// nothing for an empty text.
void Announce(QWidget& source, const QString& text, const QString& more);

// The notification `source` raised last, or nullptr before its first announcement.
QAccessibleInterface* LastAnnouncement(const QWidget& source);

}  // namespace pm
