#pragma once
// The catalogue half of the content builder: from a description of packages, bundles and
// assets written in code it writes the packages file ("packages_" + MD5 + ".json") and
// "version.json" with the real MD5 and size, and the bundle files whose bytes it is given,
// under their stored names. Used by tests, benchmarks and the bundle half of the builder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/catalog/catalog_records.h"

namespace tools {

struct BundleDescription {
  std::string name;  // with extension, e.g. "ui.bundle"
  // The bundle file's bytes: written as NameAddHash(name, MD5) with the real MD5 and
  // size. Without bytes nothing is written and `hash` and `size` are taken as given.
  std::optional<std::string> bytes;
  std::string hash;
  int32_t size = 0;
  std::vector<std::string> tags;
  std::vector<std::string> deps;  // names of bundles of the same package
  std::vector<int32_t> rawDeps;   // appended to Deps unchecked (for tests of bad input)
};

struct AssetDescription {
  std::string dir;     // folder without trailing "/", e.g. "Assets/UI"
  std::string name;    // file name with extension
  std::string bundle;  // name of a bundle of the same package
  std::optional<std::string> address;  // the Address member; the path when absent
  std::optional<int32_t> rawDir;       // written as Dir unchecked instead of the folder's index
  std::optional<int32_t> rawBundle;    // written as Bundle unchecked instead of the bundle's index
};

struct PackageDescription {
  std::string name;
  int32_t def = 1;
  std::vector<std::string> dirs;  // folders listed first, before those the assets add
  std::vector<BundleDescription> bundles;
  std::vector<AssetDescription> assets;
};

struct CatalogDescription {
  std::string appVer = "1.0.0";
  int64_t buildTime = 1700000000;
  std::vector<PackageDescription> packages;
};

struct WrittenCatalog {
  std::shared_ptr<Ostrel::Asset::VersionData> version;
  std::shared_ptr<Ostrel::Asset::VersionPackageData> packages;
  std::string versionPath;
  std::string packagesPath;
  std::vector<std::string> bundlePaths;  // the bundle files written, in description order
};

// Writes the catalogue described by `description` into `outputDir` (created when
// missing) and returns the records as written. Throws std::invalid_argument for a
// description that names an unknown bundle, or whose bundle with bytes has a name that
// would leave `outputDir`; std::runtime_error when a file cannot be written.
WrittenCatalog WriteCatalog(const CatalogDescription& description, const std::string& outputDir);

}  // namespace tools
