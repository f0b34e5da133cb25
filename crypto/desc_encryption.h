#pragma once
// DES operations for the game module: text to upper-case hex cipher text and back, and
// file to file in 100-byte pieces; DES-CBC with PKCS#7. Key texts give key and IV (text
// forms) or the key with the `desFileIv` setting as IV (file forms). Weak and semi-weak
// keys are refused. Nothing is caught: every failure reaches the caller. Main thread.

#include <string>
#include <string_view>

#include "crypto/cipher.h"
#include "crypto/codec.h"
#include "engine/stream.h"

namespace Ostrel::Security {

class DESCEncryption {
 public:
  DESCEncryption() = delete;

  // Key and IV are the ASCII bytes ("?" for other characters) of the key text's first 8
  // characters; a key text of fewer than 8 raises std::runtime_error
  // "密钥长度无效，密钥必须是8位！" before anything else.
  static std::string DesEncrypt(std::string_view strText, std::string_view key);
  static std::string DesEncrypt(std::string_view strText, const Bytes& desKey, const Bytes& desIV);
  // Hex pairs of either case, counted in characters (an odd last character is ignored; a
  // bad pair raises FormatError);
  // a wrong key or damaged text raises CryptographicError.
  static std::string DesDecrypt(std::string_view pToDecrypt, std::string_view sKey);
  static std::string DesDecrypt(std::string_view pToDecrypt, const Bytes& desKey, const Bytes& desIV);

  // File forms: `fin` is read from its position, up to its length, and stays open; the
  // output is created or cut to 0 bytes and closed on every path, keeping what was written
  // when a step fails. The key is the UTF-8 of the key text's first 8 characters; a key
  // text of fewer than 8 raises std::out_of_range before the output is touched.
  static void DesEncrypt(engine::Stream& fin, const std::string& outFilePath, std::string_view key);
  static void DesEncrypt(engine::Stream& fin, const std::string& outFilePath, const Bytes& desKey, const Bytes& desIV);
  static void DesDecrypt(engine::Stream& fin, const std::string& outFilePath, std::string_view sDecrKey);
  static void DesDecrypt(engine::Stream& fin, const std::string& outFilePath, const Bytes& desKey, const Bytes& desIV);
};

}  // namespace Ostrel::Security
