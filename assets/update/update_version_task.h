#pragma once
// The version switch: downloads the bundles an update check listed (five at a time,
// straight into their final cache files, verified), flushes them to the disk by batch
// while the others download (sliced across frames, see install_file.h), installs the new
// packages and version files from their ".temp" files, and rebuilds the catalogue. A
// failure leaves the installed catalogue as it was; running the same task again aborts
// what is left of the earlier run and resumes. Queued on the download runner by Run();
// main thread only.

#include <memory>
#include <vector>

#include "assets/download/download_task_base.h"
#include "tasks/parallel_task_collection.h"
#include "tasks/sequence_task_collection.h"

namespace Ostrel::Asset {

class DownloadFileTask;
class InstallBatch;
class UpdateContext;

class UpdateVersionTask : public DownloadTaskBase {
 public:
  explicit UpdateVersionTask(std::shared_ptr<UpdateContext> context);
  ~UpdateVersionTask() override;

  // The progress of the downloads only: 1 once they all succeeded, even while the
  // catalogue is still being installed.
  float Progress() const override;

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  // Installs the packages file (when the check found a new version), then the version
  // file. Throws std::runtime_error when either cannot be installed.
  void TryCoverNewVersionData();
  // Aborts every download of the earlier run that is not done.
  void AbortDownloads();

  const std::shared_ptr<UpdateContext> _context;
  const std::shared_ptr<SequenceTaskCollection> _sequence;
  const std::shared_ptr<ParallelTaskCollection> _downloadParallel;
  // The download tasks of the current run, as added to `_downloadParallel`.
  std::vector<std::shared_ptr<DownloadFileTask>> _downloads;
  // The current run's downloaded bundles, flushed before the catalogue is installed.
  std::shared_ptr<InstallBatch> _installs;
};

}  // namespace Ostrel::Asset
