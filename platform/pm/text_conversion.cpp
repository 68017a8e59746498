#include "platform/pm/text_conversion.h"

#include <cstring>
#include <string>

#include "platform/utf8.h"

namespace pm {

QString TextFromBytes(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  // Latin-1 gives every byte a character, so invalid UTF-8 loses nothing.
  return tessik::IsValidUtf8(bytes) ? QString::fromUtf8(bytes.data(), size)
                                    : QString::fromLatin1(bytes.data(), size);
}

QString MnemonicText(PCSZ text) {
  std::string marked;
  bool mnemonicSet = false;
  for (const char* at = text; *at != '\0'; ++at) {
    // Only the first tilde becomes a mnemonic: "~Cut & ~paste" gives "&Cut && ~paste".
    if (*at == '~' && !mnemonicSet) {
      marked += '&';
      mnemonicSet = true;
    } else if (*at == '&') {
      marked += "&&";
    } else {
      marked += *at;
    }
  }
  return TextFromBytes(marked);
}

QString PlainText(PCSZ text) {
  std::string plain(text);
  std::erase(plain, '~');
  return TextFromBytes(plain);
}

QString LabelText(PCSZ text) {
  return std::strchr(text, '~') != nullptr ? MnemonicText(text) : PlainText(text);
}

QString TemplateMarks(const QString& shown) {
  QString out;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i] == u'&' && i + 1 < shown.size()) {
      ++i;
      out += shown[i] == u'&' ? QChar(u'&') : QChar(u'~');
      if (shown[i] != u'&')
        out += shown[i];
    } else {
      out += shown[i];
    }
  }
  return out;
}

}  // namespace pm
