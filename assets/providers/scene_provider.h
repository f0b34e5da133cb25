#pragma once
// The shared, counted handle of one scene request (`Assets::LoadScene`). Its loader obtains
// the scene's bundle providers and has the engine load the scene by name, replacing the
// open scenes or adding to it. Unlike an asset provider, a done scene provider that is
// requested again loads its scene once more, in its first mode. Stepped by the provider
// runner or a synchronous wait; destroyed by the recycler, which leaves the scene open.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/providers/provider_base.h"
#include "engine/scene.h"

namespace Ostrel::Asset {

class AssetInfo;
class SceneProvider;

// The work behind a scene provider. Start runs at every start of the provider, so a
// loader may see it more than once.
using ISceneLoader = IProviderLoader<SceneProvider>;

class SceneProvider final : public ProviderBase {
  struct Key {};

 public:
  using LoaderFactory = std::function<std::unique_ptr<ISceneLoader>()>;

  SceneProvider(Key, std::shared_ptr<Asset::AssetInfo> info, engine::LoadSceneMode mode,
                std::unique_ptr<ISceneLoader> loader);
  ~SceneProvider() override;

  // Makes the loader of each provider when it is created; by default a bundle scene loader.
  static LoaderFactory& CreateLoader();
  // Every live scene provider, in creation order.
  static std::vector<std::shared_ptr<SceneProvider>> GetSceneProviders();
  // The first live provider of this very description object, requested once more (its
  // mode unchanged), or a new one in Additive or Single mode, listed and requested.
  static std::shared_ptr<SceneProvider> GetSceneProvider(const std::shared_ptr<Asset::AssetInfo>& info,
                                                         bool additive);
  static void ReleaseAllAssets(bool force);
  static void ReleaseAllAssetsByTag(const std::vector<std::string>& tags, bool force);

  // One more reference; unless the provider is running it is reset and queued on the
  // provider runner, so a done provider (Success or Fail) loads its scene again.
  void Run() override;

  const std::shared_ptr<Asset::AssetInfo>& AssetInfo() const { return _assetInfo; }
  engine::LoadSceneMode SceneMode() const { return _sceneMode; }
  // The scene loaded last: the last open scene when the load completed.
  const engine::Scene& SceneObject() const { return _sceneObject; }
  void SetSceneObject(engine::Scene scene) { _sceneObject = std::move(scene); }

  // Leaves the list and destroys the loader, which releases the bundle providers. No log
  // line; the scene stays open.
  void Destroy() override;

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  std::shared_ptr<Asset::AssetInfo> _assetInfo;
  engine::LoadSceneMode _sceneMode;
  engine::Scene _sceneObject;
  std::unique_ptr<ISceneLoader> _loader;
};

}  // namespace Ostrel::Asset
