#pragma once
// Downloads a remote-only bundle from the content server into the cache folder (resumed
// and verified by size and MD5 against the catalogue's hash), refreshes the bundle's
// description, then loads the file from the cache as the local loader does. Owned and
// driven by its bundle provider; the download itself is stepped by the download runner.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "assets/loaders/bundle_file_load.h"
#include "assets/providers/bundle_provider.h"

namespace Ostrel::Asset {

class DownloadFileTask;

class BundleLoaderFromDownload final : public IBundleLoader {
 public:
  enum class Steps : int32_t { Download = 0, Load = 1, Check = 2, Done = 3 };

  static std::unique_ptr<IBundleLoader> CreateInstance() { return std::make_unique<BundleLoaderFromDownload>(); }

  // Creates the download task (content server path -> cache path, expected digest the
  // record's hash) and starts it on the download runner.
  void Start(BundledProvider& provider) override;
  // Download -> Load -> Check -> Done, a finished step going on in the same call.
  void Update() override;
  // Sets the wait flag, then at most kSyncWaitMaxUpdates times: an update and one step of
  // the download task, stopping once the provider is done. A download rarely finishes in
  // that time, so the provider normally stays running.
  void WaitForAsyncComplete() override;
  // Drops the request and the download task; the download is not stopped.
  void Destroy() override;

  Steps Step() const { return _step; }
  const engine::Handle<engine::AssetBundle>& Bundle() const { return _load.Bundle(); }
  const std::shared_ptr<DownloadFileTask>& Task() const { return _downloadTask; }

 private:
  std::weak_ptr<BundledProvider> _provider;
  Steps _step = Steps::Download;
  std::string _downloadPath;
  std::string _loadPath;
  bool _isWaitForAsyncComplete = false;
  std::shared_ptr<DownloadFileTask> _downloadTask;
  detail::BundleFileLoad _load;
};

}  // namespace Ostrel::Asset
