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

// A fresh path beside `path` for a file that is written whole and then renamed over it:
// `path` + "." + `tag` + "-<process id>-<count>", unique within and across processes.
std::string UniqueSiblingPath(const std::string& path, std::string_view tag);

// Writes all of `bytes` to the open descriptor `fd`, going on after interrupted and partial
// writes. Returns false with errno set when a write fails (ENOSPC when it takes no bytes).
bool WriteAll(int fd, std::string_view bytes);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace engine
