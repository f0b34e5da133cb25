#include "assets/update/install_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/file_util.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

constexpr std::size_t kChunkSize = 1 << 20;

struct HookState {
  detail::InstallHook hook;
};

detail::InstallHook& Hook() { return engine::ProcessState<HookState>().hook; }

void Notify(detail::InstallPoint point, const std::string& target) {
  if (auto& hook = Hook()) hook(point, target);
}

[[noreturn]] void Throw(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// Closes the descriptor when the scope ends, whatever happens.
class Fd {
 public:
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() {
    if (_fd >= 0) ::close(_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return _fd; }
  // Closes now and reports the result (a deferred write error shows here).
  int Close() {
    const int r = ::close(_fd);
    _fd = -1;
    return r;
  }

 private:
  int _fd;
};

void SyncFolderOf(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename itself has happened; only its durability is at stake
  ::fsync(fd);
  ::close(fd);
}

// `syncFolder`: also flush the folder, so that the rename itself survives a power loss.
void RenameOver(const std::string& sibling, const std::string& target, bool syncFolder) {
  if (::rename(sibling.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(sibling.c_str());
    Throw("cannot rename " + sibling + " to " + target, error);
  }
  if (syncFolder) SyncFolderOf(target);
  Notify(detail::InstallPoint::Renamed, target);
}

}  // namespace

std::string InstallSiblingPath(const std::string& target) { return target + ".install"; }

void InstallFileCopy(const std::string& source, const std::string& target) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) Throw("cannot open " + source, errno);

  std::error_code ec;
  const auto parent = std::filesystem::path(target).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  const std::string sibling = InstallSiblingPath(target);
  try {
    Fd out(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.Get() < 0) Throw("cannot create " + sibling, errno);
    Notify(detail::InstallPoint::SiblingOpened, target);

    std::vector<char> buffer(kChunkSize);
    for (;;) {
      const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Throw("cannot read " + source, errno);
      if (n == 0) break;
      if (!engine::WriteAll(out.Get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))))
        Throw("cannot write " + sibling, errno);
      Notify(detail::InstallPoint::ChunkWritten, target);
    }
    if (::fsync(out.Get()) != 0) Throw("cannot flush " + sibling, errno);
    if (out.Close() != 0) Throw("cannot close " + sibling, errno);
    Notify(detail::InstallPoint::Flushed, target);
  } catch (...) {
    ::unlink(sibling.c_str());
    throw;
  }
  RenameOver(sibling, target, true);
}

void InstallFileMove(const std::string& source, const std::string& target) {
  try {
    Fd file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) Throw("cannot open " + source, errno);
    if (::fsync(file.Get()) != 0) Throw("cannot flush " + source, errno);
    Notify(detail::InstallPoint::Flushed, target);
  } catch (...) {
    ::unlink(source.c_str());
    throw;
  }
  // Moves serve the many bundle copies of an unpack, several per frame: the folder is not
  // flushed for each (a killed process keeps the rename all the same).
  RenameOver(source, target, false);
}

namespace detail {
void SetInstallHook(InstallHook hook) { Hook() = std::move(hook); }
}  // namespace detail

}  // namespace Ostrel::Asset
