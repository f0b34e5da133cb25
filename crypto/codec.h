#pragma once
// Text and byte codecs shared by the crypto utilities: UTF-8 decoding with U+FFFD, UTF-16
// views of a text (the key rules count UTF-16 code units, as the game's platform did), the
// ASCII form with "?", strict Base64 and hex. Pure functions; no state.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text_encoding.h"

namespace Ostrel::Security {

using Bytes = std::vector<std::uint8_t>;

// Hex or Base64 text that cannot be parsed.
class FormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

namespace detail {

using engine::DecodeUtf8;
using engine::ToUtf16;
using engine::ToUtf8;
using engine::Utf16Length;

// One byte per character: ASCII as is, every other character (a surrogate pair counting
// as one) as "?".
std::string ToAscii(std::u16string_view utf16);

// Standard alphabet, "=" fill, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Strict: ASCII white space is skipped; what remains must be a multiple of 4 characters
// of the alphabet, with "=" only as the last one or two. Anything else is nullopt.
std::optional<std::string> Base64Decode(std::string_view text);

std::string HexLower(std::string_view bytes);
std::string HexUpper(std::string_view bytes);

// Pairs of hex digits (either case) to bytes, counted in characters (UTF-16 code units):
// an odd last character, whatever it is, is ignored. A pair that is not two hex digits
// raises FormatError, whose message stays valid UTF-8.
std::string ParseHexPairs(std::string_view text);

// Cuts a text for display with a tail, the way the key rule of the AES utilities does.
// A text holding a character in U+0800..U+4E00 or U+AC00..U+D7A3 is cut by UTF-16 code
// units and never gets the tail; any other text is cut by UTF-8 bytes, keeping one byte
// more where the cut would split a two-byte character, and gets the tail when cut.
std::string GetSubString(std::string_view sourceString, int startIndex, int length, std::string_view tailString);
inline std::string GetSubString(std::string_view sourceString, int length, std::string_view tailString) {
  return GetSubString(sourceString, 0, length, tailString);
}

inline std::string_view AsChars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Bytes AsBytes(std::string_view chars) { return Bytes(chars.begin(), chars.end()); }

}  // namespace detail
}  // namespace Ostrel::Security
