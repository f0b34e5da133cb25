// The shipped-content copy of web requests: a path inside the shipped content folder is
// read in pieces of 1 MiB, as many per pump as all copies together fit into 4 ms of the
// frame (at least four pieces per frame), so that no file size makes a frame long. A
// copy that replaces its target goes through a sibling renamed over it at the end, so a
// copy that fails or is aborted half-way leaves the old target and nothing beside it.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "engine/frame_budget.h"
#include "engine/reset.h"
#include "engine/web_request_state.h"

namespace engine {

namespace {

constexpr std::size_t kLocalChunk = 1024 * 1024;

struct CopyBudgetState {
  FrameBudget budget{std::chrono::milliseconds(4), 4};
  // The read buffer of every copy: they run one slice at a time on the main thread, and a
  // buffer made per copy costs as much as the copy of a small file.
  std::string chunk;
};

FrameBudget& CopyBudget() { return ProcessState<CopyBudgetState>().budget; }

std::string& CopyChunk() {
  auto& chunk = ProcessState<CopyBudgetState>().chunk;
  if (chunk.empty()) chunk.resize(kLocalChunk);
  return chunk;
}

}  // namespace

void WebRequest::Impl::StepLocal() {
  if (!buildError.empty()) return Complete(WebRequestResult::ConnectionError, buildError);
  if (!localStarted) {
    localStarted = true;
    const std::string cannotRead = "Cannot read file " + localPath;
    // Non-blocking, so that a FIFO in the shipped folder is refused below instead of
    // waiting for a writer; reads of a regular file are not affected.
    source = FileDescriptor::Open(localPath, O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (!source.IsOpen() || ::fstat(source.Get(), &info) != 0 || !S_ISREG(info.st_mode))
      return Complete(WebRequestResult::ConnectionError, cannotRead);
    expected = static_cast<std::uint64_t>(info.st_size);
    responseHeaders.emplace_back("Content-Length", std::to_string(expected));
    if (method == "HEAD") {  // the length only: nothing is read or stored
      code = 200;
      return Complete(WebRequestResult::Success, "");
    }
    if (hasFile && mode == FileSinkMode::CreateOrReplace) {
      replacement = FileReplacement::Begin(filePath, UniqueSiblingPath(filePath, "copy"), sinkError);
      if (!replacement.IsOpen()) return Complete(WebRequestResult::DataProcessingError, sinkError);
    }
  }
  std::string& chunk = CopyChunk();
  for (;;) {
    if (!CopyBudget().Left()) return;
    const ssize_t got = source.Read(chunk.data(), chunk.size());
    if (got < 0) {
      CloseSink();
      return Complete(WebRequestResult::ConnectionError, "Cannot read file " + localPath + ": " + std::strerror(errno));
    }
    if (got > 0 && !Store(chunk.data(), static_cast<std::size_t>(got))) {
      CloseSink();
      return Complete(WebRequestResult::DataProcessingError, sinkError);
    }
    // A regular file reads short only at its end, which spares a slice for the empty read.
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  // The end of the source: an empty source still leaves the file.
  if (hasFile && !replacement.IsOpen() && !file.IsOpen()) Store("", 0);
  // Its users move the copy on and flush it there (the unpack installs it): not flushed
  // here, only its write-back started.
  if (replacement.IsOpen() && !replacement.Commit(Durability::Started, sinkError)) {
    CloseSink();
    return Complete(WebRequestResult::DataProcessingError, sinkError);
  }
  CloseSink();
  if (!sinkError.empty()) return Complete(WebRequestResult::DataProcessingError, sinkError);
  code = 200;
  Complete(WebRequestResult::Success, "");
}

}  // namespace engine
