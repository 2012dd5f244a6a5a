// The two replacement rules over malformed UTF-8: text read from a child or a path keeps one
// U+FFFD for each broken sequence, the code-point decoder one for each byte.
#include <gtest/gtest.h>

#include <string>

#include "util/process.h"
#include "util/unicode.h"

namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, OneReplacementForEachBrokenSequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xF0\x9F\x93\xB7"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xE2\x82"
       "x",
       R + "x"},        // truncated three-byte sequence
      {"\xE2\x82", R},  // truncated at the end
      {"\xC0\xAF"
       "z",
       R + "z"},                      // overlong form
      {"\xED\xA0\x80", R},            // surrogate
      {"\xF4\x90\x80\x80", R},        // beyond U+10FFFF
      {"\x80\x80", R + R},            // stray continuation bytes
      {"\xE2\x28\xA1", R + "(" + R},  // a broken lead does not swallow a plain byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Utf8Lossy, DecoderReplacesEveryByteOfABrokenSequence) {
  EXPECT_EQ(decode_utf8("\xE2\x82"
                        "x"),
            (std::vector<char32_t>{U'\uFFFD', U'\uFFFD', U'x'}));
  EXPECT_EQ(decode_utf8("a\xC3\xA9"), (std::vector<char32_t>{U'a', U'\u00E9'}));
}

TEST(Utf8Lossy, TrimTakesAsciiWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\r\n text \f\v"), "text");
  EXPECT_EQ(trim("\u00a0text"), "\u00a0text");
  EXPECT_EQ(trim("   "), "");
}

}  // namespace
