#pragma once
// MD5 digests of text, salted text, files and streams in lower-case hex (with the double
// and triple variants that stored values were made with), and the SHA-256 of a stream in
// upper-case hex, for the game module. Files and streams are read through a 1 MiB buffer.
// Texts are UTF-8, except in MDString3 (ASCII, "?" for other characters). A missing salt
// counts as "".

#include <optional>
#include <string>
#include <string_view>

#include "crypto/codec.h"
#include "engine/stream.h"

namespace Ostrel::Security {

class MD5Encryption {
 public:
  MD5Encryption() = delete;

  static std::string MDString(std::string_view message);
  static std::string MDString(std::string_view message, const std::optional<std::string>& salt);
  // MDString(MDString(message)); salted: MDString(MDString(message + salt) + salt).
  static std::string MDString2(std::string_view message);
  static std::string MDString2(std::string_view message, const std::optional<std::string>& salt);
  // MD5 of the ASCII bytes, then of that raw digest, then of that one.
  static std::string MDString3(std::string_view s);
  static std::string MDString3(std::string_view s, const std::optional<std::string>& salt);

  // Raises engine::FileNotFoundError or engine::IOError when the file cannot be read.
  static std::string MDFile(const std::string& fileName);

  // The stream from its position to its end. Both leave the stream closed, also when a
  // read fails.
  static std::string MDString(engine::Stream& stream);
  // 64 upper-case hex digits.
  static std::string SHA256(engine::Stream& stream);

  static std::string GetHexString(const Bytes& bytes);
};

}  // namespace Ostrel::Security
