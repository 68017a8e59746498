/*
 * Computes, by slow and direct means, the expected answers for text reading, pattern matching,
 * path splitting and line numbering. On the reading side, the bytes go through TextMode and its
 * result through FgetsPieces, whose pieces IsCompletePiece then judges. On the matching side,
 * Compile turns a search string into segments, which Match joins into runs and places in a line.
 * Match compares exact bytes, so a search that ignores case needs both the string and the line
 * passed through Fold first. No function keeps state between calls.
 */
#include "fuzz/reference.h"

#include <cstdio>

namespace tessik::reference {

std::string TextMode(std::string_view raw, bool fileEnds) {
  // The Ctrl-Z goes before the pairs are translated, and only one goes: a file ending in two keeps
  // the first.
  if (fileEnds && !raw.empty() && raw.back() == '\x1a')
    raw.remove_suffix(1);
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a CR directly before an LF is dropped, so CR CR LF becomes CR LF.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
      continue;  // the LF that follows stands for the pair
    text.push_back(raw[i]);
  }
  return text;
}

std::vector<std::string> FgetsPieces(std::string_view text) {
  std::vector<std::string> pieces;
  // fmemopen may refuse a size of zero, so an empty text is answered here.
  if (text.empty())
    return pieces;
  std::string bytes(text);
  std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
  if (stream == nullptr)
    return pieces;
  // fgets keeps one byte for its NUL, so 300 bytes without a newline come as pieces of 255 and 45.
  char buffer[256];
  long before = 0;
  // fgets says nothing of NUL bytes, so each piece is what the stream position moved over.
  while (std::fgets(buffer, sizeof buffer, stream) != nullptr) {
    const long after = std::ftell(stream);
    pieces.push_back(
        bytes.substr(static_cast<std::size_t>(before), static_cast<std::size_t>(after - before)));
    before = after;
  }
  std::fclose(stream);
  return pieces;
}

bool IsCompletePiece(std::string_view piece) {
  return piece.size() == 255 || (!piece.empty() && piece.back() == '\n');
}

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    // An explicit ASCII range keeps the locale out of it; bytes above 0x7F stay as they are.
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::vector<Segment> Compile(std::string_view text, bool absolute) {
  std::vector<Segment> segments;
  if (absolute) {
    segments.push_back({std::string(text), 0});
    return segments;
  }
  std::size_t at = 0;
  // Holds a '*' until the next segment takes it. Repeated stars count as one, a trailing star
  // leaves no trace, and "*" alone yields no segments.
  bool star = false;
  while (at < text.size()) {
    std::size_t run = 0;
    while (at + run < text.size() && text[at + run] != '*' && text[at + run] != '?')
      ++run;
    if (run > 0) {
      segments.push_back({std::string(text.substr(at, run)), 0, star});
      star = false;
      at += run;
    } else if (text[at] == '*') {
      star = true;
      ++at;
    } else {
      std::uint32_t count = 0;
      while (at < text.size() && text[at] == '?') {
        ++count;
        ++at;
      }
      segments.push_back({std::string(), count, star});
      star = false;
    }
  }
  return segments;
}

int AllocationsFor(const std::vector<Segment>& segments) {
  int allocations = 0;
  for (const Segment& segment : segments)
    allocations += segment.skipCount == 0 ? 2 : 1;
  return allocations;
}

namespace {

// A run as the bytes it needs, '\0' standing for any byte where `any` says so.
struct Run {
  std::string bytes;
  std::vector<bool> any;
};

bool FitsAt(std::string_view line, std::size_t start, const Run& run) {
  if (start + run.bytes.size() > line.size())
    return false;
  for (std::size_t k = 0; k < run.bytes.size(); ++k) {
    // The flag decides, not the byte, so a NUL in a literal must still match a NUL.
    if (!run.any[k] && line[start + k] != run.bytes[k])
      return false;
  }
  return true;
}

}  // namespace

bool Match(std::string_view line, const std::vector<Segment>& segments) {
  if (segments.empty())
    return false;
  std::vector<Run> runs;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // A segment with no star before it extends the current run: "a?b*c" gives the runs "a?b" and
    // "c".
    if (i == 0 || segments[i].afterStar)
      runs.emplace_back();
    Run& run = runs.back();
    if (segments[i].skipCount != 0) {
      run.bytes.append(segments[i].skipCount, '\0');
      run.any.insert(run.any.end(), segments[i].skipCount, true);
    } else {
      run.bytes += segments[i].literal;
      run.any.insert(run.any.end(), segments[i].literal.size(), false);
    }
  }
  // reachable[p]: the runs placed so far can end at p, every placement counted. A run may
  // begin at or after the end of the one before it; the first one, when the pattern begins
  // with '?', exactly at the line's start.
  std::vector<bool> reachable(line.size() + 1, false);
  reachable[0] = true;
  const bool tied = segments[0].skipCount != 0 && !segments[0].afterStar;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // A fresh set for each run makes every run count. For "b*b" in "abcb", the first run can end
    // at 2 or 4, and the second then fits at 3 and ends at 4.
    std::vector<bool> next(line.size() + 1, false);
    bool before = false;  // some placement ends at or before `start`
    for (std::size_t start = 0; start <= line.size(); ++start) {
      before = before || reachable[start];
      const bool may = tied && r == 0 ? reachable[start] : before;
      if (may && FitsAt(line, start, runs[r]))
        next[start + runs[r].bytes.size()] = true;
    }
    reachable = next;
  }
  for (const bool end : reachable) {
    if (end)
      return true;
  }
  return false;
}

std::pair<std::string, std::string> SplitFileSpec(std::string_view fileSpec) {
  // The specification must not be empty, or this subtraction wraps around.
  std::size_t cursor = fileSpec.size() - 1;
  auto isSeparator = [&](std::size_t at) { return fileSpec[at] == '/' || fileSpec[at] == ':'; };
  // A separator at the very end is itself the cut: "dir/" gives "dir" and an empty name.
  if (!isSeparator(cursor)) {
    while (cursor > 0) {
      --cursor;
      if (isSeparator(cursor))
        break;
    }
  }
  // Reached with no separator at all or with one only at the front, so ":x" gives "." and ":x".
  if (cursor == 0) {
    if (fileSpec[0] == '/')
      return {"/", std::string(fileSpec.substr(1))};
    return {".", std::string(fileSpec)};
  }
  const std::string after(fileSpec.substr(cursor + 1));
  if (fileSpec[cursor] == '/')
    return {std::string(fileSpec.substr(0, cursor)), after};
  return {std::string(fileSpec.substr(0, cursor + 1)), after};
}

std::string LineNumberPrefix(long number) {
  char text[32];
  // Five digits is a minimum width: 7 gives "00007 " and 123456 keeps all six digits.
  const int length = std::snprintf(text, sizeof text, "%05ld ", number);
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace tessik::reference
