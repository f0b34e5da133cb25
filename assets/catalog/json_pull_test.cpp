/*
 * Checks JsonPull against two other parsers: simdjson decides whether a text should be accepted,
 * and nlohmann's ordered_json says what values it holds. Refusal runs a text through Begin, Skip
 * and Finish and turns a thrown error into a string, which the first two tests compare with
 * simdjson's verdict, once for the plain texts and once for short ones pushed across the window's
 * edge. ExpectValue walks the reader and a parsed tree in step over a large generated document,
 * read from a file and from memory. The last test swaps the engine's read call for one that fails,
 * and must put it back.
 */
#include "assets/catalog/json_pull.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/file_util.h"
#include "testing/temp_dir.h"

namespace {

using Ostrel::Asset::detail::JsonPull;

// Reads and checks the whole text: the refusal, or "" when the text is good.
std::string Refusal(std::string_view text) {
  try {
    JsonPull json(text, "t.json");
    if (json.Begin()) {
      json.Skip();
      json.Finish();
    }
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

bool SimdjsonAccepts(std::string_view text) {
  simdjson::dom::parser parser;
  return parser.parse(simdjson::padded_string(text)).error() == simdjson::SUCCESS;
}

std::string Repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Values nested `levels` deep around `inner`.
std::string InArrays(int levels, std::string_view inner) {
  return Repeated("[", levels) + std::string(inner) + Repeated("]", levels);
}
std::string InObjects(int levels, std::string_view inner) {
  return Repeated("{\"a\":", levels) + std::string(inner) + Repeated("}", levels);
}

std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 80)) {
    // Through unsigned char, since a plain char may be signed: 0xFF would then widen to a negative
    // int and print as more than two digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return text.size() > 80 ? out + "..." : out;
}

// Texts on either side of every rule of the grammar. Each holds one token or a few, so
// that the same texts can be put across the edge of the reader's window.
const std::vector<std::string>& Cases() {
  // No verdict stands beside a text, as the tests ask simdjson for it; a new case is just a new
  // text. Texts with a NUL inside are built with an explicit length, because a bare literal would
  // end at the first NUL.
  static const std::vector<std::string> cases = {
      // numbers
      "0", "-0", "7", "-7", "10", "01", "-01", "00", "1.", ".1", "1.5", "-1.5e3", "1e", "1e+", "1E+2", "1e-2",
      "0e0", "0.e1", "-", "+1", "1x", "-a",
      "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
      "18446744073709551615", "18446744073709551616", "123456789012345678901234567890",
      "1e308", "1e309", "-1e309", "1.7976931348623157e308", "1.7976931348623159e308", "1e-400", "4.9e-324",
      "2e-324", "0.0e99999", "1e99999999999999999999", "0.00000000000000000000000000000000001e-330",
      // literals
      "true", "false", "null", "tru", "nul", "truex", "nullnull", "True", "[true,false,null]",
      // strings
      R"("")", R"("abc")", "\"a", "\"a\\", R"("\"")", R"("\\")", R"("\/")", R"("\b\f\n\r\t")", R"("\x")",
      R"("\U0041")", R"("\u00e9")", R"("\u00E9")", R"("\u12")", R"("\u12g4")", R"("\ud800")", R"("\udc00")",
      R"("\ud800\udc00")", R"("\uDBFF\uDFFF")", R"("\ud800x")", R"("\ud800\u0041")", R"("\ud800\\u")",
      "\"a\tb\"", "\"a\nb\"", "\"\x01\"", "\"\x7F\"", std::string("\"a\0b\"", 5), "\"\xC3\xA9\"", "\"\xF0\x9F\x98\x80\"",
      "\"\xFF\"", "\"\xC3\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x80\x80\"", "\"\xED\xA0\x80\"", "\"\xED\x9F\xBF\"",
      "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"",
      // structure
      "[]", "{}", "[1,]", "[,1]", "[1 2]", "[1,,2]", "{\"a\":1,}", "{,}", "{\"a\" 1}", "{\"a\":}", "{1:2}",
      "{\"a\":1 \"b\":2}", "{\"a\"}", "[\"a\"\x01]", "[}", "{]", "[[]", "[]]", "{} {}", "1 2", "[1]x", "  ",
      " \t\r\n[ 1 , { \"a\" : [ ] } ] \t\r\n", "\f[]", "\v[]", std::string("[1]\0", 4), std::string("\0", 1),
      "\x80", "{\"\xFF\":1}", "{\"a\":1,\"a\":2}",
      // depth: at most 1024 levels, the outermost value at the first
      InArrays(1023, "1"), InArrays(1024, "1"), InArrays(1024, ""), InArrays(1025, ""),
      InObjects(1023, "1"), InObjects(1024, "1"), InObjects(1023, "{}"), InObjects(1024, "{}"),
      InObjects(1023, "[]"), InArrays(1023, "{\"k\":1}"),
  };
  return cases;
}

TEST(JsonPull, RefusesTheTextsSimdjsonRefusesAndNoOther) {
  for (const auto& text : Cases()) {
    const std::string refusal = Refusal(text);
    EXPECT_EQ(refusal.empty(), SimdjsonAccepts(text)) << Shown(text) << ": " << refusal;
    if (!refusal.empty()) {
      EXPECT_EQ(refusal.rfind("t.json: malformed JSON: ", 0), 0u) << refusal;
    }
  }
}

// The reader holds a window of the text: every token must read the same whether or not it
// runs over the window's end, wherever it does.
TEST(JsonPull, ReadsTokensAcrossTheWindowsEdge) {
  std::vector<std::string> tokens;
  for (const auto& text : Cases()) {
    // Each kept text is tried once per byte of its length with nearly a whole window of spaces in
    // front, so the deeply nested texts of thousands of bytes stay out.
    if (text.size() <= 24) tokens.push_back(text);
  }
  for (const auto& token : tokens) {
    for (size_t before = 1; before <= token.size(); ++before) {
      // `before` is how many of the token's bytes fall within the first kReadSize: for "true", 1
      // leaves "rue" beyond the edge and 4 ends the token exactly on it.
      const std::string text = std::string(JsonPull::kReadSize - before, ' ') + token;
      EXPECT_EQ(Refusal(text).empty(), SimdjsonAccepts(text)) << before << " bytes before the edge: " << Shown(token);
    }
  }
}

// A deterministic document of every kind of value, over several windows, and one string
// longer than a window.
std::string MixedDocument() {
  std::mt19937 random(20261227);
  // Each piece is a whole character or a whole escape, the surrogate pair included, so the pieces
  // form a valid string in any order.
  const std::vector<std::string> pieces = {"a", "Z", "/", "\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00",
                                           "\xC3\xA9", "\xF0\x9F\x98\x80", "\\t", " "};
  std::string text = "[";
  for (int i = 0; text.size() < 4 * JsonPull::kReadSize; ++i) {
    if (i > 0) text += ",\n ";
    switch (random() % 6) {
      case 0:
      case 1: {
        text += '"';
        for (int n = static_cast<int>(random() % 300); n > 0; --n) text += pieces[random() % pieces.size()];
        text += '"';
        break;
      }
      // The product of two 32-bit draws fits in 64 bits, and the shift brings it under 2^63, so
      // the cast cannot make it negative. Taking away 2^40 lets small products turn negative: 0
      // gives -1099511627776.
      case 2: text += std::to_string(static_cast<int64_t>(random() * uint64_t{random()} >> 1) - (int64_t{1} << 40)); break;
      case 3: text += std::to_string(random() % 1000) + "." + std::to_string(random()) + "e-" + std::to_string(random() % 30); break;
      case 4: text += std::vector<std::string>{"true", "false", "null"}[random() % 3]; break;
      default: text += "{\"key " + std::to_string(i) + "\": [" + std::to_string(i) + ", {}], \"x\": \"y\"}"; break;
    }
    // Reached only if the text is still under four windows after the first 100 values; a kReadSize
    // small enough to end the loop sooner would leave the long string out.
    if (i == 100) text += ",\"" + std::string(3 * JsonPull::kReadSize, 'L') + "\"";
  }
  return text + "]";
}

// Reads `json`'s next value and checks it against `expected`.
void ExpectValue(JsonPull& json, const nlohmann::ordered_json& expected) {
  // One call consumes exactly one value, nested ones included, which keeps the reader in step with
  // `expected` through the recursion.
  switch (json.Peek()) {
    case JsonPull::Kind::Null: json.Null(); EXPECT_TRUE(expected.is_null()); break;
    case JsonPull::Kind::True:
    case JsonPull::Kind::False: {
      const bool isTrue = json.Peek() == JsonPull::Kind::True;
      json.Skip();
      EXPECT_EQ(expected, nlohmann::ordered_json(isTrue));
      break;
    }
    case JsonPull::Kind::String: EXPECT_EQ(json.String(), expected.get<std::string>()); break;
    case JsonPull::Kind::Number: {
      const JsonPull::Number number = json.ReadNumber();
      if (number.type == JsonPull::Number::Type::Int) {
        EXPECT_EQ(number.value, expected.get<int64_t>());
      } else {
        // Other numbers are compared by type only; the value read is not looked at.
        EXPECT_TRUE(expected.is_number_float());
      }
      break;
    }
    case JsonPull::Kind::Array: {
      size_t index = 0;
      for (JsonPull::Items items(json); items.Next(); ++index) {
        // Stops before expected[index] would go out of range when the reader yields too many
        // items; the check after the loop catches too few.
        ASSERT_LT(index, expected.size());
        ExpectValue(json, expected[index]);
      }
      EXPECT_EQ(index, expected.size());
      break;
    }
    case JsonPull::Kind::Object: {
      // Members are compared in text order, which works because ordered_json keeps insertion order
      // where plain nlohmann::json would sort the keys.
      auto member = expected.items().begin();
      for (JsonPull::Members members(json); members.Next(); ++member) {
        ASSERT_NE(member, expected.items().end());
        EXPECT_EQ(members.Key(), member.key());
        ExpectValue(json, member.value());
      }
      EXPECT_EQ(member, expected.items().end());
      break;
    }
  }
}

TEST(JsonPull, ReadsEveryValueOfAFileOrATextOverManyWindows) {
  const std::string text = MixedDocument();
  const auto expected = nlohmann::ordered_json::parse(text);
  testing_support::TempDir dir;
  const auto file = engine::FileDescriptor::Open(dir.Write("mixed.json", text), O_RDONLY);
  ASSERT_TRUE(file.IsOpen());
  JsonPull fromFile(file, "mixed.json");
  JsonPull fromText(text, "mixed.json");
  for (JsonPull* json : {&fromFile, &fromText}) {
    ASSERT_TRUE(json->Begin());
    ExpectValue(*json, expected);
    json->Finish();
  }
}

// A read that fails halfway is an error of its own, never the end of the file.
TEST(JsonPull, AReadErrorIsNoEndOfTheFile) {
  testing_support::TempDir dir;
  // The text is 2 * kReadSize + 3 bytes, too long for one window, so the reader has to ask again
  // and meets the failing second read.
  const auto path = dir.Write("cut.json", "[" + Repeated("1,", JsonPull::kReadSize) + "1]");
  auto& calls = engine::detail::SystemCalls();
  const auto saved = calls;
  // Static so that the captureless lambda can reach it, and set to 0 on entry, since a repeat in
  // the same process would otherwise start with the count left over.
  static int reads;
  reads = 0;
  calls.read = [](int fd, void* buffer, size_t size) -> ssize_t {
    if (++reads > 1) {
      errno = EIO;
      return -1;
    }
    return ::read(fd, buffer, size);
  };
  std::string refusal;
  {
    const auto file = engine::FileDescriptor::Open(path, O_RDONLY);
    JsonPull json(file, "cut.json");
    try {
      json.Begin();
      json.Skip();
    } catch (const std::runtime_error& error) {
      refusal = error.what();
    }
  }
  calls = saved;
  EXPECT_EQ(refusal, "cut.json: cannot read file: " + std::string(std::strerror(EIO)));
}

}  // namespace
