/*
 * Fetches a bundle file into the cache, then opens it from there and reports into the bundle
 * provider. Each update resumes at the current step, and nothing is opened until the download task
 * has ended in Success.
 */
#include "assets/loaders/bundle_loader_from_download.h"

#include "assets/catalog/addressable.h"
#include "assets/download/download_file_task.h"

namespace Ostrel::Asset {

void BundleLoaderFromDownload::Start(BundledProvider& provider) {
  // Held weakly because the provider owns this loader; a shared pointer back would keep both alive
  // for good.
  _provider = std::static_pointer_cast<BundledProvider>(provider.shared_from_this());
  const auto& record = *provider.BundleInfo()->Bundle;
  _downloadPath = record.RemoteDataFilePath();
  _loadPath = record.CachedDataFilePath();
  _downloadTask = std::make_shared<DownloadFileTask>(_downloadPath, _loadPath, record.Hash);
  _downloadTask->Run();
}

void BundleLoaderFromDownload::Update() {
  auto provider = _provider.lock();
  if (!provider) return;
  if (_step == Steps::Download) {
    if (_downloadTask && !_downloadTask->IsDone()) return;
    // A missing task, as after Destroy, counts as a failed download.
    const bool downloaded = _downloadTask && _downloadTask->Status() == TaskStatus::Success;
    const auto& record = provider->BundleInfo()->Bundle;
    Addressable::UpdateBundleInfo(record->Name);
    if (!downloaded) {
      // Whatever stands at the cache path after a failed download (a stale, partial or
      // unverified file) is never loaded: bundles carry code.
      _load.ReportFailure(*provider);
      _step = Steps::Done;
      return;
    }
    _step = Steps::Load;
  }
  _load.Advance(_step, *provider, _loadPath, _isWaitForAsyncComplete);
}

void BundleLoaderFromDownload::WaitForAsyncComplete() {
  _isWaitForAsyncComplete = true;
  auto provider = _provider.lock();
  StepUntilDone(provider, [&] {
    Update();
    // Update only polls the task, so the waiting loop has to push the download forward itself.
    if (!provider->IsDone() && _downloadTask) _downloadTask->Process();
  });
}

void BundleLoaderFromDownload::Destroy() {
  _load.Drop();
  _downloadTask.reset();
}

}  // namespace Ostrel::Asset
