/*
 * Builds the text and stream digests from two steps: raw digest bytes from the digest helpers,
 * then their hex form. The text variants differ in what goes into the next round, hex text in
 * MDString2 and raw bytes in MDString3, so their results are not interchangeable. Files and
 * streams share one path that also closes the stream.
 */
#include "crypto/md5_encryption.h"

#include "crypto/digest.h"

namespace Ostrel::Security {
namespace {

std::string Md5Hex(std::string_view bytes) { return detail::HexLower(detail::Digest("MD5", bytes)); }

std::string Joined(std::string_view message, const std::optional<std::string>& salt) {
  std::string text(message);
  if (salt) text += *salt;
  return text;
}

// Digests the rest of the stream and closes it on every path.
std::string DigestAndClose(const char* name, engine::Stream& stream) {
  // A Close that throws in this block also reaches the handler, which then calls Close a second
  // time.
  try {
    std::string digest = detail::DigestStream(name, stream);
    stream.Close();
    return digest;
  } catch (...) {
    try {
      stream.Close();
    } catch (...) {
      // The read failure is the one worth reporting.
    }
    // The inner handler has ended by now, so this rethrows the first exception with its type
    // intact.
    throw;
  }
}

}  // namespace

std::string MD5Encryption::MDString(std::string_view message) { return Md5Hex(message); }

std::string MD5Encryption::MDString(std::string_view message, const std::optional<std::string>& salt) {
  return Md5Hex(Joined(message, salt));
}

std::string MD5Encryption::MDString2(std::string_view message) { return Md5Hex(Md5Hex(message)); }

std::string MD5Encryption::MDString2(std::string_view message, const std::optional<std::string>& salt) {
  // With "abc" and "salt", "abcsalt" becomes 32 hex digits, and those plus "salt" make the 36
  // characters of the second round.
  return Md5Hex(Joined(Md5Hex(Joined(message, salt)), salt));
}

std::string MD5Encryption::MDString3(std::string_view s) { return MDString3(s, std::nullopt); }

std::string MD5Encryption::MDString3(std::string_view s, const std::optional<std::string>& salt) {
  // Going through UTF-16 makes "é", two bytes in UTF-8, a single "?".
  const std::string ascii = detail::ToAscii(detail::ToUtf16(Joined(s, salt)));
  const std::string once = detail::Digest("MD5", ascii);
  const std::string twice = detail::Digest("MD5", once);
  return detail::HexLower(detail::Digest("MD5", twice));
}

std::string MD5Encryption::MDFile(const std::string& fileName) {
  engine::FileStream file = engine::FileStream::OpenRead(fileName);
  return detail::HexLower(DigestAndClose("MD5", file));
}

std::string MD5Encryption::MDString(engine::Stream& stream) { return detail::HexLower(DigestAndClose("MD5", stream)); }

std::string MD5Encryption::SHA256(engine::Stream& stream) { return detail::HexUpper(DigestAndClose("SHA256", stream)); }

std::string MD5Encryption::GetHexString(const Bytes& bytes) { return detail::HexLower(detail::AsChars(bytes)); }

}  // namespace Ostrel::Security
