/*
 * Turns the remote-only entries of a bundle list into a chain of file downloads and succeeds once
 * that chain is done, without looking at the single results. OnStart adds the downloads before it
 * runs the collection.
 */
#include "assets/download/download_bundles_task.h"

#include "assets/catalog/asset_info.h"
#include "assets/download/download_file_task.h"
#include "assets/task_runner.h"

namespace Ostrel::Asset {

DownloadBundlesTask::DownloadBundlesTask(std::vector<std::shared_ptr<BundleInfo>> downloadBundles)
    : _taskList(std::make_shared<SequenceTaskCollection>()), _downloadBundles(std::move(downloadBundles)) {}

void DownloadBundlesTask::OnStart() {
  for (const auto& info : _downloadBundles) {
    // If all entries are skipped, the collection runs empty and the task still succeeds.
    if (!info || info->LoadMode != BundleLoadMode::LoadFromRemote) continue;
    const auto& bundle = *info->Bundle;
    _taskList->AddTask(
        std::make_shared<DownloadFileTask>(bundle.RemoteDataFilePath(), bundle.CachedDataFilePath(), bundle.Hash));
  }
  _taskList->Run(&TaskRunner::DownloadRunner);
}

TaskStatus DownloadBundlesTask::OnProcess() { return _taskList->IsDone() ? TaskStatus::Success : TaskStatus::Running; }

}  // namespace Ostrel::Asset
