#pragma once
// The catalogue index: reads the cached version and packages files and maps bundle names,
// asset paths and aliases to their records. Built once per catalogue load by
// AddressableRuntimeImpl; read-only afterwards. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/catalog/catalog_records.h"
#include "assets/catalog/hash_index.h"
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
  // The record a request names, alias first, then path, without taking a share of it:
  // GetAsset(GetAssetRealPath(request)).get().
  const AssetData* FindRequested(std::string_view request) const;
  // A share of a record FindRequested gave.
  std::shared_ptr<AssetData> ShareOf(const AssetData* record) const;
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
  // Asset records are numbered in the order they are read. The records of one list lie
  // back to back in one pool (see catalog_json.cpp), so a run of numbers is one record
  // pointer and one owner, whatever a caller does to the lists it is handed.
  struct AssetRun {
    std::shared_ptr<AssetData> first;
    uint32_t start = 0;
    uint32_t count = 0;
  };
  // Paths and aliases share one index, so that a request is answered by one search. A
  // reference holds its kind in the top bits and an asset number (or, for an alias text of
  // its own, an index into `_aliasTexts`) below. Its text is read back from the record that
  // entered it: its Path; for an alias a prefix of its Path (the folder and the name cut at
  // its last "."), its Address, or, for a name that holds a "/", the text in `_aliasTexts`.
  // A text may be both a path and an alias: the two are entries of their own, both marked
  // kTwin, so that a search for a path that is no alias ends at the path.
  static constexpr uint32_t kKindShift = 30;
  static constexpr uint32_t kTwin = 1u << 29;
  static constexpr uint32_t kNumberMask = kTwin - 1;
  enum Kind : uint32_t { kStem = 0, kAddress = 1, kOwnText = 2, kPath = 3 };
  static bool IsPath(uint32_t reference) { return reference >> kKindShift == kPath; }
  struct AliasText {
    std::string text;
    uint32_t asset;
  };
  struct LookupKey {
    const VersionDataReader* reader;
    std::string_view operator()(uint32_t reference) const { return reader->TextOf(reference); }
  };
  struct Kinds {
    bool Same(uint32_t a, uint32_t b) const { return IsPath(a) == IsPath(b); }
    void Twin(uint32_t& resident, uint32_t& incoming) const {
      resident |= kTwin;
      incoming |= kTwin;
    }
    uint32_t Replace(uint32_t replaced, uint32_t incoming) const { return incoming | (replaced & kTwin); }
  };

  void Index(const VersionPackageData& packages);
  void IndexPackage(const std::shared_ptr<PackageData>& package);
  // asset.Path = dir + "/" + asset.Name, in the package's arena.
  static void SetPath(PackageData& package, AssetData& asset, std::string_view dir);
  uint32_t Number(const std::shared_ptr<AssetData>& asset);
  const AssetRun& RunOf(uint32_t number) const;
  AssetData& Record(uint32_t number) const;
  std::string_view TextOf(uint32_t reference) const;
  // An asset's alias of its own path: the path cut at the last "." of its name.
  static std::string_view StemKey(const AssetData& asset);
  // Starts fetching the index slots that entering `asset`'s keys reads first.
  void PrefetchKeys(const AssetData& asset) const;
  // The number of the asset a path entry holds, or npos.
  uint32_t FindPath(std::string_view path, uint64_t hash) const;
  // The asset number an alias names.
  uint32_t AliasTarget(uint32_t alias) const;

  std::vector<AssetRun> _assetRuns;
  uint32_t _assetCount = 0;
  // Asset number to the number of the record that replaced it under its path (a later
  // record of the same path); empty in a catalogue whose paths are unique.
  std::unordered_map<uint32_t, uint32_t> _replacedBy;
  detail::OrderedIndex<std::shared_ptr<BundleData>, BundleKey> _bundles;
  std::vector<AliasText> _aliasTexts;
  // The maps of paths and of aliases, in one.
  detail::HashIndex<LookupKey, Kinds> _lookup{LookupKey{this}};
  std::shared_ptr<VersionData> _versionData;
  std::vector<std::shared_ptr<PackageData>> _packageDataList;
};

}  // namespace Ostrel::Asset
