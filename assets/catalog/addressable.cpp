/*
 * Resolves asset paths and aliases to shared descriptions, and bundles to the place they are
 * loaded from. The static Addressable functions forward to one process-wide implementation; until
 * one is installed there is nothing to look up. AddressableRuntimeImpl takes its records from a
 * VersionDataReader and makes descriptions on first request, caching assets by record and type
 * name and bundles by name. A bundle's load mode is worked out when its description is created and
 * holds until UpdateBundleInfo runs. Loads build the new index first and swap it in last, so a
 * throwing load leaves the current catalogue in use.
 */
#include "assets/catalog/addressable.h"

#include <stdexcept>

#include "assets/catalog/streaming_assets_util.h"
#include "assets/util.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

// impl stays null until the first load succeeds, and the forwarding functions take that null as
// the sign that nothing is loaded.
struct AddressableState {
  Addressable::Factory createHandler = &AddressableRuntimeImpl::CreateInstance;
  std::shared_ptr<IAddressableImpl> impl;
};

AddressableState& State() { return engine::ProcessState<AddressableState>(); }

[[noreturn]] void ThrowBundleDataNull() { throw std::invalid_argument("BundleData NOT NULL!"); }

std::vector<BundleInfoPtr> BundlesOfMode(BundleLoadMode mode) {
  std::vector<BundleInfoPtr> out;
  // The vector comes back by value, so moving the pointers out touches just this temporary.
  for (auto& info : Addressable::GetAllBundleInfo()) {
    if (info->LoadMode == mode) out.push_back(std::move(info));
  }
  return out;
}

}  // namespace

// --- AddressableRuntimeImpl -------------------------------------------------------------

std::shared_ptr<IAddressableImpl> AddressableRuntimeImpl::CreateInstance() {
  return std::make_shared<AddressableRuntimeImpl>();
}

void AddressableRuntimeImpl::Load() {
  // The reader is constructed before any member changes: if it throws, the old index and its
  // descriptions are still in place.
  auto reader = std::make_unique<VersionDataReader>();
  // The descriptions made under the index loaded before stay the answers to their keys.
  for (auto& [key, info] : _assetInfos) _earlierAssetInfos.emplace(info->GUID(), std::move(info));
  // The keys hold raw addresses of the old reader's records. Left in, one could match a new record
  // that happens to get the same address.
  _assetInfos.clear();
  _versionDataReader = std::move(reader);
}

// Descriptions are changed in place, so every holder of the pointer sees the new mode. A name
// without a description needs nothing, since its mode is worked out on creation.
void AddressableRuntimeImpl::UpdateBundleInfo(std::string_view bundleName) {
  if (bundleName.empty()) {
    for (auto& [name, info] : _bundleInfos) info->LoadMode = GetBundleLoadMode(*info->Bundle);
    return;
  }
  const auto found = _bundleInfos.find(std::string(bundleName));
  if (found != _bundleInfos.end()) found->second->LoadMode = GetBundleLoadMode(*found->second->Bundle);
}

std::shared_ptr<VersionData> AddressableRuntimeImpl::GetVersionData() {
  return _versionDataReader ? _versionDataReader->GetVersionData() : nullptr;
}

std::shared_ptr<PackageData> AddressableRuntimeImpl::GetPackageData(std::string_view packageName) {
  if (!_versionDataReader) return nullptr;
  for (const auto& package : _versionDataReader->PackageDataList()) {
    if (package->Name == packageName) return package;
  }
  return nullptr;
}

AssetInfoPtr AddressableRuntimeImpl::GetAssetInfo(std::string_view path, const engine::Type* type) {
  if (!_versionDataReader) return nullptr;
  const AssetData* found = _versionDataReader->FindRequested(path);
  // After a reload, the request "icon" finds the record with path "Assets/UI/Icon.png", forms the
  // key "Assets/UI/Icon.png[null]" and gets the object made before. An implementation loaded once
  // has an empty map and skips building that text.
  if (!_earlierAssetInfos.empty()) {
    // The request's real path: the record's that an alias or the path names, else the
    // request itself (no alias names anything for it).
    const std::string key = Util::GetAssetGUID(found ? std::string_view(found->Path) : path, type);
    if (const auto it = _earlierAssetInfos.find(key); it != _earlierAssetInfos.end()) return it->second;
  }
  // Tested after the earlier descriptions, so that a path the new index no longer holds can still
  // be answered with the object handed out before.
  if (!found) return nullptr;
  const std::string_view typeName = detail::AssetTypeName(type);
  if (const auto it = _assetInfos.find(DescriptionKeyView{found, typeName}); it != _assetInfos.end()) return it->second;
  // The description holds a share of its record, which keeps the record readable after the reader
  // is gone.
  auto info = std::make_shared<AssetInfo>(_versionDataReader->ShareOf(found), type);
  _assetInfos.emplace(DescriptionKey{found, std::string(typeName)}, info);
  return info;
}

// "Icon" gives 4 * 131 + 73 = 597, and so does "Item"; such a collision costs one more comparison,
// because DescriptionEqual compares the full names.
size_t AddressableRuntimeImpl::DescriptionHash::operator()(const DescriptionKeyView& key) const {
  // A record is asked for under few type names: its address and the name's length and
  // first letter tell them apart well enough.
  const size_t name = key.typeName.empty() ? 0 : key.typeName.size() * 131 + static_cast<unsigned char>(key.typeName[0]);
  return std::hash<const void*>{}(key.record) ^ (name * 0x9E3779B97F4A7C15ull);
}

BundleInfoPtr AddressableRuntimeImpl::GetBundleInfo(const AssetInfoPtr& assetInfo) {
  if (!assetInfo || !_versionDataReader) ThrowBundleDataNull();
  // A path the reader does not know yields a null record, which the other overload rejects with
  // the same error.
  return GetBundleInfo(_versionDataReader->GetBundleByAsset(assetInfo->Path()));
}

BundleInfoPtr AddressableRuntimeImpl::GetBundleInfo(const std::shared_ptr<BundleData>& bundleData) {
  if (!bundleData) ThrowBundleDataNull();
  // The name alone is the key: another record of a name already described gets the existing
  // description, which keeps its own record.
  if (const auto found = _bundleInfos.find(bundleData->Name); found != _bundleInfos.end()) return found->second;
  return CreateBundleInfo(bundleData);
}

std::vector<BundleInfoPtr> AddressableRuntimeImpl::GetAllBundleInfo() {
  std::vector<BundleInfoPtr> out;
  if (!_versionDataReader) return out;
  const auto bundles = _versionDataReader->GetAllBundle();
  out.reserve(bundles.size());
  for (const auto& bundle : bundles) out.push_back(GetBundleInfo(bundle));
  return out;
}

std::vector<BundleInfoPtr> AddressableRuntimeImpl::GetAllDependBundleInfos(const AssetInfoPtr& assetInfo) {
  std::vector<BundleInfoPtr> out;
  if (!assetInfo || !_versionDataReader) return out;
  const auto bundles = _versionDataReader->GetAllDependBundle(assetInfo->Path());
  out.reserve(bundles.size());
  for (const auto& bundle : bundles) out.push_back(GetBundleInfo(bundle));
  return out;
}

BundleInfoPtr AddressableRuntimeImpl::CreateBundleInfo(const std::shared_ptr<BundleData>& bundleData) {
  auto info = std::make_shared<BundleInfo>(bundleData);
  info->LoadMode = GetBundleLoadMode(*bundleData);
  _bundleInfos.emplace(bundleData->Name, info);
  return info;
}

BundleLoadMode AddressableRuntimeImpl::GetBundleLoadMode(const BundleData& bundleData) {
  // A file shorter or longer than the catalogue says is a partial or stale download: it
  // is not taken as cached, so the download resumes it.
  const auto size = detail::RegularFileLength(bundleData.CachedDataFilePath());
  // With a catalogued Size of 18, a cached file of 3 bytes fails here and the shipped content is
  // asked next. The sign is tested before the cast, since -1 would turn into a huge unsigned
  // length.
  if (size && bundleData.Size >= 0 && *size == static_cast<uint64_t>(bundleData.Size)) {
    return BundleLoadMode::LoadFromCache;
  }
  if (StreamingAssetsUtil::FileExists(bundleData.NameHash())) return BundleLoadMode::LoadFromStreaming;
  return BundleLoadMode::LoadFromRemote;
}

// --- Addressable ------------------------------------------------------------------------

Addressable::Factory& Addressable::CreateHandler() { return State().createHandler; }

void Addressable::Load() {
  auto& state = State();
  auto impl = state.createHandler ? state.createHandler() : AddressableRuntimeImpl::CreateInstance();
  // An empty factory and one that returns null both end in the runtime implementation, so impl can
  // be dereferenced below.
  if (!impl) impl = AddressableRuntimeImpl::CreateInstance();
  impl->Load();
  state.impl = std::move(impl);
}

bool Addressable::IsLoaded() { return State().impl != nullptr; }

void Addressable::UpdateBundleInfo(std::string_view bundleName) {
  if (auto& impl = State().impl) impl->UpdateBundleInfo(bundleName);
}

std::shared_ptr<VersionData> Addressable::GetVersionData() {
  auto& impl = State().impl;
  return impl ? impl->GetVersionData() : nullptr;
}

std::shared_ptr<PackageData> Addressable::GetPackageData(std::string_view packageName) {
  auto& impl = State().impl;
  return impl ? impl->GetPackageData(packageName) : nullptr;
}

AssetInfoPtr Addressable::GetAssetInfo(std::string_view path, const engine::Type* type) {
  auto& impl = State().impl;
  return impl ? impl->GetAssetInfo(path, type) : nullptr;
}

BundleInfoPtr Addressable::GetBundleInfo(const AssetInfoPtr& assetInfo) {
  auto& impl = State().impl;
  // A null argument throws whether or not a catalogue is loaded; a real one without a catalogue
  // gets null.
  if (!impl) {
    if (!assetInfo) ThrowBundleDataNull();
    return nullptr;
  }
  return impl->GetBundleInfo(assetInfo);
}

BundleInfoPtr Addressable::GetBundleInfo(const std::shared_ptr<BundleData>& bundleData) {
  auto& impl = State().impl;
  if (!impl) {
    if (!bundleData) ThrowBundleDataNull();
    return nullptr;
  }
  return impl->GetBundleInfo(bundleData);
}

std::vector<BundleInfoPtr> Addressable::GetAllBundleInfo() {
  auto& impl = State().impl;
  return impl ? impl->GetAllBundleInfo() : std::vector<BundleInfoPtr>{};
}

std::vector<BundleInfoPtr> Addressable::GetAllDependBundleInfos(const AssetInfoPtr& assetInfo) {
  auto& impl = State().impl;
  return impl ? impl->GetAllDependBundleInfos(assetInfo) : std::vector<BundleInfoPtr>{};
}

std::vector<BundleInfoPtr> Addressable::GetCanUnpackBundles() { return BundlesOfMode(BundleLoadMode::LoadFromStreaming); }

std::vector<BundleInfoPtr> Addressable::GetCanDownloadBundles() { return BundlesOfMode(BundleLoadMode::LoadFromRemote); }

}  // namespace Ostrel::Asset
