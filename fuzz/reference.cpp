#include "fuzz/reference.h"

#include <cstdio>

namespace tessik::reference {

std::string TextMode(std::string_view raw, bool fileEnds) {
  if (fileEnds && !raw.empty() && raw.back() == '\x1a')
    raw.remove_suffix(1);
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
      continue;  // the LF that follows stands for the pair
    text.push_back(raw[i]);
  }
  return text;
}

std::vector<std::string> FgetsPieces(std::string_view text) {
  std::vector<std::string> pieces;
  if (text.empty())
    return pieces;
  std::string bytes(text);
  std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
  if (stream == nullptr)
    return pieces;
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
  while (at < text.size()) {
    std::size_t run = 0;
    while (at + run < text.size() && text[at + run] != '*' && text[at + run] != '?')
      ++run;
    if (run > 0) {
      segments.push_back({std::string(text.substr(at, run)), 0});
      at += run;
    } else if (text[at] == '*') {
      ++at;
    } else {
      std::uint32_t count = 0;
      while (at < text.size() && text[at] == '?') {
        ++count;
        ++at;
      }
      segments.push_back({std::string(), count});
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

// The leftmost start at or after `from` where `literal` stands in `line`, or -1.
long FirstOccurrence(std::string_view line, std::string_view literal, std::size_t from) {
  for (std::size_t start = from; start + literal.size() <= line.size(); ++start) {
    bool same = true;
    for (std::size_t k = 0; k < literal.size() && same; ++k)
      same = line[start + k] == literal[k];
    if (same)
      return static_cast<long>(start);
  }
  return -1;
}

}  // namespace

// Each literal is taken at its first occurrence from where the text before it ended. A run
// of `?` takes that many characters, whatever they are, and the literal after it must then
// stand exactly where they end; runs with only `*` between them add up, since `*` stands
// between two literal parts. What runs trail the last literal needs that many characters
// left.
bool Match(std::string_view line, const std::vector<Segment>& segments) {
  if (segments.empty())
    return false;
  std::size_t end = 0;      // where the text matched so far ends
  std::size_t pending = 0;  // characters the `?` runs since the last literal take
  for (const Segment& segment : segments) {
    if (segment.skipCount != 0) {
      pending += segment.skipCount;
      continue;
    }
    const std::size_t from = end + pending;
    if (from > line.size())
      return false;
    const long found = FirstOccurrence(line, segment.literal, from);
    if (found < 0 || (pending > 0 && static_cast<std::size_t>(found) != from))
      return false;
    end = static_cast<std::size_t>(found) + segment.literal.size();
    pending = 0;
  }
  return line.size() >= end + pending;
}

std::pair<std::string, std::string> SplitFileSpec(std::string_view fileSpec) {
  std::size_t cursor = fileSpec.size() - 1;
  auto isSeparator = [&](std::size_t at) { return fileSpec[at] == '/' || fileSpec[at] == ':'; };
  if (!isSeparator(cursor)) {
    while (cursor > 0) {
      --cursor;
      if (isSeparator(cursor))
        break;
    }
  }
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
  const int length = std::snprintf(text, sizeof text, "%05ld ", number);
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace tessik::reference
