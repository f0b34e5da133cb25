#include "assets/catalog/version_data_reader.h"

#include <stdexcept>

#include "assets/catalog/catalogue_check.h"
#include "assets/const.h"
#include "assets/util.h"
#include "engine/log.h"

namespace Ostrel::Asset {
namespace {

template <class T>
std::shared_ptr<T> ReadCached(const std::string& fileName) {
  return Util::ReadJson<T>(Const::GetCachePath(fileName));
}

[[noreturn]] void Refuse(const std::string& fileName, const std::string& reason) {
  const std::string text = "refused catalogue file " + fileName + ": " + reason;
  engine::Debug::LogError(text);
  throw std::runtime_error(text);
}

// The asset's name after its last "/", cut at its last ".".
std::string_view AliasStem(std::string_view name) {
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return name;
}

}  // namespace

VersionDataReader::VersionDataReader() {
  auto version = ReadCached<VersionData>(std::string(Const::VersionFileName));
  if (!version) {
    engine::Debug::LogError("version data is null");
    return;
  }
  if (auto reason = CatalogueCheck::Check(*version)) Refuse(std::string(Const::VersionFileName), *reason);
  _versionData = version;

  const std::string packagesName = version->NameHash();
  const auto packages = ReadCached<VersionPackageData>(packagesName);
  if (!packages) return;
  if (auto reason = CatalogueCheck::Check(*packages)) Refuse(packagesName, *reason);
  Index(*packages);
}

void VersionDataReader::Index(const VersionPackageData& packages) {
  size_t bundles = 0;
  size_t assets = 0;
  for (const auto& package : packages.Packages) {
    if (!package) continue;
    bundles += package->Bundles.size();
    assets += package->Assets.size();
  }
  _bundles.Reserve(bundles);
  _assets.Reserve(assets);
  _addressablePath.Reserve(assets * 2);
  _packageDataList.reserve(packages.Packages.size());
  for (const auto& package : packages.Packages) {
    if (package) IndexPackage(package);
  }
}

void VersionDataReader::IndexPackage(const std::shared_ptr<PackageData>& package) {
  const auto& bundles = package->Bundles;
  const auto bundleCount = static_cast<int64_t>(bundles.size());
  for (const auto& bundle : bundles) {
    if (!bundle) continue;
    bundle->_dependBundles.clear();
    bundle->_dependBundles.reserve(bundle->Deps.size());
    for (const int32_t dep : bundle->Deps) {
      if (dep < 0 || dep >= bundleCount) {
        engine::Debug::LogError("dependency index " + std::to_string(dep) + " of bundle \"" + bundle->Name +
                                "\" in package \"" + package->Name + "\" is outside its bundle list; skipped");
        continue;
      }
      if (const auto& needed = bundles[static_cast<size_t>(dep)]) bundle->_dependBundles.push_back(needed->Name);
    }
    bundle->PackageName = package->Name;
    _bundles.Put(bundle->Name, bundle);
  }

  const auto& dirs = package->Dirs;
  const auto dirCount = static_cast<int64_t>(dirs.size());
  for (const auto& asset : package->Assets) {
    if (!asset) continue;
    if (_assetPools.empty() || _assetPools.back().owner_before(asset) || asset.owner_before(_assetPools.back())) {
      _assetPools.push_back(asset);
    }
    if (asset->Dir < 0 || asset->Dir >= dirCount || asset->Bundle < 0 || asset->Bundle >= bundleCount) continue;
    const auto& owner = bundles[static_cast<size_t>(asset->Bundle)];
    if (!owner) continue;
    const std::string& dir = dirs[static_cast<size_t>(asset->Dir)];
    asset->Path.clear();
    asset->Path.reserve(dir.size() + 1 + asset->Name.size());
    asset->Path.append(dir).append("/").append(asset->Name);
    asset->BundleName = owner->Name;
    const uint32_t position = _assets.Put(asset->Path, asset);

    const std::string_view stem = AliasStem(asset->Name);
    if (asset->Name.find('/') == std::string::npos) {
      const auto length = static_cast<uint32_t>(dir.size() + 1 + stem.size());
      _addressablePath.Put(std::string_view(asset->Path).substr(0, length), Alias{asset.get(), position, length});
    } else {
      std::string alias = dir + "/" + std::string(stem);
      _aliasTexts.push_back(std::move(alias));
      const auto text = static_cast<uint32_t>(_aliasTexts.size() - 1);
      _addressablePath.Put(_aliasTexts.back(), Alias{nullptr, position, text});
    }
    if (asset->Address != asset->Path) {
      _addressablePath.Put(asset->Address, Alias{asset.get(), position, Alias::kAddress});
    }
  }
  _packageDataList.push_back(package);
}

std::string_view VersionDataReader::GetAssetRealPath(std::string_view path) const {
  if (const Alias* alias = _addressablePath.Get(path)) return _assets.KeyAt(alias->target);
  return path;
}

std::shared_ptr<AssetData> VersionDataReader::GetAsset(std::string_view path) const {
  const auto* asset = _assets.Get(path);
  return asset ? *asset : nullptr;
}

std::shared_ptr<BundleData> VersionDataReader::GetBundle(std::string_view name) const {
  const auto* bundle = _bundles.Get(name);
  return bundle ? *bundle : nullptr;
}

std::shared_ptr<BundleData> VersionDataReader::GetBundleByAsset(std::string_view assetPath) const {
  const auto asset = GetAsset(assetPath);
  return asset ? GetBundle(asset->BundleName) : nullptr;
}

std::vector<std::shared_ptr<BundleData>> VersionDataReader::GetAllBundle() const {
  std::vector<std::shared_ptr<BundleData>> all;
  all.reserve(_bundles.Size());
  for (const auto& bundle : _bundles.Values()) all.push_back(bundle);
  return all;
}

std::vector<std::shared_ptr<BundleData>> VersionDataReader::GetAllDependBundle(std::string_view path) const {
  std::vector<std::shared_ptr<BundleData>> result;
  const auto main = GetBundleByAsset(path);
  if (!main) return result;
  result.reserve(1 + main->DependBundles().size());
  result.push_back(main);
  for (const auto& name : main->DependBundles()) {
    // A dependency replaced by a bundle of another package resolves to that record; a
    // name that is not indexed is passed over.
    if (auto needed = GetBundle(name)) result.push_back(std::move(needed));
  }
  return result;
}

}  // namespace Ostrel::Asset
