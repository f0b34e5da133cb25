#pragma once
// The bundle half of the content builder: makes bundle files (engine/bundle_format.h) from
// a content description, written in code or read from a source folder, and hands them with
// their catalogue to the catalogue half (catalog_builder.h), which writes them under their
// stored names (NameAddHash of the name and the file's MD5) beside the packages and version
// files. The output folder may be a shipped-content folder, a cache folder or the
// "Bundles" folder of a test content server. Used by tests, the demo and benchmarks.
//
// A source folder holds the asset files at their catalogue paths (types and sub-assets as
// engine/asset_source.h describes) and a manifest "content.json":
//   { "AppVer": "1.9.0", "BuildTime": 1700000000,
//     "Packages": [ { "Name": "base", "Def": 1,
//       "Bundles": [ { "Name": "ui.bundle", "Deps": ["common.bundle"], "Tags": ["ui"],
//         "Assets": [ "Assets/UI/Icon.png",
//                     { "Path": "Assets/UI/Title.txt", "Address": "title", "Type": "Engine.TextAsset" } ] } ] } ] }
// A bundle whose assets are all scenes (".scene") is a scene bundle.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bundle_format.h"
#include "tools/catalog_builder.h"

namespace tools {

struct BundleAssetSource {
  std::string path;                 // catalogue path with a folder: "Assets/UI/Icon.png"
  std::optional<std::string> type;  // full type name; from the extension when absent
  std::string bytes;
  std::vector<engine::BundleSubAsset> subAssets;
  std::optional<std::string> address;  // the catalogue alias; the path when absent
};

struct BundleSource {
  std::string name;  // with extension: "ui.bundle"
  std::vector<BundleAssetSource> assets;
  std::vector<std::string> deps;  // names of bundles of the same package
  std::vector<std::string> tags;
};

struct PackageSource {
  std::string name;
  int32_t def = 1;
  std::vector<BundleSource> bundles;
};

struct ContentSource {
  std::string appVer = "1.0.0";
  int64_t buildTime = 1700000000;
  std::vector<PackageSource> packages;
};

// The bundle file of `bundle`. Throws std::invalid_argument when it mixes scenes with other
// assets, gives a scene sub-assets, or holds two assets of one path.
std::string BuildBundleBytes(const BundleSource& bundle);

// The catalogue description of `content`, each bundle with its file bytes.
CatalogDescription DescribeContent(const ContentSource& content);

// Writes every bundle file, the packages file and "version.json" into `outputDir`.
// Throws std::invalid_argument for a description that cannot be built (see above, and an
// asset path without a folder), std::runtime_error when a file cannot be written.
WrittenCatalog BuildContent(const ContentSource& content, const std::string& outputDir);

// The description in `folder` (its "content.json" and the files it names). Throws
// std::runtime_error naming the manifest or file that is missing or malformed, and for an
// asset path that would leave the folder.
ContentSource ReadSourceFolder(const std::string& folder);

// ReadSourceFolder, then BuildContent.
WrittenCatalog BuildFromFolder(const std::string& folder, const std::string& outputDir);

// Synthetic content for benchmarks and the demo: one package "base" of `bundleCount`
// bundles "bundle<i>.bundle" sharing `assetCount` text assets "Assets/Gen/<i>/asset<j>.txt".
ContentSource SyntheticContent(int assetCount, int bundleCount);

}  // namespace tools
