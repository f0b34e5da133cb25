#include "engine/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>

namespace engine {
namespace {

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  const std::string sibling = UniqueSiblingPath(path, "write");
  const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, "cannot create " + sibling);

  if (!WriteAll(fd, bytes)) {
    Fail(error, "cannot write " + sibling);
    ::close(fd);
    ::unlink(sibling.c_str());
    return false;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    Fail(error, "cannot flush " + sibling);
    ::unlink(sibling.c_str());
    return false;
  }
  if (::rename(sibling.c_str(), path.c_str()) != 0) {
    Fail(error, "cannot rename " + sibling + " to " + path);
    ::unlink(sibling.c_str());
    return false;
  }
  return true;
}

std::string UniqueSiblingPath(const std::string& path, std::string_view tag) {
  static unsigned counter = 0;
  return path + "." + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::ios_base::failure&) {
    // The stream opens a folder (or a file that fails mid-read) and then throws on reading.
    return std::nullopt;
  }
}

}  // namespace engine
