#include "assets/update/install_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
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

[[noreturn]] void Throw(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

std::string InstallSiblingPath(const std::string& target) { return target + ".install"; }

void InstallFileCopy(const std::string& source, const std::string& target) {
  const auto in = engine::FileDescriptor::Open(source, O_RDONLY);
  if (!in.IsOpen()) Throw("cannot open " + source + ": " + std::strerror(errno));

  std::string error;
  auto out = engine::FileReplacement::Begin(target, InstallSiblingPath(target), error);
  if (!out.IsOpen()) Throw(error);
  Notify(detail::InstallPoint::SiblingOpened, target);

  std::vector<char> buffer(kChunkSize);
  for (;;) {
    const ssize_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) Throw("cannot read " + source + ": " + std::strerror(errno));  // `out` removes the sibling
    if (n == 0) break;
    if (!out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)), error)) Throw(error);
    Notify(detail::InstallPoint::ChunkWritten, target);
  }
  // Catalogue files: the folder is flushed too, so that the new name survives a power loss.
  if (!out.Commit(engine::Durability::FileAndFolder, error, [&] { Notify(detail::InstallPoint::Flushed, target); }))
    Throw(error);
  Notify(detail::InstallPoint::Renamed, target);
}

void InstallFileMove(const std::string& source, const std::string& target) {
  // Moves serve the many bundle copies of an unpack, several per frame: the folder is not
  // flushed for each (a killed process keeps the rename all the same).
  std::string error;
  if (!engine::CommitFinishedFile(source, target, engine::Durability::File, error,
                                  [&] { Notify(detail::InstallPoint::Flushed, target); }))
    Throw(error);
  Notify(detail::InstallPoint::Renamed, target);
}

namespace detail {
void SetInstallHook(InstallHook hook) { Hook() = std::move(hook); }
}  // namespace detail

}  // namespace Ostrel::Asset
