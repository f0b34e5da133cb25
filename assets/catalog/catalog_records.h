#pragma once
// The catalogue records: the version file (`VersionData`) and the packages file
// (`VersionPackageData` with its packages, bundles and assets). Public data members are the
// files' JSON form, member for member; the other members are derived at run time and never
// written. Records are shared (`std::shared_ptr`) by the index, the descriptions and the
// update tasks; a derived member, once formed, stays for the life of the record. The text
// members of packages, bundles and assets are CatalogText: a record read from a file views
// them in its package's text arena, which its list owns with it (see catalog_text.h).
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/catalog/catalog_text.h"

namespace Ostrel::Asset {

class VersionDataReader;
namespace detail {
struct Reader;
}

struct VersionData {
  std::string AppVer;
  // Lower-case hex MD5 of the packages file's bytes; names that file.
  std::string Hash;
  int64_t Size = 0;
  int64_t BuildTime = 0;

  // "packages_" + Hash + ".json", formed anew on every call.
  std::string NameHash() const { return "packages_" + Hash + ".json"; }
};

struct BundleData {
  BundleData() = default;
  // A copy holds the paths the original has formed.
  BundleData(const BundleData& other);
  BundleData& operator=(const BundleData& other);
  BundleData(BundleData&&) = default;
  BundleData& operator=(BundleData&&) = default;

  // File name with extension and without hash; unique across the catalogue.
  CatalogText Name;
  // Lower-case hex MD5 of the bundle file's bytes.
  CatalogText Hash;
  int32_t Size = 0;
  std::vector<std::string> Tags;
  // Indices into the same package's `Bundles`.
  std::vector<int32_t> Deps;

  // Derived: the package whose list holds the record; set by indexing.
  CatalogText PackageName;
  // Derived: the names at the `Deps` indices, in order; filled by indexing.
  const std::vector<CatalogText>& DependBundles() const { return _dependBundles; }

  // The stored file name, `Util::NameAddHash(Name, Hash)`: formed on the first call and
  // returned from the cache afterwards, whatever happens to `Name` or `Hash`.
  const std::string& NameHash() const;
  // Place paths of the stored file, each fixed at its first call.
  const std::string& StreamingFilePath() const;   // Const::GetStreamingPath(NameHash())
  const std::string& CachedDataFilePath() const;  // Const::GetCachePath(NameHash())
  const std::string& RemoteDataFilePath() const;  // Const::GetRemotePath(NameHash()), %-escaped
  const std::string& TempDataFilePath() const;    // CachedDataFilePath() + ".temp"

 private:
  friend class VersionDataReader;
  // The stored name and the place paths, made when the first of them is asked for: most
  // bundles of a large catalogue are never asked.
  struct Places {
    std::string nameHash, streamingFilePath, cachedDataFilePath, remoteDataFilePath, tempDataFilePath;
  };
  Places& Formed() const;

  std::vector<CatalogText> _dependBundles;
  mutable std::unique_ptr<Places> _places;
};

struct AssetData {
  // File name with extension, without folder.
  CatalogText Name;
  // Index into the package's `Bundles` of the bundle that holds the asset.
  int32_t Bundle = 0;
  // Index into the package's `Dirs` of the asset's folder.
  int32_t Dir = 0;
  // A further name the asset can be requested by.
  CatalogText Address;

  // Derived, set by indexing: Dirs[Dir] + "/" + Name, and the name of Bundles[Bundle].
  CatalogText Path;
  CatalogText BundleName;

  // Derived: the asset's tags. Nothing in the catalogue gives assets tags, so they stay
  // empty unless the asset system sets them. Tag lists are a small vocabulary: each distinct
  // list is kept once for the life of the process, and the reference Tags() gives stays valid
  // as long.
  const std::vector<std::string>& Tags() const;
  void SetTags(std::vector<std::string> tags);

  // True when one of `tags`, in order, equals one of the asset's tags; false when either
  // list is empty.
  bool HasTag(const std::vector<std::string>& tags) const;

 private:
  // The number of the asset's tag list; 0 for none (every asset a catalogue file gives).
  uint32_t _tags = 0;
};

struct PackageData {
  CatalogText Name;
  // 1: needful by default.
  int32_t Def = 0;
  std::vector<std::string> Dirs;
  // An entry written as JSON null is held as nullptr and passed over by indexing.
  std::vector<std::shared_ptr<AssetData>> Assets;
  std::vector<std::shared_ptr<BundleData>> Bundles;

 private:
  friend class VersionDataReader;
  friend struct detail::Reader;
  // The arena the texts of a package read from a file live in; its lists share it.
  std::shared_ptr<detail::TextArena> _texts;
};

struct VersionPackageData {
  // In file order; an entry written as JSON null is held as nullptr.
  std::vector<std::shared_ptr<PackageData>> Packages;
};

}  // namespace Ostrel::Asset
