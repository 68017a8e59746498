/*
 * Checks the two UTF-8 helpers: a table of texts and byte limits for Utf8PrefixLength, and a
 * handful of valid and malformed byte strings for IsValidUtf8.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace tessik {
namespace {

struct PrefixCase {
  std::string text;
  std::size_t maxBytes;
  std::size_t expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a parameter; sizes
// stay readable where the raw bytes may not be UTF-8.
void PrintTo(const PrefixCase& c, std::ostream* os) {
  *os << c.text.size() << " bytes cut at " << c.maxBytes;
}

class Utf8Prefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(Utf8Prefix, NeverCutsACharacter) {
  EXPECT_EQ(Utf8PrefixLength(GetParam().text, GetParam().maxBytes), GetParam().expected);
}

// In the last case 0xE9 would lead a three-byte character, but no continuation byte follows, so
// the cut stays at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Prefix,
    ::testing::Values(PrefixCase{"abc", 5, 3}, PrefixCase{"abcdef", 3, 3},
                      PrefixCase{"a\xc3\xa9", 2, 1},          // é would be cut
                      PrefixCase{"a\xc3\xa9", 3, 3},          // fits
                      PrefixCase{"ab\xe2\x82\xac", 4, 2},     // € cut after two bytes
                      PrefixCase{"\xf0\x9f\x98\x80x", 3, 0},  // an emoji at the start
                      PrefixCase{"ab\xe9\xe9\xe9", 3, 3}));   // Latin-1: bytes count alone

TEST(Utf8, Validity) {
  EXPECT_TRUE(IsValidUtf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("caf\xe9"));
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xe2\x82"));      // truncated
}

}  // namespace
}  // namespace tessik
