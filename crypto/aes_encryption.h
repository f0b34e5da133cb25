#pragma once
// AES operations for the game module: text to Base64 cipher text and back, keyed by a key
// text, key bytes or a caller-configured cipher object; cipher streams over open streams;
// whole-file encryption and decryption; random keys. The IV of the key-text and key-bytes
// forms is the `aesIv` setting (16 bytes), which must be set before any mode but ECB is
// used. Synchronous, main thread; nothing is cached between calls.

#include <memory>
#include <string>
#include <string_view>

#include "crypto/cipher.h"
#include "crypto/codec.h"
#include "engine/stream.h"

namespace Ostrel::Security {

// The caller's own cipher settings, used exactly as given (the `aesIv` setting does not
// apply). The caller owns it; the operations only read it.
struct AesOptions {
  Bytes Key;
  Bytes IV;
  CipherMode Mode = CipherMode::CBC;
  PaddingMode Padding = PaddingMode::PKCS7;
};

class AESEncryption {
 public:
  AESEncryption() = delete;

  // Base64 of `length` / 8 random bytes; `length` must be 128, 192 or 256, else
  // CryptographicError.
  static std::string GenerateAesKey(int length);

  // Base64 cipher text of the UTF-8 text. Raise CryptographicError for a refused key
  // (a key text with a non-ASCII character among its first 32 characters), a refused mode
  // (OFB, CTS or an unknown value) or an unset IV setting.
  static std::string AESEncrypt(std::string_view encryptString, std::string_view encryptKey,
                                CipherMode mode = CipherMode::CBC);
  static std::string AESEncrypt(std::string_view encryptString, const Bytes& encryptKey,
                                CipherMode mode = CipherMode::CBC);
  static std::string AESEncrypt(std::string_view encryptString, const AesOptions& options);

  // The plain text, or "" on any failure whatever; never raises. Malformed UTF-8 in the
  // plain bytes reads as U+FFFD.
  static std::string AESDecrypt(std::string_view decryptString, std::string_view decryptKey,
                                CipherMode mode = CipherMode::CBC);
  static std::string AESDecrypt(std::string_view decryptString, const Bytes& decryptKey,
                                CipherMode mode = CipherMode::CBC);
  static std::string AESDecrypt(std::string_view decryptString, const AesOptions& options);

  // A cipher stream over the borrowed `fs`, which must outlive it: writing encrypts into
  // `fs`, reading decrypts from it. Closing the cipher stream completes it and closes `fs`.
  // A refused mode is raised by the first write or read.
  static std::unique_ptr<CryptoStream> AESEncryptStream(engine::Stream& fs, std::string_view decryptKey,
                                                        CipherMode mode = CipherMode::CBC);
  static std::unique_ptr<CryptoStream> AESEncryptStream(engine::Stream& fs, const Bytes& decryptKey,
                                                        CipherMode mode = CipherMode::CBC);
  static std::unique_ptr<CryptoStream> AESDecryptStream(engine::Stream& fs, std::string_view decryptKey,
                                                        CipherMode mode = CipherMode::CBC);
  static std::unique_ptr<CryptoStream> AESDecryptStream(engine::Stream& fs, const Bytes& decryptKey,
                                                        CipherMode mode = CipherMode::CBC);

  // Encrypts the bytes of `input` from its position to its end into a new file at
  // `outputPath` (an existing file is replaced). `input` stays open. The output is closed
  // on every path; a failure keeps what was written.
  static void AESEncryptFile(engine::Stream& input, const std::string& outputPath, std::string_view key,
                             CipherMode mode = CipherMode::CBC);
  // Decrypts `input` into a new file at `outputPath`, in 1024-byte pieces. Closes `input`
  // (also on failure, once the decrypting stream exists) and the output.
  static void AESDecryptFile(engine::Stream& input, const std::string& outputPath, std::string_view key,
                             CipherMode mode = CipherMode::CBC);
};

namespace detail {
// The 32 bytes of a key text: its first 32 characters, padded with spaces; more than 32
// bytes when one of them is not ASCII (which the cipher then refuses).
Bytes AesKeyFromText(std::string_view key);
}  // namespace detail

}  // namespace Ostrel::Security
