#pragma once
// Loads one asset (or the asset with its sub-assets) from its bundle: first the bundle
// providers of its dependency, then the asset by its catalogue path and requested type.
// Asynchronous by default; once waited for, each step waits synchronously as far as the
// engine allows. Owned and driven by its asset provider; main thread only.

#include <cstdint>
#include <memory>

#include "assets/providers/asset_provider.h"
#include "assets/providers/dependency.h"
#include "engine/asset_bundle.h"

namespace Ostrel::Asset {

class AssetLoaderFromBundle final : public IAssetLoader {
 public:
  enum class Steps : int32_t { LoadDependency = 0, LoadAsset = 1 };

  static std::unique_ptr<IAssetLoader> CreateInstance() { return std::make_unique<AssetLoaderFromBundle>(); }

  // Builds the dependency: one request of each bundle provider the asset needs.
  void Start(AssetProvider& provider) override;
  // LoadDependency: waits for the bundles, fails on a failed one ("dependency fail") or a
  // missing main bundle ("error"), then loads the asset. LoadAsset: reports the request's
  // result once it has finished. An asset the bundle does not hold is a Success with no
  // asset.
  void Update() override;
  // Sets the wait flag, then at most kSyncWaitMaxUpdates updates, stopping once the
  // provider is done.
  void WaitForAsyncComplete() override;
  // Releases the bundle providers and drops the request.
  void Destroy() override;

  Steps Step() const { return _step; }
  const Dependency* GetDependency() const { return _dependency.get(); }

 private:
  std::weak_ptr<AssetProvider> _provider;
  std::shared_ptr<Asset::AssetInfo> _assetInfo;
  std::unique_ptr<Dependency> _dependency;
  Steps _step = Steps::LoadDependency;
  bool _isWaitForAsyncComplete = false;
  std::shared_ptr<engine::AssetBundleRequest> _request;
};

// The simulation-mode loader: reads the asset straight from the simulation asset database
// by its catalogue path and type, without any bundle, and reports Success at its first
// step (with no asset when the database has none).
class AssetLoadFromDatabase final : public IAssetLoader {
 public:
  static std::unique_ptr<IAssetLoader> CreateInstance() { return std::make_unique<AssetLoadFromDatabase>(); }

  void Start(AssetProvider& provider) override;
  void Update() override;
  void WaitForAsyncComplete() override { Update(); }
  void Destroy() override {}

 private:
  std::weak_ptr<AssetProvider> _provider;
};

}  // namespace Ostrel::Asset
