#include "platform/utf8.h"

namespace tessik {
namespace {

// The length of the sequence that a lead byte starts, or 0 for a byte that starts none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes)
    return text.size();
  // Find the start of the sequence that the cut falls into, at most three bytes back.
  std::size_t start = maxBytes;
  while (start > 0 && maxBytes - start < 3 && IsContinuation(text[start]))
    --start;
  if (start == maxBytes)
    return maxBytes;  // the cut falls between two sequences
  const std::size_t length = SequenceLength(static_cast<unsigned char>(text[start]));
  if (length == 0 || start + length > text.size())
    return maxBytes;  // not UTF-8 here
  for (std::size_t i = start + 1; i < start + length; ++i) {
    if (!IsContinuation(text[i]))
      return maxBytes;
  }
  return start + length > maxBytes ? start : maxBytes;
}

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = SequenceLength(lead);
    if (length == 0 || i + length > size)
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!IsContinuation(bytes[i + k]))
        return false;
    }
    const unsigned char second = bytes[i + 1];
    if (lead == 0xE0 && second < 0xA0)
      return false;  // overlong
    if (lead == 0xED && second > 0x9F)
      return false;  // surrogate
    if (lead == 0xF0 && second < 0x90)
      return false;  // overlong
    if (lead == 0xF4 && second > 0x8F)
      return false;  // past U+10FFFF
    i += length;
  }
  return true;
}

void AppendAsUtf8(std::string& out, std::string_view text) {
  if (IsValidUtf8(text)) {
    out += text;
    return;
  }
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      out += byte;
    } else {
      out += static_cast<char>(0xC0 | (value >> 6));
      out += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
}

}  // namespace tessik
