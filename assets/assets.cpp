/*
 * Forwards asset requests to the parts that do the work. A load first turns the path or alias into
 * a catalogue description through Addressable, then hands it to AssetProvider or SceneProvider,
 * which return the shared provider. The waiting variants call the asynchronous one and then
 * complete it. Package, release and pump calls pass straight through, apart from the filter on
 * download candidates.
 */
#include "assets/assets.h"

#include <filesystem>
#include <system_error>

#include "assets/catalog/addressable.h"
#include "assets/catalog/needful_packages.h"
#include "assets/const.h"
#include "assets/providers/asset_provider.h"
#include "assets/providers/scene_provider.h"
#include "assets/task_runner.h"
#include "core/ostrel_exception.h"
#include "engine/scene.h"

namespace Ostrel::Asset {

std::shared_ptr<Ostrel::Asset::VersionData> Assets::VersionData() { return Addressable::GetVersionData(); }

std::shared_ptr<PackageData> Assets::GetPackageData(std::string_view packageName) {
  return Addressable::GetPackageData(packageName);
}

void Assets::ClearAllCache() {
  const std::filesystem::path folder(Const::SavePath());
  std::error_code error;
  // The existence check takes an error code, so a folder that can't be examined counts as absent
  // and the call returns quietly. The removal below takes none and throws
  // std::filesystem::filesystem_error when a deletion fails.
  if (folder.empty() || !std::filesystem::exists(folder, error)) return;
  std::filesystem::remove_all(folder);
}

std::shared_ptr<AssetProvider> Assets::LoadAssetAsync(std::string_view path, const engine::Type* type) {
  return AssetProvider::GetAssetProvider(Addressable::GetAssetInfo(path, type), false);
}

std::shared_ptr<AssetProvider> Assets::LoadAsset(std::string_view path, const engine::Type* type) {
  auto provider = LoadAssetAsync(path, type);
  // An unknown path gives null, and then there is nothing to wait for.
  if (provider) provider->WaitForAsyncComplete();
  return provider;
}

std::shared_ptr<AssetProvider> Assets::LoadAssetAllAsync(std::string_view path, const engine::Type* type) {
  return AssetProvider::GetAssetProvider(Addressable::GetAssetInfo(path, type), true);
}

std::shared_ptr<AssetProvider> Assets::LoadAssetAll(std::string_view path, const engine::Type* type) {
  auto provider = LoadAssetAllAsync(path, type);
  if (provider) provider->WaitForAsyncComplete();
  return provider;
}

std::shared_ptr<SceneProvider> Assets::LoadScene(std::string_view path, bool additive) {
  auto info = Addressable::GetAssetInfo(path, &engine::TypeOf<engine::Scene>());
  // A missing scene throws where a missing asset gives null; no provider has been asked for at
  // this point.
  if (!info) throw OstrelException("Scene is null,path=" + std::string(path));
  return SceneProvider::GetSceneProvider(info, additive);
}

void Assets::ReleaseAllAssets(bool force) {
  AssetProvider::ReleaseAllAssets(force);
  SceneProvider::ReleaseAllAssets(force);
}

void Assets::ReleaseAllAssetsByTag(const std::vector<std::string>& tags, bool force) {
  AssetProvider::ReleaseAllAssetsByTag(tags, force);
  SceneProvider::ReleaseAllAssetsByTag(tags, force);
}

int32_t Assets::CanUnpackBundleCount() { return static_cast<int32_t>(Addressable::GetCanUnpackBundles().size()); }

std::vector<std::shared_ptr<BundleInfo>> Assets::GetCanDownloadBundles() {
  // Keeps catalogue order. With common.bundle and extra.bundle both remote and the extra package's
  // Def 0, only the first passes until AddNeedfulPackage("extra").
  std::vector<std::shared_ptr<BundleInfo>> kept;
  for (auto& info : Addressable::GetCanDownloadBundles())
    if (info && info->Bundle && IsNeedfulPackage(info->Bundle->PackageName)) kept.push_back(std::move(info));
  return kept;
}

void Assets::AddNeedfulPackage(std::string_view packageName) { NeedfulPackages::AddNeedfulPackage(packageName); }
void Assets::RemoveNeedfulPackage(std::string_view packageName) { NeedfulPackages::RemoveNeedfulPackage(packageName); }
void Assets::RemoveAllNeedful() { NeedfulPackages::RemoveAllNeedful(); }
bool Assets::IsNeedfulPackage(std::string_view packageName) { return NeedfulPackages::IsNeedfulPackage(packageName); }

void Assets::Update() { TaskRunner::Pump(); }

}  // namespace Ostrel::Asset
