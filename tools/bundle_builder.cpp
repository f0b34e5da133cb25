/*
 * Turns a content description into encoded bundles and a catalogue description, then passes both
 * to WriteCatalog. The description is filled in by the caller, by SyntheticContent, or by
 * ReadSourceFolder, which loads the asset files named in content.json. Each ContentSource then
 * goes through DescribeContent, which encodes every bundle in memory before WriteCatalog touches
 * the output folder, so a bundle refused at this stage leaves no files behind. The functions share
 * no state; each step works only on the value returned by the one before.
 */
#include "tools/bundle_builder.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

#include "engine/asset_source.h"
#include "engine/file_util.h"
#include "engine/scene.h"

namespace tools {
namespace {

using nlohmann::json;

std::string TypeOfAsset(const BundleAssetSource& asset) {
  return asset.type ? *asset.type : engine::AssetSource::TypeOfFile(asset.path).FullName();
}

// Compares type names, not extensions, so an explicit type decides: a ".txt" path whose type is
// the full name of Scene counts as a scene.
bool IsScene(const BundleAssetSource& asset) { return TypeOfAsset(asset) == engine::TypeOf<engine::Scene>().FullName(); }

AssetDescription DescribeAsset(const BundleAssetSource& asset, const std::string& bundle) {
  // Splits at the last slash: "Assets/UI/Icon.png" gives dir "Assets/UI" and name "Icon.png". A
  // path such as "/a.txt" would leave the folder empty and "Assets/" the name, so both are refused
  // along with a path that has no slash.
  const auto slash = asset.path.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == asset.path.size())
    throw std::invalid_argument("asset path \"" + asset.path + "\" needs a folder and a file name");
  AssetDescription d;
  d.dir = asset.path.substr(0, slash);
  d.name = asset.path.substr(slash + 1);
  d.bundle = bundle;
  d.address = asset.address;
  return d;
}

std::vector<std::string> Strings(const json& j, const char* member, const std::string& where) {
  std::vector<std::string> out;
  const auto it = j.find(member);
  // A missing member and an explicit null both mean an empty list. An element that is not a string
  // makes get throw a json exception, which ReadSourceFolder reports as a malformed manifest.
  if (it == j.end() || it->is_null()) return out;
  if (!it->is_array()) throw std::runtime_error(where + ": \"" + member + "\" must be a list of texts");
  for (const auto& v : *it) out.push_back(v.get<std::string>());
  return out;
}

BundleAssetSource ReadAsset(const std::string& folder, const json& j, const std::string& manifest) {
  std::string path;
  std::optional<std::string> type;
  std::optional<std::string> address;
  if (j.is_string()) {
    path = j.get<std::string>();
  } else if (j.is_object()) {
    path = j.at("Path").get<std::string>();
    // Unlike the lists read by Strings, a null here does not count as absent: get<std::string>
    // throws on it.
    if (auto it = j.find("Type"); it != j.end()) type = it->get<std::string>();
    if (auto it = j.find("Address"); it != j.end()) address = it->get<std::string>();
  } else {
    throw std::runtime_error(manifest + ": an asset is a path or an object with \"Path\"");
  }
  std::string error;
  auto entry = engine::AssetSource::Read(folder, path, &error);
  if (!entry) throw std::runtime_error(manifest + ": " + error);
  // The manifest's type wins over the one found by AssetSource::Read. One of the two is stored
  // either way, so TypeOfAsset does not go back to the extension for content read from a folder.
  return BundleAssetSource{path, type ? type : std::optional<std::string>(entry->type), std::move(entry->bytes),
                           std::move(entry->subAssets), address};
}

ContentSource ParseManifest(const std::string& folder, const json& root, const std::string& manifest) {
  ContentSource content;
  if (!root.is_object()) throw std::runtime_error(manifest + ": the manifest must be an object");
  // AppVer, BuildTime and Def may be left out and then keep the defaults of their structs. Members
  // read through at() are required, and a missing one throws.
  if (auto it = root.find("AppVer"); it != root.end()) content.appVer = it->get<std::string>();
  if (auto it = root.find("BuildTime"); it != root.end()) content.buildTime = it->get<int64_t>();
  for (const auto& p : root.at("Packages")) {
    PackageSource package;
    package.name = p.at("Name").get<std::string>();
    if (auto it = p.find("Def"); it != p.end()) package.def = it->get<int32_t>();
    for (const auto& b : p.at("Bundles")) {
      BundleSource bundle;
      bundle.name = b.at("Name").get<std::string>();
      const std::string where = manifest + ": bundle " + bundle.name;
      bundle.deps = Strings(b, "Deps", where);
      bundle.tags = Strings(b, "Tags", where);
      for (const auto& a : b.at("Assets")) bundle.assets.push_back(ReadAsset(folder, a, manifest));
      package.bundles.push_back(std::move(bundle));
    }
    content.packages.push_back(std::move(package));
  }
  return content;
}

}  // namespace

std::string BuildBundleBytes(const BundleSource& bundle) {
  engine::BundleContent content;
  // The first asset sets the kind for the whole bundle, and the loop below holds the others to it.
  // The empty check must come first because front() on an empty vector is undefined; an empty
  // bundle becomes an Assets bundle.
  const bool scenes = !bundle.assets.empty() && IsScene(bundle.assets.front());
  content.kind = scenes ? engine::BundleKind::Scenes : engine::BundleKind::Assets;
  std::set<std::string> paths;
  for (const auto& asset : bundle.assets) {
    if (IsScene(asset) != scenes)
      throw std::invalid_argument("bundle \"" + bundle.name + "\" mixes scenes with other assets");
    // insert reports false in second when the path is already in the set, which catches a repeat
    // within this bundle only.
    if (!paths.insert(asset.path).second)
      throw std::invalid_argument("bundle \"" + bundle.name + "\" holds \"" + asset.path + "\" twice");
    content.entries.push_back(engine::BundleEntry{asset.path, TypeOfAsset(asset), asset.bytes, asset.subAssets});
  }
  return engine::EncodeBundle(content);
}

CatalogDescription DescribeContent(const ContentSource& content) {
  CatalogDescription catalog;
  catalog.appVer = content.appVer;
  catalog.buildTime = content.buildTime;
  for (const auto& package : content.packages) {
    PackageDescription p;
    p.name = package.name;
    p.def = package.def;
    for (const auto& bundle : package.bundles) {
      BundleDescription b;
      b.name = bundle.name;
      b.bytes = BuildBundleBytes(bundle);
      b.deps = bundle.deps;
      b.tags = bundle.tags;
      p.bundles.push_back(std::move(b));
      // Assets are appended bundle by bundle, so their order in the package follows the bundle
      // order. Each carries its bundle's name, which WriteCatalog later resolves to an index.
      for (const auto& asset : bundle.assets) p.assets.push_back(DescribeAsset(asset, bundle.name));
    }
    catalog.packages.push_back(std::move(p));
  }
  return catalog;
}

WrittenCatalog BuildContent(const ContentSource& content, const std::string& outputDir) {
  return WriteCatalog(DescribeContent(content), outputDir);
}

ContentSource ReadSourceFolder(const std::string& folder) {
  const std::string manifest = folder + "/content.json";
  auto text = engine::ReadFileBytes(manifest);
  if (!text) throw std::runtime_error(manifest + ": cannot read the manifest");
  try {
    return ParseManifest(folder, json::parse(*text), manifest);
  } catch (const json::exception& e) {
    throw std::runtime_error(manifest + ": malformed manifest: " + e.what());
  }
}

WrittenCatalog BuildFromFolder(const std::string& folder, const std::string& outputDir) {
  return BuildContent(ReadSourceFolder(folder), outputDir);
}

ContentSource SyntheticContent(int assetCount, int bundleCount) {
  // At least one bundle is needed because the count is the divisor below. Zero assets are allowed
  // and give empty bundles.
  if (assetCount < 0 || bundleCount < 1) throw std::invalid_argument("synthetic content needs at least one bundle");
  ContentSource content;
  PackageSource package;
  package.name = "base";
  package.def = 1;
  for (int b = 0; b < bundleCount; ++b) package.bundles.push_back(BundleSource{"bundle" + std::to_string(b) + ".bundle", {}, {}, {}});
  for (int a = 0; a < assetCount; ++a) {
    // Deals the assets out in turn: with 3 bundles, asset 7 goes to 7 % 3 = 1 and gets the path
    // "Assets/Gen/1/asset7.txt". Bundle sizes therefore differ by at most one.
    const int b = a % bundleCount;
    const std::string path = "Assets/Gen/" + std::to_string(b) + "/asset" + std::to_string(a) + ".txt";
    package.bundles[static_cast<std::size_t>(b)].assets.push_back(
        BundleAssetSource{path, std::nullopt, "asset " + std::to_string(a), {}, std::nullopt});
  }
  content.packages.push_back(std::move(package));
  return content;
}

}  // namespace tools
