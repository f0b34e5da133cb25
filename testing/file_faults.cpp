/*
 * Replaces five entries in the engine's table of system calls with the static functions of Access.
 * These record calls, ask Hit whether the configured fault applies, and otherwise forward to the
 * saved entries. Open keeps a list from descriptor to path, because write, fsync and close receive
 * only a descriptor while faults are chosen by path. The destructor puts the saved table back.
 */
#include "testing/file_faults.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {
// The static replacements reach their object through this pointer without a null check, so it is
// set before they are installed and cleared after they are removed.
FileFaults* active = nullptr;
}  // namespace

struct FileFaults::Access {
  static FileFaults& Self() { return *active; }

  // Gives an empty path for a descriptor that was not opened through Open, for example one opened
  // before this object existed.
  static std::string PathOf(int fd) {
    for (const auto& [open, path] : Self()._open)
      if (open == fd) return path;
    return {};
  }

  static bool Hit(FileCall call, const std::string& path) {
    auto& self = Self();
    if (self._fault.call != call) return false;
    // The check for an empty path matters when `_pathPart` is empty too: find would then match,
    // and unknown descriptors would be hit.
    if (path.empty() || path.find(self._pathPart) == std::string::npos) return false;
    ++self._hits;
    return true;
  }

  static int Open(const char* path, int flags, mode_t mode) {
    auto& self = Self();
    const int fd = self._saved.open(path, flags, mode);
    if (fd >= 0) {
      // The system reuses descriptor numbers, and PathOf returns the first match, so a stale entry
      // would hide the new path.
      std::erase_if(self._open, [&](const auto& entry) { return entry.first == fd; });
      self._open.emplace_back(fd, path);
      self._calls.push_back(std::string("open ") + path);
    }
    return fd;
  }

  static ssize_t Write(int fd, const void* buffer, std::size_t size) {
    auto& self = Self();
    if (Hit(FileCall::Write, PathOf(fd))) {
      // With `shortWrite` 4, a write of 10 bytes returns 4 and the retry with the other 6 fails. A
      // first write of 4 bytes or fewer fails at once. The short write happens once per FileFaults
      // object, not once per file.
      if (self._fault.shortWrite > 0 && !self._shortDone && size > self._fault.shortWrite) {
        self._shortDone = true;
        return self._saved.write(fd, buffer, self._fault.shortWrite);
      }
      errno = self._fault.error;
      return -1;
    }
    return self._saved.write(fd, buffer, size);
  }

  static int Fsync(int fd) {
    auto& self = Self();
    const std::string path = PathOf(fd);
    // Recorded before the fault is applied, so a flush that fails is listed as well.
    self._calls.push_back("fsync " + path);
    if (Hit(FileCall::Fsync, path)) {
      errno = self._fault.error;
      return -1;
    }
    return self._saved.fsync(fd);
  }

  static int Close(int fd) {
    auto& self = Self();
    const std::string path = PathOf(fd);
    // The path is fetched before this entry goes, as Hit needs it below. The entry goes before the
    // real close, after which the number may be handed out again.
    std::erase_if(self._open, [&](const auto& entry) { return entry.first == fd; });
    const int rc = self._saved.close(fd);  // the descriptor is released either way
    if (Hit(FileCall::Close, path)) {
      errno = self._fault.error;
      return -1;
    }
    return rc;
  }

  static int Rename(const char* from, const char* to) {
    auto& self = Self();
    self._calls.push_back(std::string("rename ") + from + " -> " + to);
    // On a hit the real rename is not run, so source and target stay as they were.
    if (Hit(FileCall::Rename, from)) {
      errno = self._fault.error;
      return -1;
    }
    return self._saved.rename(from, to);
  }
};

FileFaults::FileFaults(FileFault fault, std::string pathPart)
    : _fault(fault), _pathPart(std::move(pathPart)), _saved(engine::detail::SystemCalls()) {
  // Thrown before the table is touched. The destructor does not run for a constructor that throws,
  // so the first object stays in force.
  if (active) throw std::logic_error("one FileFaults at a time");
  active = this;
  auto& calls = engine::detail::SystemCalls();
  calls.open = &Access::Open;
  calls.write = &Access::Write;
  calls.fsync = &Access::Fsync;
  calls.close = &Access::Close;
  calls.rename = &Access::Rename;
}

FileFaults::~FileFaults() {
  engine::detail::SystemCalls() = _saved;
  active = nullptr;
}

}  // namespace testing_support
