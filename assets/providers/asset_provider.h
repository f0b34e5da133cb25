#pragma once
// The shared, counted handle of one asset request: the game (through `Assets`) waits for
// it as a task, then reads `Asset` or, for a load with sub-assets, `AllAsset`. Its loader
// obtains the bundle providers the asset needs and loads the asset from its bundle. Stepped
// by the provider runner or a synchronous wait; destroyed by the recycler after its last
// release. The loaded objects go with their bundle, never one by one. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/providers/provider_base.h"
#include "engine/handle.h"
#include "engine/object.h"

namespace Ostrel::Asset {

class AssetInfo;
class AssetProvider;

// The work behind an asset provider.
using IAssetLoader = IProviderLoader<AssetProvider>;

class AssetProvider final : public ProviderBase {
  struct Key {};

 public:
  using LoaderFactory = std::function<std::unique_ptr<IAssetLoader>()>;

  AssetProvider(Key, std::shared_ptr<Asset::AssetInfo> info, bool isAll);
  ~AssetProvider() override;

  // Makes the loader of each provider when it starts; by default a bundle asset loader.
  static LoaderFactory& CreateLoader();
  // Every live asset provider, in creation order.
  static std::vector<std::shared_ptr<AssetProvider>> GetAssetProviders();
  // Null for a null description. Otherwise the first live provider of this very
  // description object, requested once more (its IsAll unchanged), or a new one, listed
  // and requested.
  static std::shared_ptr<AssetProvider> GetAssetProvider(const std::shared_ptr<Asset::AssetInfo>& info, bool isAll);
  // Release(force) on every provider, in list order.
  static void ReleaseAllAssets(bool force);
  // Release(force) on every provider, in list order, whose asset carries one of `tags`.
  static void ReleaseAllAssetsByTag(const std::vector<std::string>& tags, bool force);

  const std::shared_ptr<Asset::AssetInfo>& AssetInfo() const { return _assetInfo; }
  bool IsAll() const { return _isAll; }
  void SetIsAll(bool isAll) { _isAll = isAll; }

  // The object of a plain load; null until then, for a load with sub-assets, when the
  // bundle does not hold it, and once its bundle is unloaded.
  const engine::Handle<engine::Object>& Asset() const { return _asset; }
  void SetAsset(engine::Handle<engine::Object> asset) { _asset = std::move(asset); }
  // The asset as T, or null when it is not a T (two types of one simple name share a
  // description, so the object may be of the other type).
  template <class T>
  engine::Handle<T> AssetAs() const {
    return engine::Handle<T>(std::dynamic_pointer_cast<T>(_asset.Lock()));
  }
  // The objects of a load with sub-assets: the asset first, then its sub-assets of the
  // requested type. Empty otherwise.
  const std::vector<engine::Handle<engine::Object>>& AllAsset() const { return _allAsset; }
  void SetAllAsset(std::vector<engine::Handle<engine::Object>> all) { _allAsset = std::move(all); }

  // Logs "卸载资源===" + path, leaves the list and destroys its loader, which releases the
  // bundle providers.
  void Destroy() override;

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  std::shared_ptr<Asset::AssetInfo> _assetInfo;
  bool _isAll = false;
  engine::Handle<engine::Object> _asset;
  std::vector<engine::Handle<engine::Object>> _allAsset;
  std::unique_ptr<IAssetLoader> _loader;
};

}  // namespace Ostrel::Asset
