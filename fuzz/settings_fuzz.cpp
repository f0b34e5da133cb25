// Settings files (Ostrel::Settings::LoadText). A file is taken whole or refused with a
// std::runtime_error that leaves the settings as they were.

#include <stdexcept>

#include "core/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Ostrel::Settings::Reset();
  try {
    Ostrel::Settings::LoadText(fuzz::Text(data, size), "settings.json");
  } catch (const std::runtime_error&) {
    fuzz::Check(Ostrel::Settings::Current() == Ostrel::Settings{}, "a refused settings file changes nothing");
  }
  Ostrel::Settings::Reset();
  return 0;
}
