#pragma once
// The catalogue index: reads the cached version and packages files and maps bundle names,
// asset paths and aliases to their records. Built once per catalogue load by
// AddressableRuntimeImpl; read-only afterwards. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/catalog/catalog_records.h"
#include "assets/catalog/ordered_index.h"

namespace Ostrel::Asset {

class VersionDataReader {
 public:
  // Reads "version.json" and the packages file it names from the cache folder and indexes
  // them. A missing version file logs "version data is null" and leaves an empty index; a
  // missing packages file leaves the version alone. Throws std::runtime_error for a
  // malformed file and for a file refused by CatalogueCheck (after an error log line).
  VersionDataReader();
  VersionDataReader(const VersionDataReader&) = delete;
  VersionDataReader& operator=(const VersionDataReader&) = delete;

  // The path for which `path` is an alias, else `path` itself.
  std::string_view GetAssetRealPath(std::string_view path) const;
  std::shared_ptr<AssetData> GetAsset(std::string_view path) const;
  std::shared_ptr<BundleData> GetBundle(std::string_view name) const;
  // The bundle named by the asset's BundleName; nullptr when either is not indexed.
  std::shared_ptr<BundleData> GetBundleByAsset(std::string_view assetPath) const;
  // Every indexed bundle, in the order their names were first entered.
  std::vector<std::shared_ptr<BundleData>> GetAllBundle() const;
  // The asset's bundle, then its direct dependencies in order; empty for an unknown asset.
  std::vector<std::shared_ptr<BundleData>> GetAllDependBundle(std::string_view path) const;

  const std::shared_ptr<VersionData>& GetVersionData() const { return _versionData; }
  const std::vector<std::shared_ptr<PackageData>>& PackageDataList() const { return _packageDataList; }

 private:
  void Index(const VersionPackageData& packages);
  void IndexPackage(const std::shared_ptr<PackageData>& package);

  detail::StringArena _keys;
  detail::OrderedIndex<std::shared_ptr<BundleData>> _bundles;
  detail::OrderedIndex<std::shared_ptr<AssetData>> _assets;
  // Alias to the position of its path in `_assets`.
  detail::OrderedIndex<uint32_t> _addressablePath;
  std::shared_ptr<VersionData> _versionData;
  std::vector<std::shared_ptr<PackageData>> _packageDataList;
};

}  // namespace Ostrel::Asset
