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
  struct BundleKey {
    std::string_view operator()(const std::shared_ptr<BundleData>& bundle) const { return bundle->Name; }
  };
  struct AssetKey {
    std::string_view operator()(const std::shared_ptr<AssetData>& asset) const { return asset->Path; }
  };
  // An alias names the position of its path in `_assets`. Its text is read from the
  // record that entered it: a prefix of the record's Path (the folder and the name cut at
  // its last "."), its Address, or, for a name that holds a "/", a text of its own.
  struct Alias {
    static constexpr uint32_t kAddress = UINT32_MAX;
    const AssetData* record;  // nullptr: `text` indexes `_aliasTexts`
    uint32_t target;
    uint32_t text;  // prefix length of record->Path, kAddress, or an index into `_aliasTexts`
  };
  struct AliasKey {
    const std::vector<std::string>* texts;
    std::string_view operator()(const Alias& alias) const {
      if (!alias.record) return (*texts)[alias.text];
      if (alias.text == Alias::kAddress) return alias.record->Address;
      return std::string_view(alias.record->Path).substr(0, alias.text);
    }
  };

  void Index(const VersionPackageData& packages);
  void IndexPackage(const std::shared_ptr<PackageData>& package);

  // Aliases point at records by address. The records of one list share one allocation
  // (see catalog_json.cpp), so one owner per list keeps every record an alias names alive,
  // whatever a caller does to the lists it is handed.
  std::vector<std::shared_ptr<const AssetData>> _assetPools;
  detail::OrderedIndex<std::shared_ptr<BundleData>, BundleKey> _bundles;
  detail::OrderedIndex<std::shared_ptr<AssetData>, AssetKey> _assets;
  std::vector<std::string> _aliasTexts;
  detail::OrderedIndex<Alias, AliasKey> _addressablePath{AliasKey{&_aliasTexts}};
  std::shared_ptr<VersionData> _versionData;
  std::vector<std::shared_ptr<PackageData>> _packageDataList;
};

}  // namespace Ostrel::Asset
