/*
 * Opens a bundle file already on disk, each update moving the shared load and check steps forward.
 */
#include "assets/loaders/bundle_loader_from_local.h"

#include "assets/catalog/addressable.h"

namespace Ostrel::Asset {

void BundleLoaderFromLocal::Start(BundledProvider& provider) {
  _provider = std::static_pointer_cast<BundledProvider>(provider.shared_from_this());
  _loadPath = provider.BundleInfo()->BundlePath();
}

void BundleLoaderFromLocal::Update() {
  auto provider = _provider.lock();
  if (!provider) return;
  _load.Advance(_step, *provider, _loadPath, _isWaitForAsyncComplete);
}

void BundleLoaderFromLocal::WaitForAsyncComplete() {
  // Set before the first update, so a file not yet opened is loaded synchronously and a pending
  // request is forced to finish.
  _isWaitForAsyncComplete = true;
  auto provider = _provider.lock();
  StepUntilDone(provider, [&] { Update(); });
}

void BundleLoaderFromLocal::Destroy() { _load.Drop(); }

}  // namespace Ostrel::Asset
