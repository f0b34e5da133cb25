#include "crypto/codec.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/text_encoding.h"

namespace Ostrel::Security::detail {
namespace {

TEST(Utf8Decode, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"h\xC3\xA9llo \xE4\xB8\xAD \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"a\x80" "b", "a" + fffd + "b"},                    // lone continuation byte
      {"\xE4\xB8", fffd},                                 // truncated 3-byte character: one U+FFFD
      {"\xE4\xB8" "A", fffd + "A"},                       // cut short, then ASCII
      {"\xF0\x9F\x98", fffd},                             // truncated 4-byte character
      {"\xC0\xAF", fffd + fffd},                          // overlong lead is never valid
      {"\xED\xA0\x80", fffd + fffd + fffd},               // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},    // above U+10FFFF
      {"\xFF", fffd},
      {fffd, fffd},                                       // U+FFFD itself is a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(engine::IsValidUtf8(c.bytes), c.bytes == c.expected) << c.bytes;
  }
}

TEST(Utf16, CountsCodeUnitsAndRoundTrips) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("\xC3\xA9\xE4\xB8\xAD"), 2u);   // é中
  EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);       // one emoji is a surrogate pair
  const std::string text = "h\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80";
  EXPECT_EQ(ToUtf8(ToUtf16(text)), text);
  // An unpaired surrogate (a pair cut in half) encodes as U+FFFD.
  EXPECT_EQ(ToUtf8(ToUtf16("\xF0\x9F\x98\x80").substr(0, 1)), "\xEF\xBF\xBD");
}

TEST(Ascii, NonAsciiCharactersBecomeOneQuestionMarkEach) {
  EXPECT_EQ(ToAscii(ToUtf16("a\xC3\xA9" "c")), "a?c");
  EXPECT_EQ(ToAscii(ToUtf16("\xE4\xB8\xAD\xE6\x96\x87")), "??");
  EXPECT_EQ(ToAscii(ToUtf16("x\xF0\x9F\x98\x80y")), "x?y");
}

TEST(Base64, EncodesWithFillAndNoLineBreaks) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(Base64Encode("abc"), "YWJj");
  EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
  EXPECT_EQ(Base64Encode(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(Base64, DecodesStrictly) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", std::string()},
      {"YWJj", std::string("abc")},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {" YW\r\nJj\t", std::string("abc")},  // white space is skipped
      {"YWJ", std::nullopt},                 // not a multiple of 4
      {"YQ=", std::nullopt},
      {"Y===", std::nullopt},                // at most two fill characters
      {"====", std::nullopt},
      {"YQ==YWJj", std::nullopt},            // fill only at the end
      {"Y=Jj", std::nullopt},
      {"YW-j", std::nullopt},                // URL-safe alphabet is not accepted
      {"not base64!", std::nullopt},
      {std::string("YW\0j", 4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.expected) << c.text;
}

TEST(Hex, FormatsAndParsesPairs) {
  EXPECT_EQ(HexLower(std::string("\x00\x0F\xAB", 3)), "000fab");
  EXPECT_EQ(HexUpper(std::string("\x00\x0F\xAB", 3)), "000FAB");
  EXPECT_EQ(ParseHexPairs("000fAB"), std::string("\x00\x0F\xAB", 3));
  EXPECT_EQ(ParseHexPairs("0A1"), "\x0A");  // an odd last digit is ignored
  EXPECT_EQ(ParseHexPairs("0AZ"), "\x0A");
  EXPECT_EQ(ParseHexPairs("0A\u00E9"), "\x0A");  // a character, not a UTF-8 byte, is odd
  EXPECT_EQ(ParseHexPairs(""), "");
  EXPECT_THROW(ParseHexPairs("ZZ"), FormatError);
  EXPECT_THROW(ParseHexPairs("0A 1"), FormatError);
  EXPECT_THROW(ParseHexPairs("+1"), FormatError);
}

TEST(GetSubString, CutsByCharactersOrBytes) {
  std::string hangul40, ascii40;
  for (int i = 0; i < 40; ++i) hangul40 += "\xEA\xB0\x80";  // 가
  for (int i = 0; i < 40; ++i) ascii40 += static_cast<char>('a' + i % 26);
  std::string hangul32;
  for (int i = 0; i < 32; ++i) hangul32 += "\xEA\xB0\x80";
  // 30 ASCII then é (2 bytes) then more: a cut at 31 bytes falls inside é.
  const std::string splitTwoByte = std::string(30, 'k') + "\xC3\xA9" + "zz";

  struct Case {
    std::string source;
    int start, length;
    std::string tail, expected;
  };
  const Case cases[] = {
      {hangul40, 0, 32, "...", hangul32},                             // by characters, no tail
      {hangul40, 38, 32, "...", "\xEA\xB0\x80\xEA\xB0\x80"},          // fewer remain
      {hangul40, 40, 32, "...", ""},                                  // start at the end
      {ascii40, 0, 32, "...", ascii40.substr(0, 32) + "..."},
      {ascii40, 0, 50, "...", ascii40},                               // not cut: no tail
      {ascii40, 0, 40, "...", ascii40},
      {ascii40, 0, 0, "...", ""},
      {ascii40, 0, -3, "...", ""},
      {ascii40, 5, 3, "", "fgh"},
      {ascii40, 40, 3, "", ""},
      {splitTwoByte, 0, 31, "", std::string(30, 'k') + "\xC3\xA9"},   // two-byte character kept whole
      {"ab\xE4\xB8\xAD", 0, 3, "", "ab\xEF\xBF\xBD"},                 // 中 is U+4E2D: byte path
      {"\xE0\xA0\x80z", 0, 1, "", "\xE0\xA0\x80"},                    // U+0800: character path
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetSubString(c.source, c.start, c.length, c.tail), c.expected) << c.source << " " << c.length;
  EXPECT_EQ(GetSubString(ascii40, 32, ""), ascii40.substr(0, 32));
}

}  // namespace
}  // namespace Ostrel::Security::detail
