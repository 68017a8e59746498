// Differential checks of the engine against the models in fuzz/reference.h. Each takes one
// fuzz input (any bytes), decodes it as described below, runs the real code and the model,
// and returns an empty string when they agree, otherwise a description of the first
// difference. The libFuzzer targets under fuzz/ abort on a difference; the replay test
// under tests/ runs every file of fuzz/corpus/<target>/ through the same function.
#pragma once

#include <string>
#include <string_view>

namespace tessik::fuzz {

// Piece reader against fgets(256) over the text-mode translation of the file.
//   byte 0      the reader's buffer capacity (one of a table, from 256 bytes up)
//   bytes 1-3   a cycle of caps on what one read(2) returns (0: no cap)
//   byte 4      bit 0: every third read fails with EINTR; bit 1: the disk fails after
//               the number of bytes in bytes 5-6 (modulo the file's size + 1)
//   bytes 7-    the file
std::string CheckPieceReader(std::string_view input);

// CompilePattern + MatchLine against the model's compiler and segment walk.
//   byte 0      bit 0: Case Sensitive; bit 1: Absolute Search String; bit 2: the
//               allocation numbered byte 1 (from 0) fails
//   byte 1      see bit 2
//   then        the search string up to the first "\n" (cut at a NUL, at most 127 bytes),
//               then the lines to match, separated by "\n"; with bit 3 of byte 0, all of
//               that is expanded first from repeat units: each is a count byte c, a length
//               byte n and n bytes, which stand for those bytes c + 1 times
std::string CheckPattern(std::string_view input);

// A whole search of "*.txt" in a directory that lists a.txt, then b.txt, through a
// recording surface, against the model's compiler, pieces and matcher: the list, every
// dialog call in order, the file index and the search flags, and nothing left open.
//   byte 0      bit 0 Case Sensitive, 1 Absolute, 2 File Names Only, 3 Line Numbers;
//               bit 4, when the high half of byte 3 is 0xF: 99,990 + (byte 3 & 0xF)
//               empty lines go before a.txt, so that its pieces are numbered from around
//               the sixth digit on; bit 5: a.txt cannot be opened;
//               bit 6: no memory for the first file entry; bit 7: the list refuses
//               every line from the (byte 3 % 16)-th append on
//   byte 1      where the rest is cut between a.txt and b.txt (byte 1 / 255 of it)
//   byte 2      cap on what one read(2) returns (0: no cap)
//   byte 3      see bits 4 and 7; when its high half is 0xE, the rest is expanded first
//               from repeat units as in CheckPattern
//   then        the search string up to the first "\n", then the two files
std::string CheckScanFile(std::string_view input);

// SplitFileSpec on any bytes: no read outside its input, views into that input (or the
// constant "."), a directory that is never empty, and the parts the model gives.
std::string CheckSplitFileSpec(std::string_view input);

}  // namespace tessik::fuzz
