#include "assets/catalog/catalog_records.h"

#include <deque>
#include <map>

#include "assets/const.h"
#include "assets/util.h"

namespace Ostrel::Asset {
namespace {

// The distinct tag lists of assets, numbered from 1 (0: none). Never freed: a record
// destroyed late in the process still finds its list.
struct TagListTable {
  std::deque<std::vector<std::string>> lists{std::vector<std::string>{}};
  std::map<std::vector<std::string>, uint32_t> numbers;
};

TagListTable& TagLists() {
  static auto* table = new TagListTable();
  return *table;
}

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

BundleData::BundleData(const BundleData& other)
    : Name(other.Name),
      Hash(other.Hash),
      Size(other.Size),
      Tags(other.Tags),
      Deps(other.Deps),
      PackageName(other.PackageName),
      _dependBundles(other._dependBundles),
      _places(other._places ? std::make_unique<Places>(*other._places) : nullptr) {}

BundleData& BundleData::operator=(const BundleData& other) {
  if (this != &other) *this = BundleData(other);
  return *this;
}

BundleData::Places& BundleData::Formed() const {
  if (!_places) _places = std::make_unique<Places>();
  return *_places;
}

const std::string& BundleData::NameHash() const {
  auto& formed = Formed().nameHash;
  if (formed.empty()) formed = Util::NameAddHash(Name, Hash);
  return formed;
}

const std::string& BundleData::StreamingFilePath() const {
  auto& formed = Formed().streamingFilePath;
  if (formed.empty()) formed = Const::GetStreamingPath(NameHash());
  return formed;
}

const std::string& BundleData::CachedDataFilePath() const {
  auto& formed = Formed().cachedDataFilePath;
  if (formed.empty()) formed = Const::GetCachePath(NameHash());
  return formed;
}

const std::string& BundleData::RemoteDataFilePath() const {
  auto& formed = Formed().remoteDataFilePath;
  if (formed.empty()) formed = Const::GetRemotePath(AsPathSegment(NameHash()));
  return formed;
}

const std::string& BundleData::TempDataFilePath() const {
  auto& formed = Formed().tempDataFilePath;
  if (formed.empty()) formed = CachedDataFilePath() + ".temp";
  return formed;
}

const std::vector<std::string>& AssetData::Tags() const { return TagLists().lists[_tags]; }

void AssetData::SetTags(std::vector<std::string> tags) {
  if (tags.empty()) {
    _tags = 0;
    return;
  }
  auto& all = TagLists();
  const auto [entry, added] = all.numbers.emplace(tags, static_cast<uint32_t>(all.lists.size()));
  if (added) all.lists.push_back(std::move(tags));
  _tags = entry->second;
}

bool AssetData::HasTag(const std::vector<std::string>& tags) const {
  if (tags.empty() || _tags == 0) return false;
  for (const auto& wanted : tags) {
    for (const auto& own : Tags()) {
      if (wanted == own) return true;
    }
  }
  return false;
}

}  // namespace Ostrel::Asset
