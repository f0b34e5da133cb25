/*
 * Writes a catalogue from the bottom up: bundle files first, then the packages file, then
 * version.json. Each bundle and packages file is named after the digest of its own content, and
 * the record one level up stores that digest. BuildPackage turns one package description into
 * records, replacing bundle and folder names with indices, and adds the path of each file it
 * writes to the shared WrittenCatalog. WriteCatalog runs it for each package and then serialises
 * the finished records.
 */
#include "tools/catalog_builder.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "assets/catalog/catalog_json.h"
#include "assets/catalog/catalogue_check.h"
#include "assets/util.h"
#include "engine/file_util.h"

namespace tools {
namespace {

using Ostrel::Asset::AssetData;
using Ostrel::Asset::BundleData;
using Ostrel::Asset::PackageData;
using Ostrel::Asset::Util;

// The span only views the text, so the string must outlive its use.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void Write(const std::string& path, const std::string& bytes) {
  std::string error;
  if (!engine::WriteFileAtomic(path, bytes, &error)) throw std::runtime_error(path + ": cannot write file: " + error);
}

std::string Join(const std::string& dir, const std::string& file) {
  return (std::filesystem::path(dir) / file).string();
}

std::shared_ptr<PackageData> BuildPackage(const PackageDescription& description, const std::string& outputDir,
                                          WrittenCatalog& written) {
  auto package = std::make_shared<PackageData>();
  package->Name = description.name;
  package->Def = description.def;

  // All bundle names are registered before any record is built, so a bundle may depend on one
  // listed after it.
  std::unordered_map<std::string, int32_t> bundleIndex;
  for (const auto& bundle : description.bundles) {
    bundleIndex.emplace(bundle.name, static_cast<int32_t>(bundleIndex.size()));
  }
  auto indexOf = [&](const std::string& name) {
    const auto found = bundleIndex.find(name);
    if (found == bundleIndex.end()) {
      throw std::invalid_argument("package \"" + description.name + "\" has no bundle \"" + name + "\"");
    }
    return found->second;
  };

  package->Bundles.reserve(description.bundles.size());
  for (const auto& bundle : description.bundles) {
    auto record = std::make_shared<BundleData>();
    record->Name = bundle.name;
    record->Tags = bundle.tags;
    for (const auto& dep : bundle.deps) record->Deps.push_back(indexOf(dep));
    record->Deps.insert(record->Deps.end(), bundle.rawDeps.begin(), bundle.rawDeps.end());
    if (bundle.bytes) {
      // The name becomes part of a file path, so it is checked before anything is written. Bundles
      // without bytes skip the check because no file is made for them.
      if (!Ostrel::Asset::CatalogueCheck::IsSafeName(bundle.name)) {
        throw std::invalid_argument("bundle name \"" + bundle.name + "\" would leave the output folder");
      }
      // Hash and size are taken from the same bytes that are written below. The hash must be set
      // first because the stored file name contains it.
      record->Hash = Util::ComputeHash(Bytes(*bundle.bytes));
      record->Size = static_cast<int32_t>(bundle.bytes->size());
      const std::string path = Join(outputDir, Util::NameAddHash(record->Name, record->Hash));
      Write(path, *bundle.bytes);
      written.bundlePaths.push_back(path);
    } else {
      record->Hash = bundle.hash;
      record->Size = bundle.size;
    }
    package->Bundles.push_back(std::move(record));
  }

  package->Dirs = description.dirs;
  std::unordered_map<std::string, int32_t> dirIndex;
  // If the given list repeats a folder, emplace keeps the first index.
  for (size_t i = 0; i < package->Dirs.size(); ++i) dirIndex.emplace(package->Dirs[i], static_cast<int32_t>(i));
  package->Assets.reserve(description.assets.size());
  for (const auto& asset : description.assets) {
    auto record = std::make_shared<AssetData>();
    record->Name = asset.name;
    // Offers the next free index, which is used only for a new folder. With Dirs holding just
    // "Assets/First", the first asset in "Assets/UI" adds it as 1, and a second asset there finds
    // 1 again. The folder is added even when rawDir replaces the index in the record.
    auto [dir, added] = dirIndex.emplace(asset.dir, static_cast<int32_t>(package->Dirs.size()));
    if (added) package->Dirs.push_back(asset.dir);
    record->Dir = asset.rawDir ? *asset.rawDir : dir->second;
    // With rawBundle set, indexOf is not called, so an unknown bundle name does not throw.
    record->Bundle = asset.rawBundle ? *asset.rawBundle : indexOf(asset.bundle);
    record->Address = asset.address ? *asset.address : asset.dir + "/" + asset.name;
    package->Assets.push_back(std::move(record));
  }
  return package;
}

}  // namespace

WrittenCatalog WriteCatalog(const CatalogDescription& description, const std::string& outputDir) {
  std::filesystem::create_directories(outputDir);
  WrittenCatalog written;
  written.packages = std::make_shared<Ostrel::Asset::VersionPackageData>();
  written.packages->Packages.reserve(description.packages.size());
  for (const auto& package : description.packages) {
    written.packages->Packages.push_back(BuildPackage(package, outputDir, written));
  }

  // Serialised once and used for the digest, the size and the file, so that all three agree.
  const std::string packagesText = Ostrel::Asset::detail::CatalogueJsonText(*written.packages);
  written.version = std::make_shared<Ostrel::Asset::VersionData>();
  written.version->AppVer = description.appVer;
  written.version->Hash = Util::ComputeHash(Bytes(packagesText));
  written.version->Size = static_cast<int64_t>(packagesText.size());
  written.version->BuildTime = description.buildTime;

  // NameHash builds the file name from the digest, so Hash must already be set.
  written.packagesPath = Join(outputDir, written.version->NameHash());
  Write(written.packagesPath, packagesText);
  written.versionPath = Join(outputDir, "version.json");
  // Comes last because it points to the packages file: if an earlier write throws, a version.json
  // already in the folder stays as it was.
  Write(written.versionPath, Ostrel::Asset::detail::CatalogueJsonText(*written.version));
  return written;
}

}  // namespace tools
