/*
 * Loads the cached catalogue once, in the constructor, and answers lookups of assets and bundles
 * from indexes built then. The version file names the packages file; both are checked before use,
 * and IndexPackage then numbers the assets, settles their paths and enters their keys. An entry in
 * _lookup is a 32-bit reference with a kind in the high bits and a number in the low ones, and
 * TextOf reads the key's text back from the record or from _aliasTexts. Path, alias and address
 * lookups all end at an asset number, which RunOf helps turn into a record.
 */
#include "assets/catalog/version_data_reader.h"

#include <algorithm>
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
  // The folders go first: in "a.b/c" the last dot belongs to a folder, and cutting there first
  // would lose the name. "ui/star.big.png" gives "star.big".
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return name;
}

}  // namespace

// If the version data reads as null, the reader logs an error and stays empty; if only the
// packages do, it keeps the version and has nothing indexed. A file that fails its check throws
// out of the constructor, so no reader exists at all.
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
  // Numbers share 32 bits with the kind, so they must fit within kNumberMask.
  if (assets > kNumberMask) throw std::length_error("catalogue holds more than " + std::to_string(kNumberMask) + " assets");
  _bundles.Reserve(bundles);
  // An asset enters at most three keys: its path, one alias and its address.
  _lookup.Reserve(assets * 3);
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
      // Deps are positions in this package's own bundle list, so a bad one is dropped while the
      // rest still resolve.
      if (dep < 0 || dep >= bundleCount) {
        engine::Debug::LogError("dependency index " + std::to_string(dep) + " of bundle \"" + bundle->Name +
                                "\" in package \"" + package->Name + "\" is outside its bundle list; skipped");
        continue;
      }
      if (const auto& needed = bundles[static_cast<size_t>(dep)]) bundle->_dependBundles.emplace_back().Share(needed->Name);
    }
    bundle->PackageName.Share(package->Name);
    _bundles.Put(bundle->Name, bundle);
  }

  // The records first, then the index, which starts fetching the first slots of a record's
  // keys a few records ahead: in a large catalogue nearly every one is a cache miss.
  const auto& assets = package->Assets;
  const auto& dirs = package->Dirs;
  const auto dirCount = static_cast<int64_t>(dirs.size());
  std::vector<std::pair<uint32_t, uint32_t>> entered;  // the list place and the number of each record indexed
  entered.reserve(assets.size());
  for (size_t place = 0; place < assets.size(); ++place) {
    AssetData* asset = assets[place].get();
    if (!asset) continue;
    // Numbered before the checks below, so a record that is then passed over still takes a number;
    // the numbers stay in step with places in the list, which Record counts on.
    const uint32_t number = Number(assets[place]);
    if (asset->Dir < 0 || asset->Dir >= dirCount || asset->Bundle < 0 || asset->Bundle >= bundleCount) continue;
    const auto& owner = bundles[static_cast<size_t>(asset->Bundle)];
    if (!owner) continue;
    SetPath(*package, *asset, dirs[static_cast<size_t>(asset->Dir)]);
    asset->BundleName.Share(owner->Name);
    entered.emplace_back(static_cast<uint32_t>(place), number);
  }
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < entered.size(); ++i) {
    if (i + kAhead < entered.size()) PrefetchKeys(*assets[entered[i + kAhead].first]);
    const auto& asset = assets[entered[i].first];
    const uint32_t number = entered[i].second;
    // Put hands back the reference it replaced. Aliases already entered keep the old number, so
    // the step from old to new is recorded for FindRequested to follow.
    if (const uint32_t replaced = _lookup.Put(asset->Path, kPath << kKindShift | number); replaced != _lookup.npos) {
      _replacedBy[replaced & kNumberMask] = number;
    }

    const std::string_view name = asset->Name;
    // With name "star.png" in "Assets/UI" the alias "Assets/UI/star" is the front of the path and
    // needs no text of its own. With "icons/star.png" the alias is still "Assets/UI/star" but the
    // path is "Assets/UI/icons/star.png", so the text is stored in _aliasTexts.
    if (name.find('/') == std::string_view::npos) {
      const uint32_t stem = kStem << kKindShift | number;
      _lookup.Put(TextOf(stem), stem);
    } else {
      const std::string& dir = dirs[static_cast<size_t>(asset->Dir)];
      _aliasTexts.push_back(AliasText{dir + "/" + std::string(AliasStem(name)), number});
      const auto text = static_cast<uint32_t>(_aliasTexts.size() - 1);
      _lookup.Put(_aliasTexts.back().text, kOwnText << kKindShift | text);
    }
    if (asset->Address != asset->Path) _lookup.Put(asset->Address, kAddress << kKindShift | number);
  }
  _packageDataList.push_back(package);
}

uint32_t VersionDataReader::Number(const std::shared_ptr<AssetData>& asset) {
  // The same address step could occur between two separate allocations; comparing owners keeps a
  // run inside one, which run.first then keeps alive.
  const auto sameOwner = [&](const AssetRun& run) { return !run.first.owner_before(asset) && !asset.owner_before(run.first); };
  if (_assetRuns.empty() || asset.get() != _assetRuns.back().first.get() + _assetRuns.back().count ||
      !sameOwner(_assetRuns.back())) {
    _assetRuns.push_back(AssetRun{asset, _assetCount, 0});
  }
  ++_assetRuns.back().count;
  return _assetCount++;
}

// `number` must have come from Number: the first run starts at 0, so a run before `after` exists.
// With runs starting at 0, 10 and 25, number 12 falls in the second.
const VersionDataReader::AssetRun& VersionDataReader::RunOf(uint32_t number) const {
  // Runs are few (one per asset list): the last run that starts at or before `number`.
  const auto after = std::upper_bound(_assetRuns.begin(), _assetRuns.end(), number,
                                      [](uint32_t n, const AssetRun& run) { return n < run.start; });
  return *(after - 1);
}

AssetData& VersionDataReader::Record(uint32_t number) const {
  const AssetRun& run = RunOf(number);
  return run.first.get()[number - run.start];
}

// Needs a Path that ends in Name, and a Name without "/". For "Assets/UI/star.png" and "star.png"
// the cut is 4 and the key "Assets/UI/star".
std::string_view VersionDataReader::StemKey(const AssetData& asset) {
  const std::string_view name = asset.Name;
  const size_t cut = name.size() - AliasStem(name).size();
  return std::string_view(asset.Path).substr(0, asset.Path.size() - cut);
}

void VersionDataReader::PrefetchKeys(const AssetData& asset) const {
  _lookup.Prefetch(_lookup.Hash(asset.Path));
  // A name with "/" is left out, as its alias text is not made until the record is indexed.
  if (std::string_view(asset.Name).find('/') == std::string_view::npos) _lookup.Prefetch(_lookup.Hash(StemKey(asset)));
  if (asset.Address != asset.Path) _lookup.Prefetch(_lookup.Hash(asset.Address));
}

std::string_view VersionDataReader::TextOf(uint32_t reference) const {
  const uint32_t index = reference & kNumberMask;
  switch (reference >> kKindShift) {
    case kPath: return Record(index).Path;
    case kStem: return StemKey(Record(index));
    case kAddress: return Record(index).Address;
    default: return _aliasTexts[index].text;
  }
}

uint32_t VersionDataReader::FindPath(std::string_view path, uint64_t hash) const {
  uint32_t number = _lookup.npos;
  _lookup.ForEach(path, hash, [&](uint32_t reference) {
    if (!IsPath(reference)) return false;
    number = reference & kNumberMask;
    return true;
  });
  return number;
}

uint32_t VersionDataReader::AliasTarget(uint32_t alias) const {
  return alias >> kKindShift == kOwnText ? _aliasTexts[alias & kNumberMask].asset : alias & kNumberMask;
}

void VersionDataReader::SetPath(PackageData& package, AssetData& asset, std::string_view dir) {
  // The reader leaves Path empty, pointing into the arena: at the folder it stored the name
  // behind, or at the name. In the first case the path is already written, and viewed.
  const char* written = asset.Path.data();
  // The addresses are compared before any byte is read: only when Name starts right after room for
  // the folder and a slash are those bytes known to be there. For "Assets/UI" the name must lie 10
  // bytes on.
  if (asset.Path.empty() && written != asset.Name.data() && written + dir.size() + 1 == asset.Name.data() &&
      std::string_view(written, dir.size()) == dir && written[dir.size()] == '/') {
    asset.Path.Share(CatalogText::View(written, dir.size() + 1 + asset.Name.size()));
    return;
  }
  if (package._texts) {
    asset.Path.Share(package._texts->StoreInFolder(dir, asset.Name));
    return;
  }
  asset.Path = std::string(dir) + "/" + asset.Name;
}

std::string_view VersionDataReader::GetAssetRealPath(std::string_view path) const {
  uint32_t alias = _lookup.npos;
  _lookup.ForEach(path, _lookup.Hash(path), [&](uint32_t reference) {
    // A path marked kTwin does not end the search, so an alias of the same text can still win.
    if (IsPath(reference)) return (reference & kTwin) == 0;
    alias = reference;
    return true;
  });
  return alias == _lookup.npos ? path : std::string_view(Record(AliasTarget(alias)).Path);
}

std::shared_ptr<AssetData> VersionDataReader::GetAsset(std::string_view path) const {
  const uint32_t number = FindPath(path, _lookup.Hash(path));
  if (number == _lookup.npos) return nullptr;
  const AssetRun& run = RunOf(number);
  // Shares ownership of the whole run, so the list lives as long as the returned pointer.
  return std::shared_ptr<AssetData>(run.first, run.first.get() + (number - run.start));
}

const AssetData* VersionDataReader::FindRequested(std::string_view request) const {
  // One search answers both questions: an alias of the text, else its path.
  uint32_t alias = _lookup.npos, path = _lookup.npos;
  _lookup.ForEach(request, _lookup.Hash(request), [&](uint32_t reference) {
    if (!IsPath(reference)) {
      alias = reference;
      return true;
    }
    path = reference & kNumberMask;
    return (reference & kTwin) == 0;
  });
  if (alias == _lookup.npos) return path == _lookup.npos ? nullptr : &Record(path);
  // The alias names a path: the record entered last under it.
  uint32_t number = AliasTarget(alias);
  if (_replacedBy.empty()) return &Record(number);
  // If 9 replaced 3 and 12 replaced 9, an alias of 3 ends at 12. The chain must end, since a
  // replacement's number is higher than the one it replaces.
  for (auto later = _replacedBy.find(number); later != _replacedBy.end(); later = _replacedBy.find(number)) {
    number = later->second;
  }
  return &Record(number);
}

std::shared_ptr<AssetData> VersionDataReader::ShareOf(const AssetData* record) const {
  // A bare record carries no number, so its address is matched against the runs in turn; a record
  // from elsewhere gives null.
  for (const AssetRun& run : _assetRuns) {
    if (record >= run.first.get() && record < run.first.get() + run.count) {
      return std::shared_ptr<AssetData>(run.first, const_cast<AssetData*>(record));
    }
  }
  return nullptr;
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
  // The asset's own bundle comes first. Only its own dependency list is read after that;
  // dependencies of dependencies are not followed.
  result.push_back(main);
  for (const auto& name : main->DependBundles()) {
    // A dependency replaced by a bundle of another package resolves to that record; a
    // name that is not indexed is passed over.
    if (auto needed = GetBundle(name)) result.push_back(std::move(needed));
  }
  return result;
}

}  // namespace Ostrel::Asset
