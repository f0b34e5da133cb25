#pragma once
// The map behind the catalogue's bundle lookups, whose order is asked for: text keys to
// values, kept in the order each key was first entered (entering a key again replaces the
// value in place). The index stores no
// key text: a key is read back from its value through `KeyOf`, so the keys of a catalogue
// are the records' own texts and cost nothing beyond a slot. Built once per catalogue load;
// not thread-safe; main thread only.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace Ostrel::Asset::detail {

// `KeyOf` is a callable `std::string_view(const V&)`. A value's key must stay the same for
// as long as the value is in the index; should it change anyway, lookups by the old key
// merely stop finding it.
template <class V, class KeyOf>
class OrderedIndex {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  explicit OrderedIndex(KeyOf keyOf = KeyOf{}) : _keyOf(std::move(keyOf)) {}
  OrderedIndex(const OrderedIndex&) = delete;
  OrderedIndex& operator=(const OrderedIndex&) = delete;

  // Room for `count` entries without rehashing.
  void Reserve(size_t count) {
    _values.reserve(count);
    if (count * 2 > _slots.size()) Rehash(count * 2);
  }

  // Enters `value` under `key` (which must be the key of `value`), or replaces the value of
  // an existing key in place. Returns the entry's position (stable for the life of the index).
  uint32_t Put(std::string_view key, V value) {
    if ((_values.size() + 1) * 2 > _slots.size()) Rehash((_values.size() + 1) * 4);
    const uint64_t hash = Hash(key);
    const size_t mask = _slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      Slot& at = _slots[slot];
      if (at.position == 0) {
        const auto position = static_cast<uint32_t>(_values.size());
        _values.push_back(std::move(value));
        at = Slot{position + 1, Tag(hash)};
        return position;
      }
      if (at.tag == Tag(hash) && _keyOf(_values[at.position - 1]) == key) {
        _values[at.position - 1] = std::move(value);
        return at.position - 1;
      }
    }
  }

  // Position of `key`, or npos.
  uint32_t Find(std::string_view key) const {
    if (_values.empty()) return npos;
    const uint64_t hash = Hash(key);
    const size_t mask = _slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const Slot& at = _slots[slot];
      if (at.position == 0) return npos;
      if (at.tag == Tag(hash) && _keyOf(_values[at.position - 1]) == key) return at.position - 1;
    }
  }

  const V* Get(std::string_view key) const {
    const uint32_t at = Find(key);
    return at == npos ? nullptr : &_values[at];
  }

  const V& At(uint32_t position) const { return _values[position]; }
  std::string_view KeyAt(uint32_t position) const { return _keyOf(_values[position]); }
  const std::vector<V>& Values() const { return _values; }
  size_t Size() const { return _values.size(); }

 private:
  struct Slot {
    uint32_t position = 0;  // position + 1; 0 marks a free slot
    uint32_t tag = 0;       // high bits of the key's hash
  };

  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

  void Rehash(size_t wanted) {
    size_t size = 16;
    while (size < wanted) size *= 2;
    _slots.assign(size, Slot{});
    const size_t mask = size - 1;
    for (uint32_t i = 0; i < _values.size(); ++i) {
      const uint64_t hash = Hash(_keyOf(_values[i]));
      size_t slot = hash & mask;
      while (_slots[slot].position != 0) slot = (slot + 1) & mask;
      _slots[slot] = Slot{i + 1, Tag(hash)};
    }
  }

  std::vector<V> _values;
  std::vector<Slot> _slots;
  KeyOf _keyOf;
};

}  // namespace Ostrel::Asset::detail
