#include "assets/catalog/catalog_json.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "assets/catalog/catalog_records.h"
#include "assets/catalog/json_pull.h"
#include "assets/util.h"
#include "engine/file_util.h"

namespace Ostrel::Asset::detail {
namespace {

using Kind = JsonPull::Kind;

// Moves a record being read from a file (its derived members are not set yet) to `into`, a
// default record: its texts keep viewing the same arena bytes, where moving a text would
// copy them.
void Relocate(AssetData& from, AssetData& into) {
  into.Name.Share(from.Name);
  into.Address.Share(from.Address);
  into.Path.Share(from.Path);
  into.Bundle = from.Bundle;
  into.Dir = from.Dir;
}

void Relocate(BundleData& from, BundleData& into) {
  into.Name.Share(from.Name);
  into.Hash.Share(from.Hash);
  into.Size = from.Size;
  into.Tags = std::move(from.Tags);
  into.Deps = std::move(from.Deps);
}

// The records of one list, back to back in one allocation (the catalogue numbers them by
// their place in it), with the arena their texts live in; every entry of the list shares
// its ownership. A list's length is known only once it is read, so the records grow by
// doubling while it is read and are relocated when they do; the list's entries are made
// once the records have stopped moving.
template <class Record>
class RecordPool {
 public:
  explicit RecordPool(std::shared_ptr<TextArena> texts) : _texts(std::move(texts)) {}
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;
  ~RecordPool() {
    std::destroy_n(_records, _size);
    ::operator delete(_records);
  }

  Record& Add() {
    if (_size == _capacity) Move(std::max<size_t>(16, 2 * _capacity));
    new (_records + _size) Record();
    return _records[_size++];
  }

  Record& operator[](size_t index) { return _records[index]; }

  // Gives back the room the records did not fill.
  void Fit() {
    if (_size < _capacity) Move(_size);
  }

 private:
  void Move(size_t capacity) {
    auto* moved = static_cast<Record*>(::operator new(capacity * sizeof(Record)));
    for (size_t i = 0; i < _size; ++i) {
      new (moved + i) Record();
      Relocate(_records[i], moved[i]);
    }
    std::destroy_n(_records, _size);
    ::operator delete(_records);
    _records = moved;
    _capacity = capacity;
  }

  std::shared_ptr<TextArena> _texts;
  Record* _records = nullptr;
  size_t _size = 0;
  size_t _capacity = 0;
};

// The place of `key` among `names`, -1 when it is none of them.
int FieldOf(std::string_view key, std::initializer_list<std::string_view> names) {
  int index = 0;
  for (const std::string_view name : names) {
    if (key == name) return index;
    ++index;
  }
  return -1;
}

}  // namespace

// Fills records as the file is read, naming the file and the member in every error. The
// texts of a package's records go into the package's arena; an asset's name is stored
// behind its folder when the folders are known by then, so that indexing finds the asset's
// path already written.
struct Reader {
  JsonPull& json;
  TextArena* texts = nullptr;
  const std::vector<std::string>* dirs = nullptr;
  std::string name, address;  // an asset's, until the end of its record

  [[noreturn]] void Fail(std::string_view where, std::string_view what) const {
    throw std::runtime_error(json.Name() + ": " + std::string(where) + ": " + std::string(what));
  }

  // Calls `field` with each member's name, at its value; a member written as null is
  // passed over. `field` reads the value or skips it.
  template <class Field>
  void ForMembers(std::string_view where, std::initializer_list<std::string_view> names, Field&& field) {
    if (json.Peek() != Kind::Object) Fail(where, "expected an object");
    for (JsonPull::Members members(json); members.Next();) {
      const int index = FieldOf(members.Key(), names);  // before the key's bytes go
      if (json.TakeNull()) continue;
      if (index < 0) {
        json.Skip();
      } else {
        field(index);
      }
    }
  }

  // Calls `item` at each item of the array.
  template <class Item>
  void ForItems(std::string_view where, Item&& item) {
    if (json.Peek() != Kind::Array) Fail(where, "expected an array");
    for (JsonPull::Items items(json); items.Next();) item();
  }

  std::string_view Text(std::string_view where) {
    if (json.Peek() != Kind::String) Fail(where, "expected a string");
    return json.String();
  }

  void Text(std::string& out, std::string_view where) { out.assign(Text(where)); }

  void Text(CatalogText& out, std::string_view where) { out.Share(texts->Store(Text(where))); }

  template <class Int>
  void Integer(Int& out, std::string_view where) {
    if (json.Peek() != Kind::Number) Fail(where, "expected an integer");
    const JsonPull::Number number = json.ReadNumber();
    if (number.type != JsonPull::Number::Type::Int) Fail(where, "expected an integer");
    if (number.value < std::numeric_limits<Int>::min() || number.value > std::numeric_limits<Int>::max()) {
      Fail(where, "integer out of range");
    }
    out = static_cast<Int>(number.value);
  }

  void TextList(std::vector<std::string>& out, std::string_view where) {
    out.clear();
    ForItems(where, [&] {
      out.emplace_back();
      if (!json.TakeNull()) Text(out.back(), where);
    });
  }

  void IntList(std::vector<int32_t>& out, std::string_view where) {
    out.clear();
    ForItems(where, [&] { Integer(out.emplace_back(), where); });
  }

  // A record list: a JSON null entry is an absent record.
  template <class Record>
  void RecordList(std::vector<std::shared_ptr<Record>>& out, const std::shared_ptr<TextArena>& arena,
                  std::string_view where) {
    auto pool = std::make_shared<RecordPool<Record>>(arena);
    std::vector<int64_t> places;  // of each entry in the pool, -1 for a null entry
    int64_t records = 0;
    ForItems(where, [&] {
      if (json.TakeNull()) {
        places.push_back(-1);
        return;
      }
      Fill(pool->Add());
      places.push_back(records++);
    });
    pool->Fit();
    out.clear();
    out.reserve(places.size());
    for (const int64_t place : places) {
      if (place < 0) {
        out.emplace_back();
      } else {
        out.emplace_back(pool, &(*pool)[static_cast<size_t>(place)]);
      }
    }
  }

  void Fill(VersionData& r) {
    ForMembers("VersionData", {"AppVer", "Hash", "Size", "BuildTime"}, [&](int field) {
      switch (field) {
        case 0: Text(r.AppVer, "VersionData.AppVer"); break;
        case 1: Text(r.Hash, "VersionData.Hash"); break;
        case 2: Integer(r.Size, "VersionData.Size"); break;
        default: Integer(r.BuildTime, "VersionData.BuildTime"); break;
      }
    });
  }

  void Fill(BundleData& r) {
    ForMembers("BundleData", {"Name", "Hash", "Size", "Tags", "Deps"}, [&](int field) {
      switch (field) {
        case 0: Text(r.Name, "BundleData.Name"); break;
        case 1: Text(r.Hash, "BundleData.Hash"); break;
        case 2: Integer(r.Size, "BundleData.Size"); break;
        case 3: TextList(r.Tags, "BundleData.Tags"); break;
        default: IntList(r.Deps, "BundleData.Deps"); break;
      }
    });
  }

  void Fill(AssetData& r) {
    name.clear();
    bool hasAddress = false;
    ForMembers("AssetData", {"Name", "Bundle", "Dir", "Address"}, [&](int field) {
      switch (field) {
        case 0: Text(name, "AssetData.Name"); break;
        case 1: Integer(r.Bundle, "AssetData.Bundle"); break;
        case 2: Integer(r.Dir, "AssetData.Dir"); break;
        default:
          Text(address, "AssetData.Address");
          hasAddress = true;
          break;
      }
    });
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

  void Fill(PackageData& r) {
    r._texts = std::make_shared<TextArena>();
    texts = r._texts.get();
    dirs = nullptr;
    ForMembers("PackageData", {"Name", "Def", "Dirs", "Assets", "Bundles"}, [&](int field) {
      switch (field) {
        case 0: Text(r.Name, "PackageData.Name"); break;
        case 1: Integer(r.Def, "PackageData.Def"); break;
        case 2:
          TextList(r.Dirs, "PackageData.Dirs");
          dirs = &r.Dirs;
          break;
        case 3: RecordList(r.Assets, r._texts, "PackageData.Assets"); break;
        default: RecordList(r.Bundles, r._texts, "PackageData.Bundles"); break;
      }
    });
  }

  void Fill(VersionPackageData& r) {
    ForMembers("VersionPackageData", {"Packages"}, [&](int) {
      // Packages are few; each gets its own allocation.
      r.Packages.clear();
      ForItems("VersionPackageData.Packages", [&] {
        if (json.TakeNull()) {
          r.Packages.emplace_back();
          return;
        }
        auto package = std::make_shared<PackageData>();
        Fill(*package);
        r.Packages.push_back(std::move(package));
      });
    });
  }
};

namespace {

// The record `json` holds; nullptr for no text (a byte order mark alone included).
template <class T>
std::shared_ptr<T> Read(JsonPull& json) {
  if (!json.Begin()) return nullptr;
  Reader reader{json};
  std::shared_ptr<T> record;
  if constexpr (std::is_same_v<T, AssetData> || std::is_same_v<T, BundleData>) {
    // A record read alone keeps its texts in an arena of its own.
    auto texts = std::make_shared<TextArena>();
    auto pool = std::make_shared<RecordPool<T>>(texts);
    reader.texts = texts.get();
    reader.Fill(pool->Add());
    record = std::shared_ptr<T>(pool, &(*pool)[0]);
  } else {
    record = std::make_shared<T>();
    reader.Fill(*record);
  }
  json.Finish();
  return record;
}

}  // namespace

template <class T>
std::shared_ptr<T> ReadCatalogueFile(const std::string& filePath) {
  if (NoFileAt(filePath)) return nullptr;
  const auto file = engine::FileDescriptor::Open(filePath, O_RDONLY);
  if (!file.IsOpen()) throw std::runtime_error(filePath + ": cannot read file: " + std::strerror(errno));
  JsonPull json(file, filePath);
  return Read<T>(json);
}

template <class T>
std::shared_ptr<T> ParseCatalogueText(std::string_view text, const std::string& name) {
  JsonPull json(text, name);
  return Read<T>(json);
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
