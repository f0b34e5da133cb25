/*
 * Opens a scene through the asset database, with no bundles to obtain, so the first step starts
 * the scene at once. A waiting load ends within that step; otherwise an operation is kept and
 * polled by later updates.
 */
#include "assets/loaders/scene_loader_from_bundle.h"

#include "assets/catalog/asset_info.h"
#include "engine/asset_database.h"
#include "engine/async_operation.h"
#include "engine/scene_loading.h"

namespace Ostrel::Asset {

void SceneLoadFromDatabase::Start(SceneProvider& provider) {
  _provider = std::static_pointer_cast<SceneProvider>(provider.shared_from_this());
  _assetInfo = provider.AssetInfo();
  _step = Steps::LoadDependency;
  _operation.reset();
}

void SceneLoadFromDatabase::Update() {
  auto provider = _provider.lock();
  // The done check matters after a synchronous load or a failure: the step then stays at
  // LoadDependency, and another update would open the scene again.
  if (!provider || provider->IsDone() || !_assetInfo) return;
  if (_step == Steps::LoadDependency) {
    const std::string& path = _assetInfo->Path();
    if (_isWaitForAsyncComplete) {
      if (!engine::AssetDatabase::LoadSceneInPlayMode(path, provider->SceneMode())) {
        detail::ReportSceneFailure(*provider, engine::SceneLoading::SceneNameOf(path));
        return;
      }
      detail::ReportSceneLoaded(*provider);
      return;
    }
    _operation = engine::AssetDatabase::LoadSceneAsyncInPlayMode(path, provider->SceneMode());
    if (!_operation) {
      detail::ReportSceneFailure(*provider, engine::SceneLoading::SceneNameOf(path));
      return;
    }
    _step = Steps::LoadScene;
    return;
  }
  // An operation already under way is only polled, even when waiting; the wait flag counts in the
  // first step alone.
  if (!_operation || !_operation->isDone()) return;
  _operation.reset();
  detail::ReportSceneLoaded(*provider);
}

void SceneLoadFromDatabase::WaitForAsyncComplete() {
  _isWaitForAsyncComplete = true;
  auto provider = _provider.lock();
  StepUntilDone(provider, [&] { Update(); });
}

}  // namespace Ostrel::Asset
