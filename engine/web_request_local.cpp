// The shipped-content copy of web requests: a path inside the shipped content folder is
// read in pieces of at most 4 MiB per pump, so that no file size makes a frame long. A
// copy that replaces its target goes through a sibling renamed over it at the end, so a
// copy that fails or is aborted half-way leaves the old target and nothing beside it.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "engine/web_request_state.h"

namespace engine {

namespace {

constexpr std::size_t kLocalChunk = 4 * 1024 * 1024;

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
  localChunk.resize(kLocalChunk);
  const ssize_t got = source.Read(localChunk.data(), localChunk.size());
  if (got < 0) {
    CloseSink();
    return Complete(WebRequestResult::ConnectionError, "Cannot read file " + localPath + ": " + std::strerror(errno));
  }
  if (got > 0) {
    if (!Store(localChunk.data(), static_cast<std::size_t>(got))) {
      CloseSink();
      return Complete(WebRequestResult::DataProcessingError, sinkError);
    }
    // A regular file reads short only at its end, which spares a pump for the empty read.
    if (static_cast<std::size_t>(got) == localChunk.size()) return;
  }
  // The end of the source: an empty source still leaves the file.
  if (hasFile && !replacement.IsOpen() && !file.IsOpen()) Store("", 0);
  // Its users move the copy on and flush it there (the unpack installs it): not flushed here.
  if (replacement.IsOpen() && !replacement.Commit(Durability::Process, sinkError)) {
    CloseSink();
    return Complete(WebRequestResult::DataProcessingError, sinkError);
  }
  CloseSink();
  if (!sinkError.empty()) return Complete(WebRequestResult::DataProcessingError, sinkError);
  code = 200;
  Complete(WebRequestResult::Success, "");
}

}  // namespace engine
