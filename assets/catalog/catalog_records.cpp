#include "assets/catalog/catalog_records.h"

#include "assets/const.h"
#include "assets/util.h"

namespace Ostrel::Asset {
namespace {

// The file name as one path segment of an address: every byte other than the letters,
// digits and "-._~!$&'()*+,;=:@" is written as %XX, so that a "#", "?", "%" or space in a
// bundle name names the file instead of starting a fragment or a query.
std::string AsPathSegment(std::string_view name) {
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || kKept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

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
  if (_remoteDataFilePath.empty()) _remoteDataFilePath = Const::GetRemotePath(AsPathSegment(NameHash()));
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
