/*
 * Runs DES over texts and files with one fixed choice of mode and padding. A key text is reduced
 * to its first 8 characters, as ASCII for texts and as UTF-8 for files; byte keys are passed on as
 * given. Texts are transformed in one call and carried as hex, while files flow piece by piece
 * through a write-mode CryptoStream. Key and IV bytes are checked when the transform is made,
 * which for files is after the output was cut.
 */
#include "crypto/desc_encryption.h"

#include <memory>
#include <stdexcept>

#include "core/settings.h"

namespace Ostrel::Security {
namespace {

constexpr std::size_t kKeyCharacters = 8;

// The text forms' key (also their IV).
Bytes TextKey(std::string_view key) {
  const std::u16string units = detail::ToUtf16(key);
  if (units.size() < kKeyCharacters) throw std::runtime_error("密钥长度无效，密钥必须是8位！");
  // The length test counts UTF-16 units, but ToAscii turns a surrogate pair into one "?": four
  // emoji pass the test, give a 4-byte key and are refused by the transform.
  return detail::AsBytes(detail::ToAscii(std::u16string_view(units).substr(0, kKeyCharacters)));
}

// Keeps non-ASCII characters as UTF-8, unlike TextKey, so 8 characters of which one is é make 9
// bytes, a size the transform refuses.
Bytes FileKey(std::string_view key) {
  const std::u16string units = detail::ToUtf16(key);
  if (units.size() < kKeyCharacters)
    throw std::out_of_range("The DES key text must have at least 8 characters; it has " + std::to_string(units.size()) +
                            ".");
  return detail::AsBytes(detail::ToUtf8(std::u16string_view(units).substr(0, kKeyCharacters)));
}

// The file forms' IV, from the "desFileIv" setting.
Bytes FileIv() { return detail::IvSetting(Settings::Current().desFileIv, "desFileIv", 8); }

std::unique_ptr<detail::CipherTransform> MakeTransform(const Bytes& key, const Bytes& iv, bool encrypt) {
  return std::make_unique<detail::CipherTransform>(CipherAlgorithm::DES, key, iv, CipherMode::CBC, PaddingMode::PKCS7,
                                                   encrypt);
}

void TransformFile(engine::Stream& fin, const std::string& outFilePath, const Bytes& key, const Bytes& iv,
                   bool encrypt) {
  engine::FileStream output(outFilePath, engine::FileMode::OpenOrCreate, engine::FileAccess::Write);
  // OpenOrCreate keeps the content of an existing file; without this cut a shorter result would be
  // followed by old bytes.
  output.SetLength(0);
  const std::int64_t length = fin.Length();
  // Declared after output so that it is destroyed first, while the stream it borrows still exists.
  CryptoStream cipher(output, MakeTransform(key, iv, encrypt), CryptoStreamMode::Write);
  char piece[100];
  std::int64_t total = 0;
  while (total < length) {
    const std::size_t n = fin.Read(piece);
    // The length counts from the start of the stream, the total from its position: from 50 in a
    // stream of 250, 200 bytes come and this empty read ends the loop.
    if (n == 0) break;
    cipher.Write(std::string_view(piece, n));
    total += static_cast<std::int64_t>(n);
  }
  // Writes the final block, or checks the padding when decrypting. It must be called explicitly,
  // as the destructor completes nothing and never raises.
  cipher.Close();
}

}  // namespace

std::string DESCEncryption::DesEncrypt(std::string_view strText, std::string_view key) {
  const Bytes bytes = TextKey(key);
  return DesEncrypt(strText, bytes, bytes);
}

std::string DESCEncryption::DesEncrypt(std::string_view strText, const Bytes& desKey, const Bytes& desIV) {
  return detail::HexUpper(MakeTransform(desKey, desIV, true)->TransformAll(strText));
}

std::string DESCEncryption::DesDecrypt(std::string_view pToDecrypt, std::string_view sKey) {
  const Bytes bytes = TextKey(sKey);
  return DesDecrypt(pToDecrypt, bytes, bytes);
}

std::string DESCEncryption::DesDecrypt(std::string_view pToDecrypt, const Bytes& desKey, const Bytes& desIV) {
  // Parsed before the transform is made, so bad hex raises FormatError even when the key bytes
  // would be refused too.
  const std::string cipherBytes = detail::ParseHexPairs(pToDecrypt);
  return detail::DecodeUtf8(MakeTransform(desKey, desIV, false)->TransformAll(cipherBytes));
}

void DESCEncryption::DesEncrypt(engine::Stream& fin, const std::string& outFilePath, std::string_view key) {
  // The key text is checked first, then the IV setting, and both before TransformFile opens the
  // output, so neither failure touches the file.
  const Bytes bytes = FileKey(key);
  TransformFile(fin, outFilePath, bytes, FileIv(), true);
}

void DESCEncryption::DesEncrypt(engine::Stream& fin, const std::string& outFilePath, const Bytes& desKey,
                                const Bytes& desIV) {
  TransformFile(fin, outFilePath, desKey, desIV, true);
}

void DESCEncryption::DesDecrypt(engine::Stream& fin, const std::string& outFilePath, std::string_view sDecrKey) {
  const Bytes bytes = FileKey(sDecrKey);
  TransformFile(fin, outFilePath, bytes, FileIv(), false);
}

void DESCEncryption::DesDecrypt(engine::Stream& fin, const std::string& outFilePath, const Bytes& desKey,
                                const Bytes& desIV) {
  TransformFile(fin, outFilePath, desKey, desIV, false);
}

}  // namespace Ostrel::Security
