#pragma once
// The descriptions the catalogue hands to providers and loaders: one requested asset with
// its type (`AssetInfo`), one bundle with the place it is loaded from (`BundleInfo`).
// Providers are shared by description identity, so the catalogue keeps one object per
// request key and per bundle name while it stays loaded.

#include <memory>
#include <string>
#include <vector>

#include "assets/catalog/catalog_records.h"
#include "assets/const.h"

namespace engine {
class Type;
}

namespace Ostrel::Asset {

class AssetInfo {
 public:
  // `assetData` must not be null (throws std::invalid_argument); `assetType` may be.
  explicit AssetInfo(std::shared_ptr<AssetData> assetData, const engine::Type* assetType = nullptr);

  const std::string& Path() const { return _path; }
  const engine::Type* AssetType() const { return _assetType; }
  // Util::GetAssetGUID(Path(), AssetType()), formed on the first call.
  const std::string& GUID() const;
  bool HasTag(const std::vector<std::string>& tags) const { return _assetData->HasTag(tags); }
  const std::shared_ptr<AssetData>& Record() const { return _assetData; }

 private:
  const std::shared_ptr<AssetData> _assetData;
  std::string _path;
  const engine::Type* _assetType;
  mutable std::string _providerGUID;
};

class BundleInfo {
 public:
  // `bundleData` must not be null (throws std::invalid_argument "BundleData NOT NULL!").
  explicit BundleInfo(std::shared_ptr<BundleData> bundleData);

  const std::shared_ptr<BundleData> Bundle;
  BundleLoadMode LoadMode = BundleLoadMode::None;

  // The path of the chosen place: StreamingFilePath, CachedDataFilePath,
  // RemoteDataFilePath, or the empty text for None.
  const std::string& BundlePath() const;
};

}  // namespace Ostrel::Asset
