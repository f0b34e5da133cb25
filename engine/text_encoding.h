#pragma once
// UTF-8 and UTF-16 conversions for every layer that meets text from outside: the crypto
// utilities (their key rules count UTF-16 code units) and the Java bridge (Java strings are
// UTF-16). Malformed input never fails: it reads as U+FFFD. Pure functions; no state.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// `bytes` read as UTF-8, every malformed sequence replaced by U+FFFD (one per maximal
// subpart, as the Unicode standard recommends); the result is valid UTF-8.
std::string DecodeUtf8(std::string_view bytes);

// The UTF-16 code units of a UTF-8 text (malformed sequences read as U+FFFD), and back
// (an unpaired surrogate becomes U+FFFD).
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// True when `bytes` is well-formed UTF-8 (DecodeUtf8 would change nothing).
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of `cp`, a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t cp);

// Number of UTF-16 code units of a UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);

// Lower-case hexadecimal text of `size` bytes (two digits per byte), e.g. of a digest.
std::string LowerHex(const unsigned char* bytes, std::size_t size);

}  // namespace engine
