#pragma once
// Shared by the fuzz targets: the libFuzzer entry point's signature, a check that stops the
// run with a message (a broken property is a finding, like a sanitizer report), and a
// silenced engine log so that refusals of bad input do not flood the output.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

// Installs a sink that drops every entry; call at the start of each input.
inline void QuietLog() {
  struct Quiet final : engine::LogSink {
    void Write(const engine::LogEntry&) override {}
  };
  static Quiet sink;
  static const bool installed = (engine::SetLogSink(&sink), true);
  (void)installed;
}

}  // namespace fuzz
