#include "assets/download/download_file_task.h"

#include <filesystem>
#include <system_error>

#include "assets/const.h"
#include "assets/util.h"
#include "engine/file_digest.h"
#include "engine/file_util.h"
#include "engine/http_header.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/web_request.h"

namespace Ostrel::Asset {

namespace fs = std::filesystem;

namespace {

double Now() { return engine::Time::RealtimeSinceStartup(); }

// A length a file can have, or nothing (a length above the largest file size is none).
std::optional<uint64_t> ParseLength(const std::optional<std::string>& text) {
  return text ? engine::ParseContentLength(*text) : std::nullopt;
}

}  // namespace

DownloadFileTask::DownloadFileTask(std::string path, std::string savePath, std::string hash)
    : DownloadPath(std::move(path)), SavePath(std::move(savePath)), FileHash(std::move(hash)) {}

DownloadFileTask::~DownloadFileTask() = default;

float DownloadFileTask::Progress() const {
  return static_cast<float>(_downloadedBytes) / static_cast<float>(_downloadTotalSize);
}

void DownloadFileTask::OnStart() { _downloadStatus = DownLoadStatus::GetHeader; }

TaskStatus DownloadFileTask::OnProcess() {
  for (;;) {
    std::optional<TaskStatus> reported;
    switch (_downloadStatus) {
      case DownLoadStatus::GetHeader: reported = StepGetHeader(); break;
      case DownLoadStatus::PrepareDownload: reported = StepPrepareDownload(); break;
      case DownLoadStatus::Download: reported = StepDownload(); break;
      case DownLoadStatus::VerifyingFile: reported = StepVerifyingFile(); break;
      case DownLoadStatus::Success: return TaskStatus::Success;
      case DownLoadStatus::Failed: return TaskStatus::Fail;
      case DownLoadStatus::None: return TaskStatus::Running;
    }
    if (reported) return *reported;
  }
}

std::optional<TaskStatus> DownloadFileTask::StepGetHeader() {
  _header = std::make_shared<engine::WebRequest>(DownloadPath, "HEAD");
  _header->Send();
  _headerSentRealtime = Now();
  _downloadStatus = DownLoadStatus::PrepareDownload;
  return std::nullopt;
}

std::optional<TaskStatus> DownloadFileTask::StepPrepareDownload() {
  if (!_header) {
    engine::Debug::LogError("get header info error");
    return EndFailed("get header info error");
  }
  if (!_header->IsDone()) {
    // The header wait is bounded like a stalled transfer; its failure is not examined.
    if (Now() - _headerSentRealtime <= Const::DownloadTimeOut()) return TaskStatus::Running;
    _header->Abort();
  }
  if (const auto length = ParseLength(_header->GetResponseHeader(DownloadHeaderKey))) {
    SetDownloadTotalSize(*length);
    // Only a successful reply gives the file's own length; an error page's length is
    // still taken as the expected size, but never decides that a cached file is too long.
    _sizeFromHeader = _header->Succeeded();
  }

  if (!TargetInsideCache()) {
    const std::string message = "save path outside the cache folder: " + SavePath;
    engine::Debug::LogError(message);
    return EndFailed(message);
  }
  // Another task's transfer is writing this file: wait without spending anything.
  if (engine::WebRequest::IsFileBeingWritten(SavePath)) return TaskStatus::Running;

  uint64_t offset = 0;
  if (ReDownload) {
    if (const auto length = detail::RegularFileLength(SavePath)) {
      offset = *length;
      if (offset == _downloadTotalSize) {
        _downloadedBytes = offset;
        _writtenMd5.reset();
        _downloadStatus = DownLoadStatus::VerifyingFile;
        return TaskStatus::Running;
      }
      if (_sizeFromHeader && offset > _downloadTotalSize) {
        // Longer than the file on the server: a range from its end could never succeed.
        DeleteTarget();
        offset = 0;
      }
    }
  }

  _fileOriginLength = offset;
  _content = std::make_shared<engine::WebRequest>(DownloadPath, "GET");
  // A failed attempt may have left bytes of a bad reply on its connection.
  if (RetryCount > 0) _content->SetFreshConnection();
  if (offset != 0) {
    engine::Debug::Log("断点续传====" + std::to_string(offset) + " path=" + DownloadPath);
    _content->SetRequestHeader("Range", "bytes=" + std::to_string(offset) + "-");
    _content->DownloadToFile(SavePath, engine::FileSinkMode::Append);
  } else {
    _content->DownloadToFile(SavePath, engine::FileSinkMode::CreateOrReplace);
    if (!FileHash.empty()) _content->ComputeMd5();
  }
  _content->Send();
  StartStallWatch();
  _downloadStatus = DownLoadStatus::Download;
  return std::nullopt;
}

std::optional<TaskStatus> DownloadFileTask::StepDownload() {
  _downloadedBytes = _fileOriginLength + _content->DownloadedBytes();
  if (!_content->IsDone()) {
    RunStallWatch();
    return TaskStatus::Running;
  }
  if (!_content->Succeeded()) {
    // A range the server cannot serve means the partial file is no good, unless it is
    // the whole file already (a header reply without a length made it look partial): its
    // digest is read first, in slices across frames.
    const bool unservedRange = _content->ResponseCode() == 416 && _fileOriginLength > 0;
    if (unservedRange && !FileHash.empty()) {
      if (!_verify) _verify = std::make_unique<engine::FileDigest>(SavePath);
      if (!_verify->Step()) return TaskStatus::Running;
    }
    _errorMsg = _content->Error();
    ResponseCode = _content->ResponseCode();
    ++RetryCount;
    if (unservedRange) {
      const bool whole = _verify && _verify->Md5() == FileHash;
      _verify.reset();
      if (whole) {
        _downloadedBytes = _fileOriginLength;
        _downloadStatus = DownLoadStatus::Success;
        ReleaseRequests();
        return TaskStatus::Success;
      }
      DeleteTarget();
    }
    if (RetryCount > RetryDownloadCount) {
      engine::Debug::Log("重试后还是网络错误，直接失败");
      return EndFailed(_content->Error());
    }
    engine::Debug::Log("网络异常 重新开始下载=" + DownloadPath + " code=" + std::to_string(ResponseCode) +
                       " msg=" + _content->Error());
    _downloadStatus = DownLoadStatus::PrepareDownload;
    return TaskStatus::Running;
  }
  _writtenMd5 = _fileOriginLength == 0 ? _content->WrittenMd5() : std::nullopt;
  _downloadStatus = DownLoadStatus::VerifyingFile;
  return std::nullopt;
}

std::optional<TaskStatus> DownloadFileTask::StepVerifyingFile() {
  uint64_t written = 0;
  if (_content) written = _content->DownloadedBytes();
  _content.reset();  // closes the file
  if (engine::WebRequest::IsFileBeingWritten(SavePath)) {
    _writtenMd5.reset();  // the file changes under another transfer: read it once it ends
    _verify.reset();
    return TaskStatus::Running;
  }

  bool passed = false;
  const auto length = detail::RegularFileLength(SavePath);
  if (!length) {
    _errorMsg = "file not exists";
  } else {
    const bool sizeMatches = *length == _downloadTotalSize;
    if (!sizeMatches) _errorMsg = "file size error";
    if (!FileHash.empty()) {
      std::string digest;
      if (_writtenMd5 && written == *length) {
        digest = *_writtenMd5;
      } else {
        // Read in slices across frames; a file changed in between fails the check.
        if (!_verify) {
          _writtenMd5.reset();
          _verify = std::make_unique<engine::FileDigest>(SavePath);
        }
        if (!_verify->Step()) return TaskStatus::Running;
        digest = _verify->Md5().value_or(std::string());
      }
      passed = digest == FileHash;
      if (!passed) _errorMsg = "file hash error";
    } else {
      passed = sizeMatches;
    }
  }
  _writtenMd5.reset();
  _verify.reset();
  if (passed) {
    _downloadStatus = DownLoadStatus::Success;
    ReleaseRequests();
    return TaskStatus::Success;
  }

  DeleteTarget();
  ++RetryCount;
  if (RetryCount > RetryDownloadCount) return EndFailed(_errorMsg.value_or(std::string()));
  engine::Debug::Log("验证失败后删除文件，尝试重新下载");
  _downloadStatus = DownLoadStatus::PrepareDownload;
  return TaskStatus::Running;
}

void DownloadFileTask::StartStallWatch() {
  _latestDownloadBytes = _fileOriginLength;
  _latestDownloadRealtime = Now();
  _isAbort = false;
}

void DownloadFileTask::RunStallWatch() {
  if (_isAbort) return;
  const double now = Now();
  if (_downloadedBytes != _latestDownloadBytes) {
    _latestDownloadBytes = _downloadedBytes;
    _latestDownloadRealtime = now;
  }
  if (now - _latestDownloadRealtime > Const::DownloadTimeOut()) {
    _content->Abort();
    _isAbort = true;
  }
}

TaskStatus DownloadFileTask::EndFailed(std::string message) {
  _downloadStatus = DownLoadStatus::Failed;
  ReleaseRequests();
  Fail(std::move(message));
  return TaskStatus::Fail;
}

void DownloadFileTask::ReleaseRequests() {
  _content.reset();  // an unfinished request aborts itself when released
  _header.reset();
  _verify.reset();
}

void DownloadFileTask::Abort() {
  Fail("abort");
  ReleaseRequests();
  _downloadStatus = DownLoadStatus::Failed;
}

bool DownloadFileTask::TargetInsideCache() const { return engine::IsPathInside(SavePath, Const::SavePath()); }

void DownloadFileTask::DeleteTarget() const {
  std::error_code ec;
  fs::remove(SavePath, ec);
}

}  // namespace Ostrel::Asset
