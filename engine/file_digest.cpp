#include "engine/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/file_util.h"
#include "engine/frame_budget.h"
#include "engine/hash_worker.h"
#include "engine/reset.h"

namespace engine {

namespace {

constexpr std::size_t kLastPiece = 1024 * 1024;

// Meters the worker's pieces under the test cap only.
struct DigestBudgetState {
  FrameBudget budget{std::chrono::milliseconds(2), 1};
};

FrameBudget& DigestBudget() { return ProcessState<DigestBudgetState>().budget; }

}  // namespace

FileDigest::FileDigest(std::string path) : _path(std::move(path)) {
  FileDescriptor file = FileDescriptor::Open(_path, O_RDONLY);
  if (!file.IsOpen()) {
    Fail("Cannot open file " + _path + ": " + std::strerror(errno));
    return;
  }
  struct stat opened {};
  if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    Fail("Cannot read file " + _path + ": not a regular file");
    return;
  }
  _metered = FrameBudget::SlicesPerFrameForTests() > 0;
  _job = detail::StartFileMd5Job(std::move(file), _path, opened, _metered);
}

FileDigest::~FileDigest() = default;

bool FileDigest::Fail(std::string error) {
  _error = std::move(error);
  _done = true;
  _job.reset();
  return true;
}

bool FileDigest::Step() {
  if (_done) return true;
  if (_metered) {
    int pieces = 0;
    while (DigestBudget().Left()) ++pieces;
    if (pieces > 0) _job->GrantAndWait(pieces);
  }
  // The last piece (about 2 ms of MD5 at most) is waited for, so that a small file is done
  // at the step that asks for it.
  if (!_job->WaitIfWithin(kLastPiece)) return false;
  if (!_job->Error().empty()) return Fail(_job->Error());
  _md5 = _job->Md5();
  _done = true;
  _job.reset();
  return true;
}

}  // namespace engine
