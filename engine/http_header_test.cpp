/*
 * Runs tables of header lines and length texts through the two parsers and compares each result
 * with the expected one, naming the input when a check fails.
 */
#include "engine/http_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = engine::HttpHeaderLine::Kind;

TEST(HttpHeader, LinesSplitIntoStatusFieldsAndTheRest) {
  struct Case {
    std::string line;
    Kind kind;
    std::string name, value;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 206 Partial Content\r\n", Kind::Status, "HTTP/1.1 206 Partial Content", ""},
      {"Content-Length: 1234\r\n", Kind::Field, "Content-Length", "1234"},
      {" \tX-Name \t:  a: b \t\r\n", Kind::Field, "X-Name", "a: b"},
      {"X-Empty:\r\n", Kind::Field, "X-Empty", ""},
      {"\r\n", Kind::Other, "", ""},
      {"no colon here\r\n", Kind::Other, "", ""},
  };
  for (const auto& c : cases) {
    // The parsed views point into c.line, which the table keeps alive through the checks.
    const auto parsed = engine::ParseHttpHeaderLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.name, c.name) << c.line;
    EXPECT_EQ(parsed.value, c.value) << c.line;
  }
}

TEST(HttpHeader, ContentLengthIsPlainDecimalDigits) {
  EXPECT_EQ(engine::ParseContentLength("0"), 0u);
  EXPECT_EQ(engine::ParseContentLength("001234"), 1234u);
  EXPECT_EQ(engine::ParseContentLength("9223372036854775807"), 9223372036854775807u);  // the largest file size
  // The three long numbers are 2^63, one above the largest file size, then 2^64 - 1, which still
  // fits the 64-bit count, and 2^64, which overflows it.
  for (const char* text : {"", "+1", "-1", " 1", "1 ", "1.5", "0x10", "9223372036854775808", "18446744073709551615",
                           "18446744073709551616", "12a"})
    EXPECT_EQ(engine::ParseContentLength(text), std::nullopt) << text;
}

}  // namespace
