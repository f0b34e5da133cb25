#include "assets/update/update_version_task.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "assets/catalog/addressable.h"
#include "assets/catalog/catalog_records.h"
#include "assets/catalog/catalogue_check.h"
#include "assets/const.h"
#include "assets/download/download_file_task.h"
#include "assets/task_runner.h"
#include "assets/update/install_file.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/update_context.h"
#include "assets/util.h"
#include "engine/file_util.h"

namespace Ostrel::Asset {
namespace {

// Steps a batch of bundles written in place until every one is flushed with their folder,
// so that a catalogue installed after it names only bytes that are on the disk (sliced
// across frames by the batch). The first bundle or folder that cannot be flushed fails it.
class FlushBundlesTask final : public Task {
 public:
  explicit FlushBundlesTask(std::shared_ptr<InstallBatch> installs) : _installs(std::move(installs)) {}

 protected:
  TaskStatus OnProcess() override {
    const bool flushed = _installs->Step(true);
    if (!_installs->Errors().empty()) {
      Fail(_installs->Errors().front());
      return TaskStatus::Fail;
    }
    return flushed ? TaskStatus::Success : TaskStatus::Running;
  }

 private:
  const std::shared_ptr<InstallBatch> _installs;
};

}  // namespace

UpdateVersionTask::UpdateVersionTask(std::shared_ptr<UpdateContext> context)
    : _context(context ? std::move(context) : std::make_shared<UpdateContext>()),
      _sequence(std::make_shared<SequenceTaskCollection>()),
      _downloadParallel(std::make_shared<ParallelTaskCollection>()) {}

UpdateVersionTask::~UpdateVersionTask() { AbortDownloads(); }

float UpdateVersionTask::Progress() const { return _downloadParallel->Progress(); }

void UpdateVersionTask::AbortDownloads() {
  for (const auto& download : _downloads)
    if (!download->IsDone()) download->Abort();
  _downloads.clear();
}

void UpdateVersionTask::OnStart() {
  // No transfer of an earlier run may go on writing into a file that this run opens.
  AbortDownloads();
  _sequence->Clear();
  _downloadParallel->Clear();

  _sequence->SetFailBreak(true);
  _downloadParallel->ParallelNum = 5;
  _downloadParallel->SetFailBreak(true);

  // The downloaded bundles go to the disk before the catalogue that names them: after a
  // power loss the installed catalogue must not name a bundle whose bytes never got there.
  // Each has its write-back started and is handed to the batch when its download
  // succeeds; the batch flushes them while the others download, and is through once all
  // are in.
  const auto installs = _installs = std::make_shared<InstallBatch>(Const::SavePath());
  if (!_context->NeedUpdateBundleList.Empty()) {
    for (const auto& bundle : _context->NeedUpdateBundleList) {
      auto download = std::make_shared<DownloadFileTask>(bundle->RemoteDataFilePath(),
                                                         bundle->CachedDataFilePath(), bundle->Hash);
      download->OnCompleted([installs, path = bundle->CachedDataFilePath()](ITask& done) {
        if (done.Status() != TaskStatus::Success) return;
        engine::StartWriteback(path);
        installs->Add(path);
      });
      _downloads.push_back(download);
      _downloadParallel->AddTask(std::move(download));
    }
    _sequence->AddTask(_downloadParallel);
  }
  _sequence->AddTask(std::make_shared<FlushBundlesTask>(installs));
  // The sequence may outlive this task in a runner's list; it must not reach a task that
  // is gone.
  std::weak_ptr<Task> self = weak_from_this();
  _sequence->AddTask(std::make_shared<RunFunctionTask>([self] {
    auto task = std::static_pointer_cast<UpdateVersionTask>(self.lock());
    if (!task) throw std::runtime_error("the version switch is gone");
    task->TryCoverNewVersionData();
  }));
  _sequence->AddTask(std::make_shared<RunFunctionTask>([] { Addressable::Load(); }));
  _sequence->Run(TaskRunner::DownloadRunner);
}

TaskStatus UpdateVersionTask::OnProcess() {
  // The bundles downloaded so far go to the disk while the others download.
  if (!_downloadParallel->IsDone()) _installs->Step(false);
  if (!_sequence->IsDone()) return TaskStatus::Running;
  if (_sequence->Status() == TaskStatus::Fail) {
    Fail(_sequence->ErrorMsg().value_or(""));
    return TaskStatus::Fail;
  }
  return TaskStatus::Success;
}

void UpdateVersionTask::TryCoverNewVersionData() {
  // The temporary version file becomes the catalogue: it must hold a record, and when the
  // check found a new version, that very record. A later check may have replaced it with
  // a version whose bundles this switch never fetched; installing that, or a file without
  // a record, would leave a catalogue that names what the cache lacks.
  // A missing file is left to the copy below, which fails with its own error.
  const std::string versionTemp = Const::GetCacheTempPath(Const::VersionFileName);
  std::error_code missing;
  if (std::filesystem::exists(versionTemp, missing)) {
    const auto staged = Util::ReadJson<VersionData>(versionTemp);
    if (!staged) throw std::runtime_error(versionTemp + " holds no version record");
    const auto& expected = _context->NewVersionData;
    if (expected && (staged->Hash != expected->Hash || staged->Size != expected->Size))
      throw std::runtime_error(versionTemp + " no longer holds the checked version " + expected->Hash);
  }

  // The packages file goes first: until the version file names it, the installed version
  // file still names the old packages file, which stays in the cache.
  if (_context->NewVersionData) {
    if (auto refused = CatalogueCheck::Check(*_context->NewVersionData)) throw std::runtime_error(*refused);
    const std::string packages = _context->NewVersionData->NameHash();
    InstallFileCopy(Const::GetCacheTempPath(packages), Const::GetCachePath(packages));
  }
  InstallFileCopy(versionTemp, Const::GetCachePath(Const::VersionFileName));
}

}  // namespace Ostrel::Asset
