/*
 * Ties asset and bundle descriptions to their records, refusing null ones; an asset's GUID is
 * cached, while a bundle's path follows its current LoadMode at each call.
 */
#include "assets/catalog/asset_info.h"

#include <stdexcept>

#include "assets/util.h"

namespace Ostrel::Asset {

AssetInfo::AssetInfo(std::shared_ptr<AssetData> assetData, const engine::Type* assetType)
    : _assetData(std::move(assetData)), _assetType(assetType) {
  // Tests the member because the parameter, already moved from, is null here.
  if (!_assetData) throw std::invalid_argument("AssetData NOT NULL!");
  _path = _assetData->Path;
}

const std::string& AssetInfo::GUID() const {
  // An empty text marks the GUID as not formed yet.
  if (_providerGUID.empty()) _providerGUID = Util::GetAssetGUID(_path, _assetType);
  return _providerGUID;
}

BundleInfo::BundleInfo(std::shared_ptr<BundleData> bundleData) : Bundle(std::move(bundleData)) {
  if (!Bundle) throw std::invalid_argument("BundleData NOT NULL!");
}

const std::string& BundleInfo::BundlePath() const {
  // Static, since the returned reference must outlive the call.
  static const std::string kNone;
  switch (LoadMode) {
    case BundleLoadMode::LoadFromStreaming: return Bundle->StreamingFilePath();
    case BundleLoadMode::LoadFromCache: return Bundle->CachedDataFilePath();
    case BundleLoadMode::LoadFromRemote: return Bundle->RemoteDataFilePath();
    case BundleLoadMode::None: break;
  }
  return kNone;
}

}  // namespace Ostrel::Asset
