// Bundle files (engine::DecodeBundle). A file that is accepted holds each payload byte
// once, so it encodes back to exactly the same bytes.

#include "engine/bundle_format.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Text(data, size);
  const auto content = engine::DecodeBundle(bytes);
  if (!content) return 0;
  fuzz::Check(engine::EncodeBundle(*content) == bytes, "an accepted bundle file encodes back to its own bytes");
  return 0;
}
