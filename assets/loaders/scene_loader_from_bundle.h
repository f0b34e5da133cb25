#pragma once
// Loads one scene from its bundle: first the bundle providers of its dependency, then the
// scene by its name (the file name of its catalogue path, without folders or extension),
// replacing the open scenes or added to them. A repeated start (the provider requested
// again once done) keeps the bundle providers of the first start. Owned and driven by its
// scene provider; main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "assets/providers/dependency.h"
#include "assets/providers/scene_provider.h"

namespace engine {
class AsyncOperation;
}

namespace Ostrel::Asset {

class SceneLoaderFromBundle final : public ISceneLoader {
 public:
  enum class Steps : int32_t { LoadDependency = 0, LoadScene = 1 };

  static std::unique_ptr<ISceneLoader> CreateInstance() { return std::make_unique<SceneLoaderFromBundle>(); }

  void Start(SceneProvider& provider) override;
  // LoadDependency: waits for the bundles (once waited for, goes on whatever they did),
  // fails on a failed one ("dependency fail") or a missing main bundle ("error"), then
  // loads the scene. LoadScene: reports once the engine's operation is done. A scene the
  // engine cannot load fails with "failed load scene : " + name.
  void Update() override;
  // Sets the wait flag, then at most kSyncWaitMaxUpdates updates, stopping once the
  // provider is done.
  void WaitForAsyncComplete() override;
  // Releases the bundle providers and drops the operation.
  void Destroy() override;

  Steps Step() const { return _step; }
  const Dependency* GetDependency() const { return _dependency.get(); }

 private:
  std::unique_ptr<Dependency> _dependency;
  std::shared_ptr<Asset::AssetInfo> _assetInfo;
  Steps _step = Steps::LoadDependency;
  std::weak_ptr<SceneProvider> _provider;
  bool _isWaitForAsyncComplete = false;
  std::shared_ptr<engine::AsyncOperation> _operation;
};

// The simulation-mode loader: opens the scene straight from the simulation asset database
// by its catalogue path, without any bundle: within the call once waited for, else in the
// next frame. A scene the database cannot open fails with "failed load scene : " + name.
class SceneLoadFromDatabase final : public ISceneLoader {
 public:
  enum class Steps : int32_t { LoadDependency = 0, LoadScene = 1 };

  static std::unique_ptr<ISceneLoader> CreateInstance() { return std::make_unique<SceneLoadFromDatabase>(); }

  void Start(SceneProvider& provider) override;
  void Update() override;
  // Sets the wait flag, then at most kSyncWaitMaxUpdates updates, stopping once the
  // provider is done.
  void WaitForAsyncComplete() override;
  void Destroy() override { _operation.reset(); }

 private:
  bool _isWaitForAsyncComplete = false;
  std::weak_ptr<SceneProvider> _provider;
  std::shared_ptr<Asset::AssetInfo> _assetInfo;
  Steps _step = Steps::LoadDependency;
  std::shared_ptr<engine::AsyncOperation> _operation;
};

namespace detail {
// How both scene loaders end a load. Success: logs "场景加载完成=====" and keeps the last
// open scene as the provider's scene.
void ReportSceneLoaded(SceneProvider& provider);
// Fail with "failed load scene : " + `sceneName`, the same text logged as an error.
void ReportSceneFailure(SceneProvider& provider, const std::string& sceneName);
}  // namespace detail

}  // namespace Ostrel::Asset
