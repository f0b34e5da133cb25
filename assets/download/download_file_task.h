#pragma once
// Fetches one file from the content server into a local path: a header request for the
// size, a content request streamed straight into the file (resumed with a byte range when a
// partial file is there), up to three further attempts, a stall time-out on unscaled real
// time, and a check by size and, with an expected digest, by MD5. Every file the asset
// system downloads goes through this task. Stepped once per frame by its runner or
// collection; it only polls its web requests and never blocks: a file whose digest was not
// computed while it was written is read for its check in slices across frames.
//
// Two tasks never write one file at once: a task whose target is being written by another
// task's transfer waits in its current step (no request, attempt or stall time is spent)
// until that transfer has ended. The target must lie inside the cache folder; any other
// path fails the task before the file is touched.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "assets/download/download_task_base.h"

namespace engine {
class FileDigest;
class WebRequest;
}

namespace Ostrel::Asset {

class DownloadFileTask : public DownloadTaskBase {
 public:
  enum class DownLoadStatus : int32_t {
    None = 0,             // not started
    GetHeader = 1,        // the header request is to be sent
    PrepareDownload = 2,  // waiting for the header reply, then starting a content request
    Download = 3,         // the content request is running
    VerifyingFile = 4,    // the file is verified
    Success = 5,          // finished, the file is good
    Failed = 6,           // finished without a good file
  };

  // `path`: full address on the content server; `savePath`: the local target; `hash`:
  // expected MD5 as lower-case hex, or empty for none.
  DownloadFileTask(std::string path, std::string savePath, std::string hash);
  ~DownloadFileTask() override;

  const std::string DownloadPath;
  const std::string SavePath;
  const std::string FileHash;
  // True: an existing target stays and is resumed from its length (a file of the expected
  // size is only verified). False: every attempt downloads the whole file anew.
  bool ReDownload = true;

  DownLoadStatus DownloadStatus() const { return _downloadStatus; }
  // Bytes of the target so far: resume offset plus bytes of the current content request.
  uint64_t DownloadedBytes() const { return _downloadedBytes; }
  uint64_t DownloadTotalSize() const { return _downloadTotalSize; }
  // Writing 0 stores 1.
  void SetDownloadTotalSize(uint64_t size) { _downloadTotalSize = size == 0 ? 1 : size; }
  // DownloadedBytes / DownloadTotalSize; not clamped.
  float Progress() const override;

  // Fails the task with "abort", cancels both requests (a partial file stays for a later
  // resume) and ends in Failed; later steps report Fail without touching a request.
  void Abort();

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

  void SetDownloadStatus(DownLoadStatus status) { _downloadStatus = status; }
  void SetDownloadedBytes(uint64_t bytes) { _downloadedBytes = bytes; }

 private:
  static constexpr const char* DownloadHeaderKey = "Content-Length";
  static constexpr int32_t RetryDownloadCount = 3;

  // One step of the machine; nothing means "continue with the next step".
  std::optional<TaskStatus> StepGetHeader();
  std::optional<TaskStatus> StepPrepareDownload();
  std::optional<TaskStatus> StepDownload();
  std::optional<TaskStatus> StepVerifyingFile();
  void StartStallWatch();
  void RunStallWatch();
  TaskStatus EndFailed(std::string message);
  void ReleaseRequests();
  bool TargetInsideCache() const;
  void DeleteTarget() const;

  uint64_t _downloadTotalSize = 1;
  bool _sizeFromHeader = false;  // a successful header reply gave a parsable Content-Length
  std::shared_ptr<engine::WebRequest> _content;
  std::shared_ptr<engine::WebRequest> _header;
  double _headerSentRealtime = 0;
  bool _isAbort = false;
  uint64_t _latestDownloadBytes = 0;
  double _latestDownloadRealtime = 0;
  uint64_t _fileOriginLength = 0;
  // Set when the file was written from its first byte by the finished content request
  // and no other transfer could have touched it since: the verify step then uses the
  // digest computed while the bytes were written instead of reading the file again.
  std::optional<std::string> _writtenMd5;
  // The digest of a resumed or already complete file, read across frames.
  std::unique_ptr<engine::FileDigest> _verify;
  int32_t RetryCount = 0;
  int64_t ResponseCode = 0;
  DownLoadStatus _downloadStatus = DownLoadStatus::None;
  uint64_t _downloadedBytes = 0;
};

}  // namespace Ostrel::Asset
