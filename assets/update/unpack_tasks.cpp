/*
 * Fills the cache folder with files from the shipped content, in tasks that are polled through
 * OnProcess while they report Running. UnpackFileTask does the copying: it writes to a sibling
 * path, and Install then puts the result on the cache path, at once or through a shared
 * InstallBatch. The version, packages file and bundle tasks decide what the cache lacks and start
 * an UnpackFileTask for it. The version file must be in place before CheckUnpackPackageTask
 * starts, because the packages file's name comes from it. RunFunctionTask stands apart and does
 * its whole work on start.
 */
#include "assets/update/unpack_tasks.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "assets/catalog/addressable.h"
#include "assets/catalog/catalog_records.h"
#include "assets/catalog/catalogue_check.h"
#include "assets/const.h"
#include "assets/download/download_file_task.h"
#include "assets/task_runner.h"
#include "assets/update/install_file.h"
#include "assets/util.h"
#include "engine/web_request.h"

namespace Ostrel::Asset {
namespace {

namespace fs = std::filesystem;

// A folder at the path, or an error while looking, counts as a missing file; the error_code
// overload keeps it from throwing.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A file that is already absent is no error, and a failed removal is ignored, so this can run as
// plain cleanup.
void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

// ---- RunFunctionTask -------------------------------------------------------------------

RunFunctionTask::RunFunctionTask(std::function<void()> action) : _action(std::move(action)) {}

void RunFunctionTask::OnStart() {
  try {
    if (_action) _action();
  } catch (const std::exception& error) {
    Fail(error.what());
    return;
  } catch (...) {
    Fail("unknown error");
    return;
  }
  Finish();
}

// ---- UnpackFileTask --------------------------------------------------------------------

UnpackFileTask::UnpackFileTask(std::string fileName, bool download)
    : _fileName(std::move(fileName)),
      _savePath(Const::GetCachePath(_fileName)),
      _writePath(InstallSiblingPath(_savePath)),
      _download(download) {}

UnpackFileTask::~UnpackFileTask() {
  // A copy still running must not go on writing once its task is gone.
  if (_request) _request->Abort();
}

void UnpackFileTask::OnStart() {
  // The old cached file goes before the copy starts, so a run that fails leaves no file at the
  // cache path, not even the earlier one.
  if (FileExists(_savePath)) RemoveFile(_savePath);
  RemoveSibling();
  _steps = Steps::LoadStreaming;
  _taskStatus = TaskStatus::Success;
  // Each step starts its transfer when its pointer is null, so both must be cleared for a new run
  // to send anything.
  _request.reset();
  _downloadFileTask.reset();
}

TaskStatus UnpackFileTask::OnProcess() {
  switch (_steps) {
    case Steps::LoadStreaming: return StepLoadStreaming();
    case Steps::Download: return StepDownload();
    case Steps::Done: break;
  }
  return _taskStatus;
}

TaskStatus UnpackFileTask::StepLoadStreaming() {
  if (!_request) {
    _progress = 0;
    _request = engine::WebRequest::Get(Const::GetStreamingPath(_fileName));
    _request->DownloadToFile(_writePath, engine::FileSinkMode::CreateOrReplace);
    _request->Send();
  }
  _progress = _request->DownloadProgress() * 0.5f;
  if (!_request->IsDone()) return TaskStatus::Running;

  // A successful request is not enough: the written file must also exist before it can be
  // installed.
  const bool copied = _request->Succeeded() && FileExists(_writePath);
  _request.reset();
  if (copied && Install()) {
    _progress = 1;
    _steps = Steps::Done;
    return _taskStatus;
  }
  // Nothing of a failed copy stays behind: a download must start from the first byte,
  // never join the server's file onto part of the shipped one.
  RemoveSibling();
  if (_download) {
    _steps = Steps::Download;
    // Still Running to the runner; this Fail is only a placeholder until StepDownload stores the
    // download's own result.
    _taskStatus = TaskStatus::Fail;
    return TaskStatus::Running;
  }
  RemoveFile(_savePath);
  _steps = Steps::Done;
  _taskStatus = TaskStatus::Fail;
  return TaskStatus::Fail;
}

TaskStatus UnpackFileTask::StepDownload() {
  if (!_downloadFileTask) {
    _downloadFileTask = std::make_shared<DownloadFileTask>(Const::GetRemotePath(_fileName), _writePath, "");
    _downloadFileTask->Run();
  }
  _progress = 0.5f + _downloadFileTask->Progress() * 0.5f;
  if (!_downloadFileTask->IsDone()) return TaskStatus::Running;

  _progress = 1;
  _steps = Steps::Done;
  _taskStatus = _downloadFileTask->Status();
  // A download that succeeds but cannot be installed counts as failed, since nothing reached the
  // cache path.
  if (_taskStatus == TaskStatus::Success && !Install()) _taskStatus = TaskStatus::Fail;
  if (_taskStatus != TaskStatus::Success) RemoveSibling();
  return _taskStatus;
}

bool UnpackFileTask::Install() {
  // With a batch, true means only that the file was handed over; a later flush or rename that
  // fails no longer changes this task's status.
  if (_installs) {
    _installs->Add(_writePath, _savePath);
    return true;
  }
  try {
    InstallFileMove(_writePath, _savePath);  // removes the sibling when it fails
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void UnpackFileTask::RemoveSibling() const { RemoveFile(_writePath); }

// ---- UnpackVersionTask -----------------------------------------------------------------

UnpackVersionTask::UnpackVersionTask(bool download)
    : _download(download), _savePath(Const::GetCachePath(Const::VersionFileName)) {}

void UnpackVersionTask::OnStart() {
  _unpackFileTask.reset();
  if (FileExists(_savePath)) {
    Finish();
    return;
  }
  _unpackFileTask = std::make_shared<UnpackFileTask>(std::string(Const::VersionFileName), _download);
  _unpackFileTask->Run(TaskRunner::Def);
}

TaskStatus UnpackVersionTask::OnProcess() {
  // No copy task was made because the version file was already cached.
  if (!_unpackFileTask) return TaskStatus::Success;
  if (!_unpackFileTask->IsDone()) return TaskStatus::Running;
  return _unpackFileTask->Status();
}

// ---- CheckUnpackPackageTask ------------------------------------------------------------

CheckUnpackPackageTask::CheckUnpackPackageTask(bool download)
    : _taskList(std::make_shared<ParallelTaskCollection>()), _download(download) {}

void CheckUnpackPackageTask::OnStart() {
  try {
    const auto version = Util::ReadJson<VersionData>(Const::GetCachePath(Const::VersionFileName));
    if (version) {
      // The check must come before NameHash is used in a path. A refusal is thrown so that the
      // catch below turns it into Fail with its reason.
      if (auto refused = CatalogueCheck::Check(*version)) throw std::runtime_error(*refused);
      const std::string packagesFile = version->NameHash();
      if (!FileExists(Const::GetCachePath(packagesFile)))
        _taskList->AddTask(std::make_shared<UnpackFileTask>(packagesFile, _download));
    }
  } catch (const std::exception& error) {
    Fail(error.what());
    return;
  }
  _taskList->Run(TaskRunner::Def);
}

TaskStatus CheckUnpackPackageTask::OnProcess() {
  // After a failed start the list was never run, so it must not be asked for its state.
  if (Status() == TaskStatus::Fail) return TaskStatus::Fail;
  if (!_taskList->IsDone()) return TaskStatus::Running;
  return _taskList->Status();
}

// ---- UnpackPackagesTask ----------------------------------------------------------------

UnpackPackagesTask::UnpackPackagesTask() : _taskList(std::make_shared<ParallelTaskCollection>()) {}

void UnpackPackagesTask::OnStart() {
  _taskList->ParallelNum = 5;
  _installs = std::make_shared<InstallBatch>(Const::SavePath());
  for (const auto& info : Addressable::GetCanUnpackBundles()) {
    auto copy = std::make_shared<UnpackFileTask>(info->Bundle->NameHash(), false);
    // The batch has to be set before the list runs, because Install chooses its way by whether one
    // is there.
    copy->InstallWith(_installs);
    _taskList->AddTask(std::move(copy));
  }
  _taskList->Run(TaskRunner::Def);
}

TaskStatus UnpackPackagesTask::OnProcess() {
  // The copies that finished in earlier frames are installed while the others go on.
  const bool copied = _taskList->IsDone();
  // Step is called in every frame, whatever `copied` says, so keep it out of the && below:
  // short-circuiting would hold back installs until the last copy ended.
  const bool installed = _installs->Step(copied);
  return copied && installed ? TaskStatus::Success : TaskStatus::Running;
}

float UnpackPackagesTask::Progress() const { return _taskList->Progress(); }

}  // namespace Ostrel::Asset
