#include "assets/catalog/catalog_records.h"

#include "assets/const.h"
#include "assets/util.h"

namespace Ostrel::Asset {

const std::string& BundleData::NameHash() const {
  if (_nameHash.empty()) _nameHash = Util::NameAddHash(Name, Hash);
  return _nameHash;
}

const std::string& BundleData::StreamingFilePath() const {
  if (_streamingFilePath.empty()) _streamingFilePath = Const::GetStreamingPath(NameHash());
  return _streamingFilePath;
}

const std::string& BundleData::CachedDataFilePath() const {
  if (_cachedDataFilePath.empty()) _cachedDataFilePath = Const::GetCachePath(NameHash());
  return _cachedDataFilePath;
}

const std::string& BundleData::RemoteDataFilePath() const {
  if (_remoteDataFilePath.empty()) _remoteDataFilePath = Const::GetRemotePath(NameHash());
  return _remoteDataFilePath;
}

const std::string& BundleData::TempDataFilePath() const {
  if (_tempDataFilePath.empty()) _tempDataFilePath = CachedDataFilePath() + ".temp";
  return _tempDataFilePath;
}

bool AssetData::HasTag(const std::vector<std::string>& tags) const {
  if (tags.empty() || _tags.empty()) return false;
  for (const auto& wanted : tags) {
    for (const auto& own : _tags) {
      if (wanted == own) return true;
    }
  }
  return false;
}

}  // namespace Ostrel::Asset
