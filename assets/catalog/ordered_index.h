#pragma once
// Building blocks of the catalogue index: a text arena and a map from text keys that keeps
// its entries in the order each key was first entered (entering a key again replaces the
// value in place). Built once per catalogue load with few allocations; keys are copied
// into the arena, so callers may pass temporaries. Not thread-safe; main thread only.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace Ostrel::Asset::detail {

// Owns copies of texts; a stored text keeps its address until the arena goes away.
class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;

  std::string_view Store(std::string_view text) {
    if (text.size() > _left) Grow(text.size());
    char* at = _cursor;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    _cursor += text.size();
    _left -= text.size();
    return std::string_view(at, text.size());
  }

 private:
  static constexpr size_t kBlockSize = 256 * 1024;

  void Grow(size_t atLeast) {
    const size_t size = atLeast > kBlockSize ? atLeast : kBlockSize;
    _blocks.push_back(std::make_unique<char[]>(size));
    _cursor = _blocks.back().get();
    _left = size;
  }

  std::vector<std::unique_ptr<char[]>> _blocks;
  char* _cursor = nullptr;
  size_t _left = 0;
};

template <class V>
class OrderedIndex {
 public:
  struct Entry {
    std::string_view key;
    V value;
  };
  static constexpr uint32_t npos = UINT32_MAX;

  OrderedIndex() = default;
  OrderedIndex(const OrderedIndex&) = delete;
  OrderedIndex& operator=(const OrderedIndex&) = delete;

  // Room for `count` entries without rehashing.
  void Reserve(size_t count) {
    _entries.reserve(count);
    _hashes.reserve(count);
    if (count * 2 > _slots.size()) Rehash(count * 2);
  }

  // Enters `key` with `value`, or replaces the value of an existing key in place. Returns
  // the entry's position (stable for the life of the index).
  uint32_t Put(std::string_view key, V value, StringArena& arena) {
    if ((_entries.size() + 1) * 2 > _slots.size()) Rehash((_entries.size() + 1) * 4);
    const uint64_t hash = Hash(key);
    const size_t mask = _slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const uint32_t at = _slots[slot];
      if (at == 0) {
        const auto position = static_cast<uint32_t>(_entries.size());
        _entries.push_back(Entry{arena.Store(key), std::move(value)});
        _hashes.push_back(hash);
        _slots[slot] = position + 1;
        return position;
      }
      if (_hashes[at - 1] == hash && _entries[at - 1].key == key) {
        _entries[at - 1].value = std::move(value);
        return at - 1;
      }
    }
  }

  // Position of `key`, or npos.
  uint32_t Find(std::string_view key) const {
    if (_entries.empty()) return npos;
    const uint64_t hash = Hash(key);
    const size_t mask = _slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const uint32_t at = _slots[slot];
      if (at == 0) return npos;
      if (_hashes[at - 1] == hash && _entries[at - 1].key == key) return at - 1;
    }
  }

  const V* Get(std::string_view key) const {
    const uint32_t at = Find(key);
    return at == npos ? nullptr : &_entries[at].value;
  }

  const Entry& At(uint32_t position) const { return _entries[position]; }
  const std::vector<Entry>& Entries() const { return _entries; }
  size_t Size() const { return _entries.size(); }

 private:
  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  void Rehash(size_t wanted) {
    size_t size = 16;
    while (size < wanted) size *= 2;
    _slots.assign(size, 0);
    const size_t mask = size - 1;
    for (uint32_t i = 0; i < _entries.size(); ++i) {
      size_t slot = _hashes[i] & mask;
      while (_slots[slot] != 0) slot = (slot + 1) & mask;
      _slots[slot] = i + 1;
    }
  }

  std::vector<Entry> _entries;
  std::vector<uint64_t> _hashes;
  std::vector<uint32_t> _slots;  // position + 1; 0 marks a free slot
};

}  // namespace Ostrel::Asset::detail
