#include "search/piece_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "os_fakes.h"
#include "platform/file_descriptor.h"
#include "quiet_sink.h"

namespace tessik {
namespace {

using testing::ReadFaults;

// What the C library's text-mode stream delivers: a final Ctrl-Z dropped, every CR LF pair
// read as LF. glibc reads in binary mode, so this is applied before it reads.
std::string TextMode(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\x1a')
    bytes.pop_back();
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      continue;
    out.push_back(bytes[i]);
  }
  return out;
}

// The pieces that fgets into 256 bytes gives, each with its exact bytes (NULs included:
// the stream position tells how much each call took).
std::vector<std::string> ReferencePieces(const std::string& input) {
  const std::string text = TextMode(input);
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  std::vector<std::string> pieces;
  char buffer[256];
  long before = 0;
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    const long after = std::ftell(file);
    pieces.push_back(text.substr(before, after - before));
    before = after;
  }
  std::fclose(file);
  return pieces;
}

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/tessik-reader-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> OurPieces(PieceReader& reader, const std::string& input) {
  TempFile file(input);
  os::FileDescriptor fd(open(file.path().c_str(), O_RDONLY));
  reader.Reset(fd.get());
  std::vector<std::string> pieces;
  std::string_view piece;
  while (reader.Next(piece))
    pieces.emplace_back(piece);
  return pieces;
}

// Every input is read with each of these: a read(2) of one byte, of 4 KiB, and unlimited;
// buffers of the least size, 4 KiB and the default.
struct Blocking {
  std::size_t readLimit;
  std::size_t capacity;
};
const Blocking kBlockings[] = {
    {1, 256},  {1, PieceReader::kDefaultCapacity}, {4096, 4096}, {0, 256}, {0, 300},
    {0, 4096}, {0, PieceReader::kDefaultCapacity}};

void ExpectSameAsFgets(const std::string& input, const std::string& label) {
  const std::vector<std::string> expected = ReferencePieces(input);
  for (const Blocking& blocking : kBlockings) {
    ReadFaults::Reset();
    ReadFaults::limit = blocking.readLimit;
    const os::Calls calls = ReadFaults::Calls();
    os::ScopedCalls scoped(calls);
    PieceReader reader(blocking.capacity);
    ASSERT_EQ(OurPieces(reader, input), expected)
        << label << " read by " << blocking.readLimit << " into " << blocking.capacity;
  }
  // A file read whole ahead gives the same pieces from its bytes.
  PieceReader reader;
  if (input.size() <= reader.Capacity()) {
    reader.ResetWithWhole(input);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.Next(piece))
      pieces.emplace_back(piece);
    ASSERT_EQ(pieces, expected) << label << " given whole";
  }
}

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(PieceReader, TrickyInputsGiveWhatFgetsGives) {
  const std::string cases[] = {
      "",
      "a",
      "\n",
      "abc\n",
      "abc",
      "\r\n",
      "\r",
      "a\rb\n",
      "\r\r\n",
      "a\r\n\r\nb",
      "\n\r",
      Repeat('a', 254) + "\r\n",
      Repeat('a', 255) + "\r\n",
      Repeat('a', 256) + "\r\n",
      Repeat('a', 253) + "\r\r\n",
      Repeat('a', 254) + "\n",
      Repeat('a', 255) + "\n",
      Repeat('a', 256) + "\n",
      Repeat('a', 255),
      Repeat('a', 510),
      Repeat('a', 300) + "\nb\n",
      "\x1a",
      "a\x1a",
      "a\x1a\x1a",
      "\x1a\n",
      "\r\x1a",
      "\r\n\x1a",
      Repeat('a', 255) + "\x1a",
      Repeat('a', 254) + "\r\x1a",
      std::string("a\0b\n\0\n", 6),
      std::string(300, '\0'),
  };
  for (const std::string& input : cases)
    ExpectSameAsFgets(input, "case of " + std::to_string(input.size()));
}

TEST(PieceReader, RandomInputsGiveWhatFgetsGives) {
  std::mt19937 random(20261222);
  const char alphabet[] = {'a', 'a', 'a', 'a', 'b', '\n', '\r', '\r', '\0', '\x1a'};
  for (int round = 0; round < 150; ++round) {
    std::string input;
    const std::size_t length = random() % 3000;
    // Long runs without a newline make pieces end at the 255th character.
    const int newlineEvery = 1 + static_cast<int>(random() % 400);
    for (std::size_t i = 0; i < length; ++i) {
      if (static_cast<int>(random() % newlineEvery) == 0) {
        input.push_back(random() % 2 ? '\n' : '\r');
      } else {
        input.push_back(alphabet[random() % sizeof alphabet]);
      }
    }
    ExpectSameAsFgets(input, "round " + std::to_string(round));
  }
}

TEST(PieceReader, InterruptedReadsAreRetried) {
  const std::string input = Repeat('x', 1000) + "\r\n" + Repeat('y', 20) + "\n";
  ReadFaults::Reset();
  ReadFaults::limit = 7;
  ReadFaults::interruptEvery = 2;
  const os::Calls calls = ReadFaults::Calls();
  os::ScopedCalls scoped(calls);
  PieceReader reader(256);
  EXPECT_EQ(OurPieces(reader, input), ReferencePieces(input));
  EXPECT_FALSE(reader.Failed());
}

TEST(PieceReader, AReadErrorEndsTheFileAndDropsTheUnfinishedPiece) {
  const std::string input = "one\ntwo\nthr" + Repeat('z', 400);
  ReadFaults::Reset();
  ReadFaults::failAfter = 11;  // "one\ntwo\nthr" arrives, then the disk fails
  const os::Calls calls = ReadFaults::Calls();
  os::ScopedCalls scoped(calls);
  PieceReader reader(256);
  EXPECT_EQ(OurPieces(reader, input), (std::vector<std::string>{"one\n", "two\n"}));
  EXPECT_TRUE(reader.Failed());
}

TEST(PieceReader, ResetForgetsTheEarlierFile) {
  PieceReader reader(256);
  TempFile first(Repeat('a', 1000));
  os::FileDescriptor fd(open(first.path().c_str(), O_RDONLY));
  reader.Reset(fd.get());
  std::string_view piece;
  ASSERT_TRUE(reader.Next(piece));  // leave most of the first file unread
  EXPECT_EQ(OurPieces(reader, "second\n"), std::vector<std::string>{"second\n"});
}

// A clock that moves on 10 ms with every read(2), so that reading takes a known time.
struct SlowReading : testing::QuietSink {
  static inline long long nowNs = 0;
  static inline int clockReads = 0;
  std::vector<long long> turns;  // the clock at each of the pacer's turns

  static ssize_t Read(int fd, void* buffer, size_t count) {
    nowNs += 10'000'000;
    return os::SystemCalls().read(fd, buffer, count);
  }
  static int Clock(clockid_t, timespec* now) {
    ++clockReads;
    now->tv_sec = static_cast<time_t>(nowNs / 1'000'000'000);
    now->tv_nsec = static_cast<long>(nowNs % 1'000'000'000);
    return 0;
  }

  void ReadingGoesOn() override { turns.push_back(nowNs); }
};

TEST(PieceReader, GivesItsPacerATurnAtLeastEveryPacingIntervalOfReading) {
  std::string input;
  for (int line = 0; line < 1000; ++line)
    input += Repeat('p', 99) + "\n";
  TempFile file(input);
  os::Calls calls = os::SystemCalls();
  calls.read = SlowReading::Read;
  calls.clockGettime = SlowReading::Clock;
  os::ScopedCalls scoped(calls);
  constexpr long long kIntervalNs = std::chrono::nanoseconds(PieceReader::kPacingInterval).count();
  constexpr long long kReadNs = 10'000'000;

  for (const bool paced : {false, true}) {
    SlowReading pacer;
    SlowReading::nowNs = 0;
    SlowReading::clockReads = 0;
    PieceReader reader(4096);
    os::FileDescriptor fd(open(file.path().c_str(), O_RDONLY));
    reader.Reset(fd.get(), paced ? &pacer : nullptr);
    long pieces = 0;
    std::string_view piece;
    while (reader.Next(piece))
      ++pieces;
    ASSERT_EQ(pieces, 1000);
    if (!paced) {
      EXPECT_EQ(SlowReading::clockReads, 0);  // a reader without a pacer never asks the time
      continue;
    }
    // One clock read per buffer (25 of them), none per piece.
    const long long reads = SlowReading::nowNs / kReadNs;
    EXPECT_LE(SlowReading::clockReads, reads);
    ASSERT_FALSE(pacer.turns.empty());
    long long last = 0;
    for (const long long turn : pacer.turns) {
      EXPECT_GE(turn - last, kIntervalNs);            // not more often than asked for
      EXPECT_LE(turn - last, kIntervalNs + kReadNs);  // nor later than the next buffer
      last = turn;
    }
    EXPECT_LE(SlowReading::nowNs - last, kIntervalNs + kReadNs);
  }
}

}  // namespace
}  // namespace tessik
