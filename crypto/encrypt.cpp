/*
 * Converts text to Base64 and back, and gives the Base64 form of the raw SHA-256 digest, with no
 * state between calls.
 */
#include "crypto/encrypt.h"

#include "crypto/codec.h"
#include "crypto/digest.h"

namespace Ostrel::Security {

std::string Encrypt::Base64Encrypt(std::string_view str) { return detail::Base64Encode(str); }

std::optional<std::string> Encrypt::Base64Decrypt(const std::optional<std::string>& str) {
  if (!str) return std::nullopt;
  try {
    const auto bytes = detail::Base64Decode(*str);
    // A refused decode is an empty result here, not an exception, so plain text passes through
    // unchanged.
    if (!bytes) return str;
    return detail::DecodeUtf8(*bytes);
  } catch (...) {
    return str;
  }
}

std::string Encrypt::SHA256(std::string_view str) { return detail::Base64Encode(detail::Digest("SHA256", str)); }

}  // namespace Ostrel::Security
