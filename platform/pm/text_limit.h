// An entry field's text limit counts bytes of UTF-8, the bytes a read of the field copies,
// so that a field never holds more than the program reads from it (EM_SETTEXTLIMIT).
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace pm {

// Gives a new field the limit every field has until the program sets another.
void LimitNewField(QLineEdit& field);

void SetTextLimit(QWidget& field, int bytes);
int TextLimit(const QWidget& field);
// `text` cut, between two whole characters, to what the field's limit holds: how a text the
// program sets goes into a field.
QString WithinTextLimit(const QWidget& field, const QString& text);

}  // namespace pm
