#pragma once
// Loads a bundle file from the shipped content or the cache folder, at the path of the
// description's load mode when the loader starts. Asynchronous by default (the engine does
// the file work in a later frame); once waited for, synchronous. Owned and driven by its
// bundle provider; main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "assets/loaders/bundle_file_load.h"
#include "assets/providers/bundle_provider.h"

namespace Ostrel::Asset {

class BundleLoaderFromLocal final : public IBundleLoader {
 public:
  enum class Steps : int32_t { Load = 0, Check = 1, Done = 2 };

  static std::unique_ptr<IBundleLoader> CreateInstance() { return std::make_unique<BundleLoaderFromLocal>(); }

  void Start(BundledProvider& provider) override;
  // Load -> Check -> Done, a finished step going on with the next in the same call.
  void Update() override;
  // Sets the wait flag, then at most kSyncWaitMaxUpdates updates, stopping once the
  // provider is done.
  void WaitForAsyncComplete() override;
  // Drops the request; the provider unloads the bundle.
  void Destroy() override;

  Steps Step() const { return _step; }
  const engine::Handle<engine::AssetBundle>& Bundle() const { return _load.Bundle(); }

 private:
  std::weak_ptr<BundledProvider> _provider;
  Steps _step = Steps::Load;
  std::string _loadPath;
  bool _isWaitForAsyncComplete = false;
  detail::BundleFileLoad _load;
};

}  // namespace Ostrel::Asset
