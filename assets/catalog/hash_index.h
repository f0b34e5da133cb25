#pragma once
// A map from text keys to 32-bit references, for the catalogue's path and alias lookups
// where the order of entries is never asked for. Like OrderedIndex it stores no key text
// (a key is read back from its reference through `KeyOf`), and it stores no values beside
// its slots: one slot of 8 bytes (a hash tag and the reference) per entry, at a load of at
// most 70%. Built once per catalogue load; not thread-safe; main thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Ostrel::Asset::detail {

// `KeyOf` is a callable `std::string_view(uint32_t reference)`. A reference's key must stay
// the same while it is in the index; should it change anyway, lookups by the old key merely
// stop finding it.
template <class KeyOf>
class HashIndex {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  explicit HashIndex(KeyOf keyOf = KeyOf{}) : _keyOf(std::move(keyOf)) {}
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;

  // Room for `count` entries without growing.
  void Reserve(size_t count) {
    if (count > Capacity()) Rehash(count);
  }

  // Enters `reference` under `key` (which must be its key), or replaces the reference an
  // existing key holds. `reference` must be below npos.
  void Put(std::string_view key, uint32_t reference) {
    if (reference == npos) throw std::length_error("catalogue index full");
    if (_count + 1 > Capacity()) Rehash(2 * (_count + 1));
    const uint64_t hash = Hash(key);
    for (size_t slot = Home(hash);; slot = Next(slot)) {
      Slot& at = _slots[slot];
      if (at.reference == npos) {
        at = Slot{Tag(hash), reference};
        ++_count;
        return;
      }
      if (at.tag == Tag(hash) && _keyOf(at.reference) == key) {
        at.reference = reference;
        return;
      }
    }
  }

  // The reference entered under `key`, or npos.
  uint32_t Find(std::string_view key) const {
    if (_count == 0) return npos;
    const uint64_t hash = Hash(key);
    for (size_t slot = Home(hash);; slot = Next(slot)) {
      const Slot& at = _slots[slot];
      if (at.reference == npos) return npos;
      if (at.tag == Tag(hash) && _keyOf(at.reference) == key) return at.reference;
    }
  }

  size_t Size() const { return _count; }

 private:
  struct Slot {
    uint32_t tag = 0;  // low bits of the key's hash
    uint32_t reference = npos;  // npos marks a free slot
  };

  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash); }
  // The slot count need not be a power of two: the high bits of the hash pick the slot.
  size_t Home(uint64_t hash) const {
    return static_cast<size_t>((static_cast<unsigned __int128>(hash) * _slots.size()) >> 64);
  }
  size_t Next(size_t slot) const { return slot + 1 == _slots.size() ? 0 : slot + 1; }
  size_t Capacity() const { return _slots.size() * 7 / 10; }

  void Rehash(size_t count) {
    std::vector<Slot> old = std::move(_slots);
    _slots.assign(std::max<size_t>(16, count * 10 / 7 + 1), Slot{});
    for (const Slot& entry : old) {
      if (entry.reference == npos) continue;
      size_t slot = Home(Hash(_keyOf(entry.reference)));
      while (_slots[slot].reference != npos) slot = Next(slot);
      _slots[slot] = entry;
    }
  }

  std::vector<Slot> _slots;
  size_t _count = 0;
  KeyOf _keyOf;
};

}  // namespace Ostrel::Asset::detail
