/*
 * Encrypts and decrypts text, streams and files with AES. Each call builds a CipherTransform from
 * a key, an IV, a mode and a padding; text calls run it in one go and carry the ciphertext as
 * Base64, while stream calls hand it to a CryptoStream, which the file calls pump data through.
 * Text keys are first shaped by AesKeyFromText, whereas byte keys pass unchanged. Without
 * AesOptions the IV comes from the current settings, so both directions need the same aesIv in
 * every mode but ECB.
 */
#include "crypto/aes_encryption.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "core/settings.h"

namespace Ostrel::Security {
namespace {

constexpr std::size_t kBlock = 16;

// ECB takes no IV, so it returns before the setting is read. For other modes the setting is read
// on each call, so a change applies to the next transform built.
Bytes SettingIv(CipherMode mode) {
  if (mode == CipherMode::ECB) return {};
  return detail::IvSetting(Settings::Current().aesIv, "aesIv", kBlock);
}

// PKCS7 pads even a full last block: in CBC, 16 bytes of input become 32 bytes of ciphertext, and
// 20 bytes also become 32.
std::unique_ptr<detail::CipherTransform> MakeTransform(const Bytes& key, CipherMode mode, bool encrypt) {
  const Bytes iv = SettingIv(mode);
  return std::make_unique<detail::CipherTransform>(CipherAlgorithm::AES, key, iv, mode, PaddingMode::PKCS7, encrypt);
}

std::unique_ptr<detail::CipherTransform> MakeTransform(const AesOptions& options, bool encrypt) {
  return std::make_unique<detail::CipherTransform>(CipherAlgorithm::AES, options.Key, options.IV, options.Mode,
                                                   options.Padding, encrypt);
}

// Everything, key forming included, is caught: any failure is "".
template <typename MakeFn>
std::string DecryptOrEmpty(std::string_view cipherText, MakeFn&& make) noexcept {
  // The transform is built by a callback so that a bad key or IV setting throws inside this block.
  // Text that is not Base64 returns before the key is touched. An empty result can also be the
  // true plaintext, so callers cannot tell the two apart.
  try {
    const auto bytes = detail::Base64Decode(cipherText);
    if (!bytes) return "";
    const auto transform = make();
    return detail::DecodeUtf8(transform->TransformAll(*bytes));
  } catch (...) {
    // OpenSSL keeps its errors in a per-thread queue; emptying it stops a later call from
    // reporting this failure as its own.
    ERR_clear_error();
    return "";
  }
}

}  // namespace

namespace detail {

// Fits a text key to 32 UTF-16 units. An ASCII key of 5 characters gets 27 trailing spaces, giving
// the 32 bytes of an AES-256 key.
Bytes AesKeyFromText(std::string_view key) {
  std::string text = GetSubString(key, 32, "");
  const std::size_t units = Utf16Length(text);
  // The test also protects the unsigned subtraction, which would wrap to a huge count if units
  // exceeded 32.
  if (units < 32) text.append(32 - units, ' ');
  return AsBytes(text);
}

}  // namespace detail

// The length is in bits: 256 gives 32 random bytes, returned as 44 characters of Base64.
std::string AESEncryption::GenerateAesKey(int length) {
  if (length != 128 && length != 192 && length != 256)
    throw CryptographicError("Specified key is not a valid size for this algorithm.");
  std::string key(static_cast<std::size_t>(length / 8), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
    ERR_clear_error();
    throw CryptographicError("OpenSSL could not make random bytes.");
  }
  return detail::Base64Encode(key);
}

std::string AESEncryption::AESEncrypt(std::string_view encryptString, std::string_view encryptKey, CipherMode mode) {
  return AESEncrypt(encryptString, detail::AesKeyFromText(encryptKey), mode);
}

// Nothing is caught here, so a rejected key reaches the caller as an exception, unlike in
// AESDecrypt.
std::string AESEncryption::AESEncrypt(std::string_view encryptString, const Bytes& encryptKey, CipherMode mode) {
  return detail::Base64Encode(MakeTransform(encryptKey, mode, true)->TransformAll(encryptString));
}

std::string AESEncryption::AESEncrypt(std::string_view encryptString, const AesOptions& options) {
  return detail::Base64Encode(MakeTransform(options, true)->TransformAll(encryptString));
}

std::string AESEncryption::AESDecrypt(std::string_view decryptString, std::string_view decryptKey, CipherMode mode) {
  return DecryptOrEmpty(decryptString, [&] { return MakeTransform(detail::AesKeyFromText(decryptKey), mode, false); });
}

std::string AESEncryption::AESDecrypt(std::string_view decryptString, const Bytes& decryptKey, CipherMode mode) {
  return DecryptOrEmpty(decryptString, [&] { return MakeTransform(decryptKey, mode, false); });
}

std::string AESEncryption::AESDecrypt(std::string_view decryptString, const AesOptions& options) {
  return DecryptOrEmpty(decryptString, [&] { return MakeTransform(options, false); });
}

std::unique_ptr<CryptoStream> AESEncryption::AESEncryptStream(engine::Stream& fs, std::string_view decryptKey,
                                                              CipherMode mode) {
  return AESEncryptStream(fs, detail::AesKeyFromText(decryptKey), mode);
}

std::unique_ptr<CryptoStream> AESEncryption::AESEncryptStream(engine::Stream& fs, const Bytes& decryptKey,
                                                              CipherMode mode) {
  return std::make_unique<CryptoStream>(fs, MakeTransform(decryptKey, mode, true), CryptoStreamMode::Write);
}

std::unique_ptr<CryptoStream> AESEncryption::AESDecryptStream(engine::Stream& fs, std::string_view decryptKey,
                                                              CipherMode mode) {
  return AESDecryptStream(fs, detail::AesKeyFromText(decryptKey), mode);
}

std::unique_ptr<CryptoStream> AESEncryption::AESDecryptStream(engine::Stream& fs, const Bytes& decryptKey,
                                                              CipherMode mode) {
  return std::make_unique<CryptoStream>(fs, MakeTransform(decryptKey, mode, false), CryptoStreamMode::Read);
}

void AESEncryption::AESEncryptFile(engine::Stream& input, const std::string& outputPath, std::string_view key,
                                   CipherMode mode) {
  // Declared before the crypto stream, so it is destroyed after the stream that writes to it.
  engine::FileStream output = engine::FileStream::Create(outputPath);
  const auto encrypting = AESEncryptStream(output, key, mode);
  // Exactly the bytes the input yields from its position on, however its reads are split.
  std::string buffer(64 * 1024, '\0');
  while (const std::size_t n = input.Read(buffer)) encrypting->Write(std::string_view(buffer.data(), n));
  // Padding can be added only once the input has ended, so the final block depends on this call.
  encrypting->Close();
}

void AESEncryption::AESDecryptFile(engine::Stream& input, const std::string& outputPath, std::string_view key,
                                   CipherMode mode) {
  engine::FileStream output = engine::FileStream::Create(outputPath);
  const auto decrypting = AESDecryptStream(input, key, mode);
  char piece[1024];
  std::size_t n;
  // A read shorter than the buffer ends the loop, so Read must fill it while enough data remains.
  // 2500 bytes arrive as 1024, 1024 and 452; exactly 2048 bytes take a third read that returns 0.
  do {
    n = decrypting->Read(piece);
    output.Write(std::string_view(piece, n));
  } while (n == sizeof piece);
  decrypting->Close();
  output.Close();
}

}  // namespace Ostrel::Security
