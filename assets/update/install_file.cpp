#include "assets/update/install_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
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

// The move of InstallFileMove (with Durability::Process: of a file flushed already); false
// with `error` set (`source` removed) when it fails.
bool MoveFinished(const std::string& source, const std::string& target, std::string& error,
                  engine::Durability durability = engine::Durability::File) {
  // The folder is left to the caller, who flushes it once for many moves (a killed process
  // keeps the rename all the same).
  if (!engine::CommitFinishedFile(source, target, durability, error,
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
  _files.push_back({std::move(written), std::move(target), nullptr});
  _folderFlushed = false;
  _folderFlush.reset();  // a flush of the folder begun before misses this name
}

bool InstallBatch::Step(bool last) {
  // Each pass is one slice: a file handed to the worker, a flushed file moved onto its
  // name, or the folder once the last files are through.
  for (;;) {
    const bool frontFlushed = !_files.empty() && _files.front().flush && _files.front().flush->IsDone();
    const bool toHand = _handed < _files.size();
    if (!frontFlushed && !toHand) {
      if (!_files.empty() || !last || _folderFlushed) return last && _files.empty() && _folderFlushed;
      if (_folderFlush && !_folderFlush->IsDone()) return false;
    }
    if (!Budget().Left()) return false;
    if (frontFlushed) {
      Install(_files.front());
      _files.pop_front();
      --_handed;
    } else if (toHand) {
      auto& file = _files[_handed++];
      file.flush = engine::StartFileFlush(file.written);
    } else if (!_folderFlush) {
      // The renames reach the disk with the folder.
      _folderFlush = engine::StartFolderFlush(_folder);
    } else {
      if (!_folderFlush->Ok()) _errors.push_back(_folderFlush->Error());
      _folderFlush.reset();
      _folderFlushed = true;
    }
  }
}

void InstallBatch::Install(const File& file) {
  std::string error;
  bool installed = file.flush->Ok();
  if (!installed) {
    error = file.flush->Error();
    if (!file.target.empty()) std::remove(file.written.c_str());  // the target stays as it was
  } else if (!file.target.empty()) {
    installed = MoveFinished(file.written, file.target, error, engine::Durability::Process);
  }
  if (!installed) _errors.push_back(std::move(error));
}

namespace detail {
void SetInstallHook(InstallHook hook) { Hook() = std::move(hook); }
}  // namespace detail

}  // namespace Ostrel::Asset
