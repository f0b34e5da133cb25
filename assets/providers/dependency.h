#pragma once
// The bundle providers an asset or a scene needs: the provider of its own bundle first,
// then one per direct dependency of that bundle, in catalogue order (one level deep).
// Each provider was requested once when the dependency was built; Release gives those
// references back. Held by the asset and scene loaders; main thread only.

#include <memory>
#include <vector>

#include "engine/asset_bundle.h"
#include "engine/handle.h"

namespace Ostrel::Asset {

class AssetInfo;
class BundledProvider;
class ProviderBase;

class Dependency {
 public:
  explicit Dependency(std::vector<std::shared_ptr<BundledProvider>> dependBundles)
      : _dependBundles(std::move(dependBundles)) {}

  // One bundle provider request per description of the catalogue's dependency list of
  // the asset (empty when the catalogue cannot name its bundle).
  static std::unique_ptr<Dependency> GetAssetDependency(const std::shared_ptr<AssetInfo>& assetInfo);

  const std::vector<std::shared_ptr<BundledProvider>>& DependBundles() const { return _dependBundles; }

  // Takes no further reference: the references were taken when the dependency was built.
  void Retain() {}
  // Releases each bundle provider once, main bundle first.
  void Release();
  // Every bundle provider is done (Success or Fail); true when there is none.
  bool IsDone() const;
  // Every bundle provider succeeded; true when there is none.
  bool IsSucceed() const;
  // Waits synchronously for each bundle provider that is not done, in list order.
  void WaitForAsyncComplete();
  // The provider of the asset's own bundle, or null when the list is empty.
  std::shared_ptr<BundledProvider> GetMainBundledProvider() const;
  // For a done dependency: the loaded bundle of the asset's own bundle provider. Null when
  // a bundle provider failed (the error "error" logged, `provider` failed with "dependency
  // fail") or when the main bundle is not loaded (the error "error1" logged, `provider`
  // failed with "error").
  engine::Handle<engine::AssetBundle> LoadedMainBundle(ProviderBase& provider) const;

 private:
  std::vector<std::shared_ptr<BundledProvider>> _dependBundles;
};

}  // namespace Ostrel::Asset
