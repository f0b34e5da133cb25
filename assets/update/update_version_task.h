#pragma once
// The version switch: applies what an update check found. It downloads every listed
// bundle straight into its final cache file (five at a time, each verified by size and
// digest), then installs the new packages file and the new version file from their
// ".temp" files (which stay where they are), and rebuilds the catalogue index; later
// loads see the new version. The first failure ends the task in Fail with its error text
// and leaves the installed catalogue as it was. The owner may run the same task again:
// each run first aborts what is left of the earlier one, keeps complete files and
// resumes partial ones. A process killed at any moment leaves the old catalogue or the
// new one, both loadable. Queued on the download runner by Run(); main thread only.

#include <memory>
#include <vector>

#include "assets/download/download_task_base.h"
#include "tasks/parallel_task_collection.h"
#include "tasks/sequence_task_collection.h"

namespace Ostrel::Asset {

class DownloadFileTask;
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
};

}  // namespace Ostrel::Asset
