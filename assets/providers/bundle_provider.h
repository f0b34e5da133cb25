#pragma once
// The provider of one bundle description: loads the bundle file once and shares it with
// every asset and scene provider that lists it in its dependency. Internal to the asset
// system. Stepped by the provider runner (or a synchronous wait); destroyed by the recycler,
// which unloads the bundle together with every object loaded from it. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "assets/providers/provider_base.h"
#include "engine/asset_bundle.h"
#include "engine/handle.h"

namespace Ostrel::Asset {

class BundledProvider;
class BundleInfo;

// The work behind a bundle provider.
using IBundleLoader = IProviderLoader<BundledProvider>;

class BundledProvider final : public ProviderBase {
  struct Key {};

 public:
  using LoaderFactory = std::function<std::unique_ptr<IBundleLoader>()>;

  BundledProvider(Key, std::shared_ptr<Asset::BundleInfo> info);
  ~BundledProvider() override;

  // Replaces the built-in choice of loader when set and when it returns a loader. Empty by
  // default; nothing in the system sets it.
  static LoaderFactory& CreateLoader();
  // Every live bundle provider, in creation order.
  static std::vector<std::shared_ptr<BundledProvider>> GetBundleProviders();
  // The first live provider of this very description object (requested once more), or a
  // new one with its loader chosen now, listed and requested. `info` must not be null.
  static std::shared_ptr<BundledProvider> GetBundleProvider(const std::shared_ptr<Asset::BundleInfo>& info);
  // `CreateLoader`'s loader if it gives one; else a download loader for a remote
  // description, else a local loader.
  static std::unique_ptr<IBundleLoader> GetBundleLoader(const BundledProvider& provider);

  // The description served; identifies the provider by object identity.
  const std::shared_ptr<Asset::BundleInfo>& BundleInfo() const { return _bundleInfo; }
  // The loaded bundle; null until the loader succeeds and after destruction.
  const engine::Handle<engine::AssetBundle>& AssetBundle() const { return _assetBundle; }
  void SetAssetBundle(engine::Handle<engine::AssetBundle> bundle) { _assetBundle = std::move(bundle); }

  // Logs "卸载Bundle===" + name, leaves the list, destroys the loader and unloads the
  // bundle with its objects when it is still alive.
  void Destroy() override;

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  std::shared_ptr<Asset::BundleInfo> _bundleInfo;
  engine::Handle<engine::AssetBundle> _assetBundle;
  std::unique_ptr<IBundleLoader> _loader;
};

}  // namespace Ostrel::Asset
