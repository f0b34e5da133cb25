#pragma once
// Installing a file of the cache folder without ever leaving a torn file where a good one
// stood: the new content is written to a sibling of the target's own (target + ".install"),
// flushed to disk, and renamed over the target. A process killed at any moment leaves the
// old target or the new one, and at worst a stale sibling that the next install replaces.
// Used by the unpack copies and the version switch. Synchronous; main thread only.

#include <functional>
#include <string>

namespace Ostrel::Asset {

// The sibling an install of `target` writes before renaming it: target + ".install".
std::string InstallSiblingPath(const std::string& target);

// Copies the bytes of `source` over `target` through the sibling; `source` stays. Missing
// parent folders of `target` are made. Throws std::runtime_error naming the file and the
// reason when anything fails (a missing source, a full disk); `target` is then untouched
// and the sibling removed.
void InstallFileCopy(const std::string& source, const std::string& target);

// Flushes the finished file `source` (a sibling written by someone else, e.g. a web
// request) and renames it over `target`; the folder itself is not flushed, which keeps
// the many copies of an unpack cheap. Throws std::runtime_error as above; on failure
// `source` is removed and `target` untouched.
void InstallFileMove(const std::string& source, const std::string& target);

namespace detail {

// The moments at which an install touches the disk, in order.
enum class InstallPoint {
  SiblingOpened,  // the sibling was created (empty)
  ChunkWritten,   // one more piece of the content is in the sibling
  Flushed,        // the sibling is complete and on disk
  Renamed,        // the sibling has replaced the target
};

// Test seam: called at each point above with the install's target. Tests use it to kill
// a process in the middle of an install. Empty by default.
using InstallHook = std::function<void(InstallPoint point, const std::string& target)>;
void SetInstallHook(InstallHook hook);

}  // namespace detail

}  // namespace Ostrel::Asset
