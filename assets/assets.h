#pragma once
// The public entry of the asset system: assets and scenes by path or alias, their release,
// the catalogue's version and packages, the needful packages and the download candidates.
// It owns no loading logic: it asks the catalogue for descriptions and hands them to the
// providers. Static; main thread only. The load operations need a loaded catalogue; before
// one, they find nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/type.h"

namespace Ostrel::Asset {

class AssetProvider;
class BundleInfo;
class SceneProvider;
class InitializationTask;
class UnpackPackagesTask;
class DownloadBundlesTask;
class CheckUpdateTask;
class UpdateVersionTask;
class UpdateContext;
struct PackageData;
struct VersionData;

class Assets {
 public:
  Assets() = delete;

  // The loaded catalogue's version record; null before a catalogue is loaded.
  static std::shared_ptr<Ostrel::Asset::VersionData> VersionData();
  // The first package of that name in the loaded catalogue, or null.
  static std::shared_ptr<PackageData> GetPackageData(std::string_view packageName);
  // Deletes the cache folder with everything in it when it exists. The loaded catalogue
  // and the providers are not touched.
  static void ClearAllCache();

  // Starts loading the asset at `path` (or alias) as `type` (nullptr: any type). Returns
  // the shared provider with one more reference, or null for a path the catalogue does
  // not hold (nothing logged, no provider made). Give the reference back with Release.
  static std::shared_ptr<AssetProvider> LoadAssetAsync(std::string_view path, const engine::Type* type);
  // The same, then waits for the load within the call; the provider is returned in
  // whatever state that leaves it (a download still running leaves it running).
  static std::shared_ptr<AssetProvider> LoadAsset(std::string_view path, const engine::Type* type);
  // The asset together with its sub-assets of `type`.
  static std::shared_ptr<AssetProvider> LoadAssetAllAsync(std::string_view path, const engine::Type* type);
  static std::shared_ptr<AssetProvider> LoadAssetAll(std::string_view path, const engine::Type* type);

  template <class T>
  static std::shared_ptr<AssetProvider> LoadAssetAsync(std::string_view path) {
    return LoadAssetAsync(path, &engine::TypeOf<T>());
  }
  template <class T>
  static std::shared_ptr<AssetProvider> LoadAsset(std::string_view path) {
    return LoadAsset(path, &engine::TypeOf<T>());
  }
  template <class T>
  static std::shared_ptr<AssetProvider> LoadAssetAllAsync(std::string_view path) {
    return LoadAssetAllAsync(path, &engine::TypeOf<T>());
  }
  template <class T>
  static std::shared_ptr<AssetProvider> LoadAssetAll(std::string_view path) {
    return LoadAssetAll(path, &engine::TypeOf<T>());
  }

  // Starts loading the scene at `path`, added to the open scenes when `additive`, else
  // replacing them. Throws OstrelException "Scene is null,path=" + path for a path the
  // catalogue does not hold.
  static std::shared_ptr<SceneProvider> LoadScene(std::string_view path, bool additive);

  // Every asset provider, then every scene provider, gives back one reference (all of
  // them with `force`).
  static void ReleaseAllAssets(bool force);
  // The same for the providers whose asset carries one of `tags`.
  static void ReleaseAllAssetsByTag(const std::vector<std::string>& tags, bool force);

  // Number of bundles found only in the shipped content.
  static int32_t CanUnpackBundleCount();
  // The remote-only bundles of needful packages, in catalogue order, in a new list.
  static std::vector<std::shared_ptr<BundleInfo>> GetCanDownloadBundles();

  // The needful packages: names whose bundles are wanted although their package's Def is
  // not 1. Exact, case-sensitive names; the set is not stored.
  static void AddNeedfulPackage(std::string_view packageName);
  static void RemoveNeedfulPackage(std::string_view packageName);
  static void RemoveAllNeedful();
  // In the set, or the loaded catalogue's first package of that name has Def 1.
  static bool IsNeedfulPackage(std::string_view packageName);

  // ---- Initialisation and the content-update tasks (assets/update/assets_update.cpp) ----
  // Initialises the asset system once: the frame host on the engine object "Assets", the
  // pump subscribed to it, and the initialisation task chosen by Const::Simulate (which
  // also installs the simulation loaders), then Const::Offline, run on the default
  // runner; "初始化完成===" is logged when it completes. Throws OstrelException
  // "Repeated initialization!" on a second call, changing nothing.
  static std::shared_ptr<InitializationTask> Initialize();
  // New tasks, returned unstarted when `run` is false. Unpack and check start on the
  // default runner, the bundle download and the version switch on the download runner.
  static std::shared_ptr<UnpackPackagesTask> CreateUnpackPackagesTask(bool run);
  static std::shared_ptr<DownloadBundlesTask> CreateDownloadBundlesTask(
      std::vector<std::shared_ptr<BundleInfo>> downloadBundles, bool run);
  static std::shared_ptr<CheckUpdateTask> CreateCheckUpdateTask(bool run);
  static std::shared_ptr<UpdateVersionTask> CreateUpdateVersionTask(std::shared_ptr<UpdateContext> context, bool run);

 private:
  // The per-frame pump that Initialize subscribes to the frame host: the three asset
  // runners, then the recycler (the same pass as TaskRunner::Pump).
  static void Update();
};

}  // namespace Ostrel::Asset
