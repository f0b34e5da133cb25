#include "assets/catalog/catalog_json.h"

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "assets/catalog/catalog_records.h"
#include "assets/util.h"

namespace Ostrel::Asset::detail {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// simdjson's element count of an array saturates at this value.
constexpr size_t kSaturatedCount = 0xFFFFFF;

// The records of one list in one allocation, with the arena their texts live in; every
// entry of the list shares its ownership.
template <class Record>
struct RecordPool {
  std::shared_ptr<TextArena> texts;
  std::vector<Record> records;
};

}  // namespace

// Names the file and the member in every error. The texts of a package's records go into
// the package's arena; an asset's name is stored behind its folder when the folders are
// known by then, so that indexing finds the asset's path already written.
struct Reader {
  const std::string& path;
  TextArena* texts = nullptr;
  const std::vector<std::string>* dirs = nullptr;

  [[noreturn]] void Fail(std::string_view where, std::string_view what) const {
    throw std::runtime_error(path + ": " + std::string(where) + ": " + std::string(what));
  }

  simdjson::dom::object Object(element e, std::string_view where) const {
    simdjson::dom::object obj;
    if (e.get(obj) != simdjson::SUCCESS) Fail(where, "expected an object");
    return obj;
  }

  simdjson::dom::array Array(element e, std::string_view where) const {
    simdjson::dom::array arr;
    if (e.get(arr) != simdjson::SUCCESS) Fail(where, "expected an array");
    return arr;
  }

  std::string_view Text(element e, std::string_view where) const {
    std::string_view text;
    if (e.get(text) != simdjson::SUCCESS) Fail(where, "expected a string");
    return text;
  }

  void Text(element e, std::string& out, std::string_view where) const { out.assign(Text(e, where)); }

  void Text(element e, CatalogText& out, std::string_view where) const { out.Share(texts->Store(Text(e, where))); }

  template <class Int>
  void Integer(element e, Int& out, std::string_view where) const {
    int64_t value = 0;
    if (e.get(value) != simdjson::SUCCESS) Fail(where, "expected an integer");
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
      Fail(where, "integer out of range");
    }
    out = static_cast<Int>(value);
  }

  void TextList(element e, std::vector<std::string>& out, std::string_view where) const {
    const auto arr = Array(e, where);
    out.clear();
    out.reserve(arr.size());
    for (element item : arr) {
      out.emplace_back();
      if (!item.is_null()) Text(item, out.back(), where);
    }
  }

  void IntList(element e, std::vector<int32_t>& out, std::string_view where) const {
    const auto arr = Array(e, where);
    out.clear();
    out.reserve(arr.size());
    for (element item : arr) {
      int32_t value = 0;
      Integer(item, value, where);
      out.push_back(value);
    }
  }

  // A record list: a JSON null entry is an absent record.
  template <class Record>
  void RecordList(element e, std::vector<std::shared_ptr<Record>>& out, const std::shared_ptr<TextArena>& arena,
                  std::string_view where) {
    const auto arr = Array(e, where);
    size_t count = arr.size();
    size_t records = count;
    if (count >= kSaturatedCount) {
      // The parser's count stops at kSaturatedCount: count this list one by one.
      count = 0;
      records = 0;
      for (element item : arr) {
        ++count;
        if (!item.is_null()) ++records;
      }
    }
    out.clear();
    out.reserve(count);
    auto pool = std::make_shared<RecordPool<Record>>();
    pool->texts = arena;
    pool->records.resize(records);
    size_t next = 0;
    for (element item : arr) {
      if (item.is_null()) {
        out.emplace_back();
      } else {
        Record& record = pool->records[next++];
        Fill(item, record);
        out.emplace_back(pool, &record);
      }
    }
  }

  void Fill(element e, VersionData& r) const {
    for (auto field : Object(e, "VersionData")) {
      if (field.value.is_null()) continue;
      const std::string_view key = field.key;
      if (key == "AppVer") Text(field.value, r.AppVer, "VersionData.AppVer");
      else if (key == "Hash") Text(field.value, r.Hash, "VersionData.Hash");
      else if (key == "Size") Integer(field.value, r.Size, "VersionData.Size");
      else if (key == "BuildTime") Integer(field.value, r.BuildTime, "VersionData.BuildTime");
    }
  }

  void Fill(element e, BundleData& r) const {
    for (auto field : Object(e, "BundleData")) {
      if (field.value.is_null()) continue;
      const std::string_view key = field.key;
      if (key == "Name") Text(field.value, r.Name, "BundleData.Name");
      else if (key == "Hash") Text(field.value, r.Hash, "BundleData.Hash");
      else if (key == "Size") Integer(field.value, r.Size, "BundleData.Size");
      else if (key == "Tags") TextList(field.value, r.Tags, "BundleData.Tags");
      else if (key == "Deps") IntList(field.value, r.Deps, "BundleData.Deps");
    }
  }

  void Fill(element e, AssetData& r) const {
    std::string_view name, address;
    bool hasAddress = false;
    for (auto field : Object(e, "AssetData")) {
      if (field.value.is_null()) continue;
      const std::string_view key = field.key;
      if (key == "Name") name = Text(field.value, "AssetData.Name");
      else if (key == "Bundle") Integer(field.value, r.Bundle, "AssetData.Bundle");
      else if (key == "Dir") Integer(field.value, r.Dir, "AssetData.Dir");
      else if (key == "Address") address = Text(field.value, "AssetData.Address"), hasAddress = true;
    }
    // Path stays empty until indexing, but points into the arena: at the name's folder when
    // the folders are known and the name is stored behind it, else at the name itself
    // (see VersionDataReader::SetPath).
    if (!dirs || r.Dir < 0 || static_cast<size_t>(r.Dir) >= dirs->size()) {
      r.Name.Share(texts->Store(name));
      r.Path.Share(CatalogText::View(r.Name.data(), 0));
      if (hasAddress) r.Address.Share(texts->Store(address));
      return;
    }
    const std::string& dir = (*dirs)[static_cast<size_t>(r.Dir)];
    const CatalogText path = texts->StoreInFolder(dir, name);
    r.Path.Share(CatalogText::View(path.data(), 0));
    r.Name.Share(CatalogText::View(path.data() + dir.size() + 1, name.size()));
    if (!hasAddress) return;
    // An address that is the asset's path shares the path's bytes.
    if (address == path.View()) {
      r.Address.Share(path);
    } else {
      r.Address.Share(texts->Store(address));
    }
  }

  void Fill(element e, PackageData& r) {
    r._texts = std::make_shared<TextArena>();
    texts = r._texts.get();
    dirs = nullptr;
    for (auto field : Object(e, "PackageData")) {
      if (field.value.is_null()) continue;
      const std::string_view key = field.key;
      if (key == "Name") Text(field.value, r.Name, "PackageData.Name");
      else if (key == "Def") Integer(field.value, r.Def, "PackageData.Def");
      else if (key == "Dirs") TextList(field.value, r.Dirs, "PackageData.Dirs"), dirs = &r.Dirs;
      else if (key == "Assets") RecordList(field.value, r.Assets, r._texts, "PackageData.Assets");
      else if (key == "Bundles") RecordList(field.value, r.Bundles, r._texts, "PackageData.Bundles");
    }
  }

  void Fill(element e, VersionPackageData& r) {
    for (auto field : Object(e, "VersionPackageData")) {
      if (field.value.is_null()) continue;
      if (std::string_view(field.key) == "Packages") {
        // Packages are few; each gets its own allocation.
        const auto arr = Array(field.value, "VersionPackageData.Packages");
        r.Packages.clear();
        r.Packages.reserve(arr.size());
        for (element item : arr) {
          if (item.is_null()) {
            r.Packages.emplace_back();
            continue;
          }
          auto package = std::make_shared<PackageData>();
          Fill(item, *package);
          r.Packages.push_back(std::move(package));
        }
      }
    }
  }
};

namespace {

constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};

// The record in `bytes`; nullptr for no text (a byte order mark alone included). The
// bytes are released once parsed: the parsed document holds copies of every text, so the
// records are filled without the file's bytes (or the parser) in memory beside them.
template <class T>
std::shared_ptr<T> ParsePadded(simdjson::padded_string bytes, const std::string& name) {
  const char* text = bytes.data();
  size_t length = bytes.size();
  if (length >= 3 && std::memcmp(text, kBom, 3) == 0) {
    text += 3;
    length -= 3;
  }
  if (length == 0) return nullptr;

  // The parser's own buffers (an index of every structural character) go with it, before
  // the records are filled from the document.
  simdjson::dom::document document;
  element root;
  simdjson::error_code failure;
  {
    simdjson::dom::parser parser;
    failure = parser.parse_into_document(document, text, length, false).get(root);
  }
  if (failure) throw std::runtime_error(name + ": malformed JSON: " + simdjson::error_message(failure));
  bytes = simdjson::padded_string();
  Reader reader{name};
  if constexpr (std::is_same_v<T, AssetData> || std::is_same_v<T, BundleData>) {
    // A record read alone keeps its texts in an arena of its own.
    auto pool = std::make_shared<RecordPool<T>>();
    pool->texts = std::make_shared<TextArena>();
    pool->records.resize(1);
    reader.texts = pool->texts.get();
    reader.Fill(root, pool->records.front());
    return std::shared_ptr<T>(pool, &pool->records.front());
  } else {
    auto record = std::make_shared<T>();
    reader.Fill(root, *record);
    return record;
  }
}

}  // namespace

template <class T>
std::shared_ptr<T> ReadCatalogueFile(const std::string& filePath) {
  if (NoFileAt(filePath)) return nullptr;
  simdjson::padded_string bytes;
  if (auto failure = simdjson::padded_string::load(filePath).get(bytes)) {
    throw std::runtime_error(filePath + ": cannot read file: " + simdjson::error_message(failure));
  }
  return ParsePadded<T>(std::move(bytes), filePath);
}

template <class T>
std::shared_ptr<T> ParseCatalogueText(std::string_view text, const std::string& name) {
  return ParsePadded<T>(simdjson::padded_string(text), name);
}

namespace {

using Json = nlohmann::ordered_json;

Json ToJson(const VersionData& r) {
  return Json{{"AppVer", r.AppVer}, {"Hash", r.Hash}, {"Size", r.Size}, {"BuildTime", r.BuildTime}};
}

Json ToJson(const BundleData& r) {
  return Json{{"Name", r.Name.str()}, {"Hash", r.Hash.str()}, {"Size", r.Size}, {"Tags", r.Tags}, {"Deps", r.Deps}};
}

Json ToJson(const AssetData& r) {
  return Json{{"Name", r.Name.str()}, {"Bundle", r.Bundle}, {"Dir", r.Dir}, {"Address", r.Address.str()}};
}

Json ToJson(const PackageData& r);

template <class Record>
Json ToJsonList(const std::vector<std::shared_ptr<Record>>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(item ? ToJson(*item) : Json(nullptr));
  return out;
}

Json ToJson(const PackageData& r) {
  return Json{{"Name", r.Name.str()}, {"Def", r.Def}, {"Dirs", r.Dirs}, {"Assets", ToJsonList(r.Assets)},
              {"Bundles", ToJsonList(r.Bundles)}};
}

Json ToJson(const VersionPackageData& r) { return Json{{"Packages", ToJsonList(r.Packages)}}; }

}  // namespace

template <class T>
std::string CatalogueJsonText(const T& record) {
  return ToJson(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

#define OSTREL_CATALOGUE_RECORD(T)                                         \
  template std::shared_ptr<T> ReadCatalogueFile<T>(const std::string&); \
  template std::shared_ptr<T> ParseCatalogueText<T>(std::string_view, const std::string&); \
  template std::string CatalogueJsonText<T>(const T&);
OSTREL_CATALOGUE_RECORD(VersionData)
OSTREL_CATALOGUE_RECORD(VersionPackageData)
OSTREL_CATALOGUE_RECORD(PackageData)
OSTREL_CATALOGUE_RECORD(BundleData)
OSTREL_CATALOGUE_RECORD(AssetData)
#undef OSTREL_CATALOGUE_RECORD

}  // namespace Ostrel::Asset::detail
