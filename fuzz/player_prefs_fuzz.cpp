// Stored preferences files (engine::PlayerPrefs through its text form). Whatever a file
// holds, the values kept from it save without throwing, and the saved text reads back to
// itself.

#include "engine/player_prefs.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietLog();
  engine::detail::ReadPlayerPrefsText(fuzz::Text(data, size));
  const std::string saved = engine::detail::PlayerPrefsText();
  fuzz::Check(engine::detail::ReadPlayerPrefsText(saved), "saved preferences read back");
  fuzz::Check(engine::detail::PlayerPrefsText() == saved, "saved preferences read back to the same text");
  return 0;
}
