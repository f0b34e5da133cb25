#pragma once
// File helpers of the engine layer. WriteFileAtomic never leaves a torn file where a good
// one stood: it writes a sibling, flushes it to disk and renames it over the target.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Creates missing parent folders. Returns false (and leaves the target untouched) when any
// step fails; `error`, when given, receives the reason.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace engine
