/*
 * Builds the header and result lines as bytes without a terminator, so the returned length alone
 * marks their end. Header and ResultLine both write from the start of line_, so a call to either
 * overwrites the text the other returned.
 */
#include "search/group_format.h"

#include <cassert>
#include <charconv>
#include <cstring>

namespace tessik {

std::size_t FormatLineNumber(long number, char* out) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  assert(error == std::errc());
  const std::size_t count = static_cast<std::size_t>(end - digits);
  std::size_t at = 0;
  if (number < 0) {  // "%05ld" pads after the sign
    out[at++] = '-';
    // count includes the sign here, so the digits number count - 1: -42 has count 3, gets two
    // zeros and becomes "-0042 ".
    for (std::size_t i = count - 1; i < 4; ++i)
      out[at++] = '0';
    std::memcpy(out + at, digits + 1, count - 1);
    at += count - 1;
  } else {
    // 42 gets three zeros; five or more digits get none and are written whole.
    for (std::size_t i = count; i < 5; ++i)
      out[at++] = '0';
    std::memcpy(out + at, digits, count);
    at += count;
  }
  out[at++] = ' ';
  return at;
}

std::string_view GroupFormatter::Header() {
  assert(kHeaderPrefix.size() + path_.size() <= sizeof line_);
  std::memcpy(line_, kHeaderPrefix.data(), kHeaderPrefix.size());
  std::memcpy(line_ + kHeaderPrefix.size(), path_.data(), path_.size());
  return std::string_view(line_, kHeaderPrefix.size() + path_.size());
}

std::string_view GroupFormatter::ResultLine(long number, std::string_view text) {
  assert(text.size() <= kMaxPieceChars + 1);
  std::size_t length = 0;
  // Without numbers length stays 0 and the text starts the line.
  if (options_.displayLineNumbers != 0)
    length = FormatLineNumber(number, line_);
  std::memcpy(line_ + length, text.data(), text.size());
  return std::string_view(line_, length + text.size());
}

}  // namespace tessik
