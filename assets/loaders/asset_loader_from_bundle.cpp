/*
 * Loads a provider's asset out of a bundle in two steps, holding a reference on the dependency
 * from Start to Destroy. Update first lets the dependency finish, then either loads at once or
 * issues a request that later updates poll. The result is stored before the status is set to
 * success.
 */
#include "assets/loaders/asset_loader_from_bundle.h"

#include "assets/catalog/addressable.h"

namespace Ostrel::Asset {

void AssetLoaderFromBundle::Start(AssetProvider& provider) {
  _provider = std::static_pointer_cast<AssetProvider>(provider.shared_from_this());
  _assetInfo = provider.AssetInfo();
  _dependency = Dependency::GetAssetDependency(_assetInfo);
  _dependency->Retain();
}

void AssetLoaderFromBundle::Update() {
  auto provider = _provider.lock();
  if (!provider || !_dependency) return;
  if (_step == Steps::LoadDependency) {
    // Tested on each pass through this step, so a wait requested after Start still takes effect.
    if (_isWaitForAsyncComplete) _dependency->WaitForAsyncComplete();
    if (!_dependency->IsDone()) return;
    const auto bundle = _dependency->LoadedMainBundle(*provider).Lock();
    if (!bundle) return;
    const std::string& path = _assetInfo->Path();
    const engine::Type* type = _assetInfo->AssetType();
    if (_isWaitForAsyncComplete) {
      if (provider->IsAll())
        provider->SetAllAsset(bundle->LoadAssetWithSubAssets(path, type));
      else
        provider->SetAsset(bundle->LoadAsset(path, type));
      provider->SetStatus(TaskStatus::Success, "");
      return;
    }
    _request = provider->IsAll() ? bundle->LoadAssetWithSubAssetsAsync(path, type) : bundle->LoadAssetAsync(path, type);
    _step = Steps::LoadAsset;
    return;
  }
  if (_step == Steps::LoadAsset) {
    // A wait that begins after the request was issued continues with that request and does not
    // start a second load.
    if (!_request || !_request->isDone()) return;
    if (provider->IsAll())
      provider->SetAllAsset(_request->allAssets());
    else
      provider->SetAsset(_request->asset());
    provider->SetStatus(TaskStatus::Success, "");
  }
}

void AssetLoaderFromBundle::WaitForAsyncComplete() {
  // Set before stepping, so that Update forces the dependency to finish and takes the direct load.
  _isWaitForAsyncComplete = true;
  auto provider = _provider.lock();
  StepUntilDone(provider, [&] { Update(); });
}

void AssetLoaderFromBundle::Destroy() {
  // Gives back the reference taken in Start; the check covers a loader that never started.
  if (_dependency) _dependency->Release();
  _request.reset();
}

}  // namespace Ostrel::Asset
