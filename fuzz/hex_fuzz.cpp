// Hex text (the pair parser behind DES decryption) and DES decryption of it. Pairs are
// counted in characters; a refusal is a FormatError or a CryptographicError whose message
// is valid UTF-8; a decrypted text is valid UTF-8.

#include "crypto/cipher.h"
#include "crypto/codec.h"
#include "crypto/desc_encryption.h"
#include "engine/text_encoding.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace Ostrel::Security;

bool IsUtf8(std::string_view text) { return engine::IsValidUtf8(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  try {
    const std::string bytes = detail::ParseHexPairs(text);
    fuzz::Check(bytes.size() == detail::Utf16Length(text) / 2, "one byte per two characters");
    fuzz::Check(detail::ParseHexPairs(detail::HexLower(bytes)) == bytes, "hex pairs read back");
  } catch (const FormatError& error) {
    fuzz::Check(IsUtf8(error.what()), "a hex refusal's message is UTF-8");
  }
  try {
    fuzz::Check(IsUtf8(DESCEncryption::DesDecrypt(text, "k3y!Ab9z")), "a decrypted text is UTF-8");
  } catch (const FormatError& error) {
    fuzz::Check(IsUtf8(error.what()), "a DES refusal's message is UTF-8");
  } catch (const CryptographicError& error) {
    fuzz::Check(IsUtf8(error.what()), "a DES refusal's message is UTF-8");
  }
  return 0;
}
