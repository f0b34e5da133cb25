// Base64 (the strict decoder of the crypto utilities). Any bytes encode and decode back;
// a text that decodes gives three bytes per four characters, less the "=" fill.

#include "crypto/codec.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Ostrel::Security::detail;
  const std::string_view text = fuzz::Text(data, size);
  fuzz::Check(Base64Decode(Base64Encode(text)) == std::string(text), "Base64 of any bytes decodes back");

  const auto decoded = Base64Decode(text);
  if (!decoded) return 0;
  std::string compact;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  const std::size_t fill = compact.ends_with("==") ? 2 : compact.ends_with("=") ? 1 : 0;
  fuzz::Check(decoded->size() == compact.size() / 4 * 3 - fill, "a decoded text has its length");
  return 0;
}
