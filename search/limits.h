// The fixed sizes of a search's texts.
#pragma once

#include <climits>
#include <cstddef>

namespace tessik {

// An entry field is read into 128 bytes: at most 127 bytes of text and a terminator.
inline constexpr std::size_t kInputBufferSize = 128;
inline constexpr std::size_t kMaxInputBytes = kInputBufferSize - 1;

// A file is read in pieces of at most 255 characters, as a 256-byte line buffer holds them.
inline constexpr std::size_t kPieceBufferSize = 256;
inline constexpr std::size_t kMaxPieceChars = kPieceBufferSize - 1;

// The longest path the host allows, without its terminator.
inline constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

// The file-name part of a file specification.
inline constexpr std::size_t kNamePatternSize = 256;

}  // namespace tessik
