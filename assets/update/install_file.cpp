#include "assets/update/install_file.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/file_util.h"
#include "engine/frame_budget.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

constexpr std::size_t kChunkSize = 1 << 20;

struct HookState {
  detail::InstallHook hook;
};

detail::InstallHook& Hook() { return engine::ProcessState<HookState>().hook; }

// The share of each frame that batch installs spend, all batches together.
struct FlushBudgetState {
  engine::FrameBudget budget{std::chrono::milliseconds(2), 1};
};

engine::FrameBudget& Budget() { return engine::ProcessState<FlushBudgetState>().budget; }

void Notify(detail::InstallPoint point, const std::string& target) {
  if (auto& hook = Hook()) hook(point, target);
}

[[noreturn]] void Throw(const std::string& what) { throw std::runtime_error(what); }

// The move of InstallFileMove; false with `error` set (`source` removed) when it fails.
bool MoveFinished(const std::string& source, const std::string& target, std::string& error) {
  // The folder is left to the caller, who flushes it once for many moves (a killed process
  // keeps the rename all the same).
  if (!engine::CommitFinishedFile(source, target, engine::Durability::File, error,
                                  [&] { Notify(detail::InstallPoint::Flushed, target); }))
    return false;
  Notify(detail::InstallPoint::Renamed, target);
  return true;
}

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
  std::string error;
  if (!MoveFinished(source, target, error)) Throw(error);
}

// ---- InstallBatch ----------------------------------------------------------------------

InstallBatch::InstallBatch(std::string folder) : _folder(std::move(folder)) {}

void InstallBatch::Add(std::string written, std::string target) {
  _files.push_back({std::move(written), std::move(target)});
  _folderFlushed = false;
}

bool InstallBatch::Step(bool last) {
  // Each pass is one slice: a file, or the folder once the last files are through.
  for (;;) {
    if (_group == 0 && !_files.empty()) {
      _group = _files.size();
      _next = 0;
    }
    if (_group == 0 && (!last || _folderFlushed)) return last;
    if (!Budget().Left()) return false;
    if (_next < _group) {
      Install(_files[_next++]);
      if (_next == _group) {
        _files.erase(_files.begin(), _files.begin() + static_cast<std::ptrdiff_t>(_group));
        _group = 0;
      }
      continue;
    }
    // The renames reach the disk with the folder.
    std::string error;
    if (!engine::SyncFolder(_folder, error)) _errors.push_back(std::move(error));
    _folderFlushed = true;
  }
}

void InstallBatch::Install(const File& file) {
  std::string error;
  const bool installed = file.target.empty() ? engine::SyncFile(file.written, error)
                                             : MoveFinished(file.written, file.target, error);
  if (!installed) _errors.push_back(std::move(error));
}

namespace detail {
void SetInstallHook(InstallHook hook) { Hook() = std::move(hook); }
}  // namespace detail

}  // namespace Ostrel::Asset
