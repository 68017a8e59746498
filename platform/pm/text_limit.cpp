#include "platform/pm/text_limit.h"

#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QValidator>
#include <algorithm>

#include "platform/pm/pm.h"

namespace pm {
namespace {

// A new entry field holds 32 bytes until the program sets another limit.
constexpr int kDefaultTextLimit = 32;

qsizetype Utf8Bytes(QStringView text) {
  return text.toUtf8().size();
}

// The length of the longest start of `text` that takes at most `bytes` bytes in UTF-8 and
// ends between two characters as the user sees them, so that no letter loses its accent
// and no pair of surrogates is split.
qsizetype FittingPrefix(QStringView text, qsizetype bytes) {
  // No character takes more than three bytes per UTF-16 unit.
  if (text.size() * 3 <= bytes)
    return text.size();
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
  qsizetype fitting = 0;
  qsizetype used = 0;
  for (qsizetype end = characters.toNextBoundary(); end > fitting;
       end = characters.toNextBoundary()) {
    used += Utf8Bytes(text.mid(fitting, end - fitting));
    if (used > bytes)
      break;
    fitting = end;
  }
  return fitting;
}

// Keeps an entry field's text within its limit in bytes of UTF-8. Typing that would pass
// the limit is refused with a beep; what is put in at once (a paste, a word from an input
// method) keeps as much of itself as fits, in whole characters, and beeps for the rest,
// or is refused whole when not one character fits. A refused change leaves the text and
// its undo history as they were.
class ByteLimit final : public QValidator {
 public:
  ByteLimit(int bytes, QLineEdit* field) : QValidator(field), bytes_(bytes), held_(field->text()) {
    // The toolkit undoes a change the limit refuses, and says so.
    QObject::connect(field, &QLineEdit::inputRejected, field,
                     [] { WinAlarm(HWND_DESKTOP, WA_ERROR); });
  }

  int Bytes() const { return bytes_; }
  void SetBytes(int bytes) { bytes_ = std::max(0, bytes); }

  State validate(QString& input, int& position) const override {
    if (input.size() * 3 <= bytes_ || Utf8Bytes(input) <= bytes_) {
      held_ = input;
      return Acceptable;
    }
    // What was put in is what lies between the parts that the text had before at its
    // start and at its end; the cursor stands at the end of what was put in.
    const qsizetype cursor = std::clamp<qsizetype>(position, 0, input.size());
    qsizetype tail = input.size() - cursor;
    if (tail > held_.size() || QStringView(input).right(tail) != QStringView(held_).right(tail))
      tail = 0;
    const qsizetype headRoom = std::min(held_.size(), input.size()) - tail;
    qsizetype head = 0;
    while (head < headRoom && input[head] == held_[head])
      ++head;
    const qsizetype room = bytes_ - Utf8Bytes(QStringView(input).left(head)) -
                           Utf8Bytes(QStringView(input).right(tail));
    if (room < 0)
      return Invalid;
    const QStringView added = QStringView(input).mid(head, input.size() - tail - head);
    const qsizetype kept = FittingPrefix(added, room);
    if (kept == 0)
      return Invalid;
    input = input.left(head) + added.left(kept).toString() + input.right(tail);
    position = static_cast<int>(head + kept);
    held_ = input;
    WinAlarm(HWND_DESKTOP, WA_ERROR);  // the rest did not fit
    return Acceptable;
  }

 private:
  int bytes_;
  // The text as it was after the last change within the limit.
  mutable QString held_;
};

ByteLimit* LimitOf(const QWidget& field) {
  return field.findChild<ByteLimit*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

void LimitNewField(QLineEdit& field) {
  field.setValidator(new ByteLimit(kDefaultTextLimit, &field));
}

void SetTextLimit(QWidget& field, int bytes) {
  if (ByteLimit* limit = LimitOf(field)) {
    limit->SetBytes(bytes);
    auto& edit = static_cast<QLineEdit&>(field);
    if (const QString kept = WithinTextLimit(field, edit.text()); kept != edit.text())
      edit.setText(kept);
  }
}

int TextLimit(const QWidget& field) {
  const ByteLimit* limit = LimitOf(field);
  return limit == nullptr ? kDefaultTextLimit : limit->Bytes();
}

QString WithinTextLimit(const QWidget& field, const QString& text) {
  return text.left(FittingPrefix(text, TextLimit(field)));
}

}  // namespace pm
