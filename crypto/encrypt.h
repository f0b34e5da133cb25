#pragma once
// Base64 conversion of text and the SHA-256 digest of text in Base64 form, for the game
// module. Texts are UTF-8; Base64 is the standard alphabet with "=" and no line breaks.

#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Security {

class Encrypt {
 public:
  Encrypt() = delete;

  static std::string Base64Encrypt(std::string_view str);
  // The decoded text (malformed UTF-8 read as U+FFFD); the input itself when it is not
  // strict Base64, and nullopt for nullopt. Never raises.
  static std::optional<std::string> Base64Decrypt(const std::optional<std::string>& str);
  // 44 characters.
  static std::string SHA256(std::string_view str);
};

}  // namespace Ostrel::Security
