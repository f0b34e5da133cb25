#pragma once
// Downloads a list of remote-only bundles into the cache, one after another in list order;
// a failed download does not stop the next, and the task succeeds once the list is through,
// whatever the results (a later load downloads a missing bundle on demand). Queued on the
// download runner by Run(); it does not refresh the descriptions' load modes.

#include <memory>
#include <vector>

#include "assets/download/download_task_base.h"
#include "tasks/sequence_task_collection.h"

namespace Ostrel::Asset {

class BundleInfo;

class DownloadBundlesTask : public DownloadTaskBase {
 public:
  explicit DownloadBundlesTask(std::vector<std::shared_ptr<BundleInfo>> downloadBundles);

 protected:
  // Adds one download per description in LoadFromRemote mode, then runs them on the
  // download runner.
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  const std::shared_ptr<SequenceTaskCollection> _taskList;
  const std::vector<std::shared_ptr<BundleInfo>> _downloadBundles;
};

}  // namespace Ostrel::Asset
