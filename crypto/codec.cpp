/*
 * Converts between bytes and their ASCII, Base64 and hex text forms, and cuts a text for display.
 * The functions keep no state between calls; the Base64 tables they share are constants. Hex
 * parsing and display cutting turn their UTF-8 input into UTF-16 code units first, so that
 * positions count characters as the key rules do. Bad Base64 comes back as nullopt, while a bad
 * hex pair raises FormatError.
 */
#include "crypto/codec.h"

#include <array>

namespace Ostrel::Security::detail {
namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: the entry for a character holds its 6-bit value, 'A' giving 0 and '/'
// giving 63. A byte outside the alphabet, "=" included, holds -1.
constexpr std::array<int, 256> MakeBase64Values() {
  std::array<int, 256> values{};
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int>(i);
  return values;
}
constexpr std::array<int, 256> kBase64Values = MakeBase64Values();

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Hex(std::string_view bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // char may be signed; without the cast a byte from 0x80 up could turn negative and index
    // outside the digit table.
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

// Both ranges include their ends. U+4E2D lies just past the first and does not count, and neither
// do surrogates, which start above U+D7A3.
bool IsCutByCharacters(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (unit >= 0x0800 && unit <= 0x4E00) return true;
  }
  for (const char16_t unit : text) {
    if (unit >= 0xAC00 && unit <= 0xD7A3) return true;
  }
  return false;
}

}  // namespace

std::string ToAscii(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit < 0x80) {
      out += static_cast<char>(unit);
      continue;
    }
    out += '?';
    // A whole surrogate pair is stepped over as one character, so an emoji gives a single "?"; an
    // unpaired half gives one of its own.
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
                      utf16[i + 1] <= 0xDFFF;
    if (pair) ++i;
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  // Three bytes make 24 bits, read from the top as four 6-bit indexes: "abc" is 0x616263, indexes
  // 24, 22, 9 and 35, hence "YWJj".
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes are left, and the missing ones count as zero bits: "a" gives 0x610000,
  // indexes 24 and 16, so "YQ" and two "=".
  const std::uint32_t v = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
  out += kBase64Alphabet[(v >> 18) & 63];
  out += kBase64Alphabet[(v >> 12) & 63];
  out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    if (!IsAsciiSpace(c)) compact += c;
  }
  if (compact.size() % 4 != 0) return std::nullopt;
  std::size_t fill = 0;
  while (fill < 2 && fill < compact.size() && compact[compact.size() - 1 - fill] == '=') ++fill;
  // Up to two "=" are left out of the digits; a third one stays among them and is refused by the
  // table lookup.
  const std::size_t digits = compact.size() - fill;
  std::string out;
  out.reserve(compact.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int v = kBase64Values[static_cast<unsigned char>(compact[i])];
    if (v < 0) return std::nullopt;  // also an "=" before the end
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // A byte is written as soon as 8 bits are waiting. Bits left at the end belong to no byte: 4
    // of them for "YQ==", 2 for "YWI=".
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string HexLower(std::string_view bytes) { return Hex(bytes, "0123456789abcdef"); }
std::string HexUpper(std::string_view bytes) { return Hex(bytes, "0123456789ABCDEF"); }

std::string ParseHexPairs(std::string_view text) {
  // Counted in characters (UTF-16 code units), so that an odd last character is dropped
  // whole and a refused pair is quoted as the characters it holds.
  const std::u16string units = ToUtf16(text);
  std::string out;
  out.reserve(units.size() / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    // The range test must come before the narrowing cast: U+0141 would otherwise shrink to 'A' and
    // pass as a digit.
    const int high = units[i] < 0x80 ? HexValue(static_cast<char>(units[i])) : -1;
    const int low = units[i + 1] < 0x80 ? HexValue(static_cast<char>(units[i + 1])) : -1;
    if (high < 0 || low < 0)
      throw FormatError("Could not find any recognizable digits: \"" + ToUtf8(std::u16string_view(units).substr(i, 2)) +
                        "\" at position " + std::to_string(i) + " is not a pair of hex digits.");
    out += static_cast<char>((high << 4) | low);
  }
  return out;
}

std::string GetSubString(std::string_view sourceString, int startIndex, int length, std::string_view tailString) {
  if (startIndex < 0) return "";
  const std::u16string units = ToUtf16(sourceString);
  if (IsCutByCharacters(units)) {
    const auto start = static_cast<std::size_t>(startIndex);
    if (start >= units.size() || length <= 0) return "";
    // substr stops at the end of the text, so asking for 32 characters from position 38 of 40
    // gives 2.
    return ToUtf8(std::u16string_view(units).substr(start, static_cast<std::size_t>(length)));
  }
  if (length <= 0) return "";
  const std::string bytes = ToUtf8(units);
  const auto start = static_cast<std::size_t>(startIndex);
  if (start >= bytes.size()) return "";
  // True when bytes remain beyond the requested piece: of 40 bytes, a length of 32 is a cut, while
  // 40 fits exactly and gets no tail.
  const bool cut = start + static_cast<std::size_t>(length) < bytes.size();
  std::size_t end = cut ? start + static_cast<std::size_t>(length) : bytes.size();
  if (cut) {
    // Pairing marks 1, 2, 1, 2 ... over a run of non-ASCII bytes: a last kept byte with
    // mark 1 is taken for the first half of a two-byte character.
    int mark = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (static_cast<unsigned char>(bytes[i]) < 0x80) {
        mark = 0;
      } else if (++mark == 3) {
        mark = 1;
      }
    }
    // With 30 ASCII bytes, then é, and a length of 31, the last kept byte is the first of é and
    // has mark 1, so end moves to 32. This stays within bytes, because cut means that at least one
    // more byte follows.
    if (static_cast<unsigned char>(bytes[end - 1]) >= 0x80 && mark == 1) ++end;
  }
  // Decoding after the cut turns a character still split at an edge into U+FFFD, so the result is
  // valid UTF-8 before the tail is added.
  std::string result = DecodeUtf8(std::string_view(bytes).substr(start, end - start));
  if (cut) result += tailString;
  return result;
}

}  // namespace Ostrel::Security::detail
