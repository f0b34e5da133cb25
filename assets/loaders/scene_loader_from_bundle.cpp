/*
 * Brings in a scene's bundles, then opens the scene by name and reports the outcome to the scene
 * provider. The dependency is retained in Start and released in Destroy, while Update moves from
 * waiting for bundles to waiting for the scene operation. The two reporting functions at the end
 * also serve the database loader.
 */
#include "assets/loaders/scene_loader_from_bundle.h"

#include "assets/catalog/addressable.h"
#include "engine/log.h"
#include "engine/scene_loading.h"

namespace Ostrel::Asset {

void SceneLoaderFromBundle::Start(SceneProvider& provider) {
  _provider = std::static_pointer_cast<SceneProvider>(provider.shared_from_this());
  // For the same asset the dependency retained earlier is kept, so a repeated start adds no second
  // Retain that Destroy, with its single Release, would leave over.
  if (_assetInfo && _dependency && provider.AssetInfo() && _assetInfo->GUID() == provider.AssetInfo()->GUID()) {
    _step = Steps::LoadDependency;
    return;
  }
  _assetInfo = provider.AssetInfo();
  if (_dependency) _dependency->Release();
  _dependency = Dependency::GetAssetDependency(_assetInfo);
  _dependency->Retain();
  _step = Steps::LoadDependency;
}

void SceneLoaderFromBundle::Update() {
  auto provider = _provider.lock();
  if (!provider || !_dependency) return;
  if (_step == Steps::LoadDependency) {
    if (_isWaitForAsyncComplete)
      _dependency->WaitForAsyncComplete();
    else if (!_dependency->IsDone())
      return;
    // No status is set here on false: the failure is reported through the provider passed in.
    if (!_dependency->LoadedMainBundle(*provider)) return;
    const std::string sceneName = engine::SceneLoading::SceneNameOf(_assetInfo->Path());
    if (_isWaitForAsyncComplete) {
      if (!engine::SceneLoading::LoadScene(sceneName, provider->SceneMode())) {
        detail::ReportSceneFailure(*provider, sceneName);
        return;
      }
      detail::ReportSceneLoaded(*provider);
      return;
    }
    _operation = engine::SceneLoading::LoadSceneAsync(sceneName, provider->SceneMode());
    if (!_operation) {
      detail::ReportSceneFailure(*provider, sceneName);
      return;
    }
    _step = Steps::LoadScene;
    return;
  }
  if (_step == Steps::LoadScene) {
    // The operation is dropped once finished, so later updates stop here and the result is
    // reported once.
    if (!_operation || !_operation->isDone()) return;
    _operation.reset();
    detail::ReportSceneLoaded(*provider);
  }
}

void SceneLoaderFromBundle::WaitForAsyncComplete() {
  _isWaitForAsyncComplete = true;
  auto provider = _provider.lock();
  StepUntilDone(provider, [&] { Update(); });
}

void SceneLoaderFromBundle::Destroy() {
  if (_dependency) _dependency->Release();
  _operation.reset();
}

void detail::ReportSceneLoaded(SceneProvider& provider) {
  engine::Debug::Log("场景加载完成=====");
  // The scene is picked by position, not by name: with three scenes open, index 2 is kept.
  provider.SetSceneObject(engine::SceneManager::GetSceneAt(engine::SceneManager::SceneCount() - 1));
  provider.SetStatus(TaskStatus::Success, "");
}

void detail::ReportSceneFailure(SceneProvider& provider, const std::string& sceneName) {
  const std::string text = "failed load scene : " + sceneName;
  engine::Debug::LogError(text);
  provider.SetStatus(TaskStatus::Fail, text);
}

}  // namespace Ostrel::Asset
