// Byte-level helpers for text that is UTF-8 when it is valid, and Latin-1 otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessik {

// The length of the longest prefix of `text` of at most `maxBytes` bytes that does not cut
// a UTF-8 sequence in two. Bytes that are not valid UTF-8 count one by one.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Appends `text` to `out` as UTF-8 text: as it is when it is valid UTF-8, otherwise each
// byte read as Latin-1, as the dialog shows it.
void AppendAsUtf8(std::string& out, std::string_view text);

}  // namespace tessik
