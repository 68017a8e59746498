// The texts the program hands the layer are zero-terminated bytes; on screen they are
// QStrings. These turn the one into the other, as every kind of window shows its text.
#pragma once

#include <QString>
#include <string_view>

#include "platform/pm/pm.h"

namespace pm {

// Bytes in, a QString out: UTF-8 when valid, otherwise Latin-1.
QString TextFromBytes(std::string_view bytes);
// A control or menu text with its "~" mnemonic turned into Qt's "&" (and "&" kept literal).
QString MnemonicText(PCSZ text);
// The text without its mnemonic mark: a control's accessible name.
QString PlainText(PCSZ text);
// A label's text: with its mnemonic when it has one (the key of the control it labels),
// otherwise as it is, so that a "&" in it shows as itself.
QString LabelText(PCSZ text);
// A text shown with Qt's "&" mnemonic as the program wrote it: "~" for the mark, "&" for "&&".
QString TemplateMarks(const QString& shown);

}  // namespace pm
