#pragma once
// A map from text keys to 32-bit references, for the catalogue's path and alias lookups
// where the order of entries is never asked for. Like OrderedIndex it stores no key text
// (a key is read back from its reference through `KeyOf`), and it stores no values beside
// its slots: one slot of 8 bytes (a hash tag and the reference) per entry, at a load of at
// most 80%, placed Robin Hood style so that a key that is not there is told after a few
// slots. Built once per catalogue load; not thread-safe; main thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Ostrel::Asset::detail {

// Every reference belongs to one class; one key holds at most one reference of each class.
// `Classes` tells them apart (Same), may mark the references of one key in two classes
// (Twin, when the second is entered), and gives what a reference replacing one of its class
// is stored as (Replace).
struct OneClass {
  bool Same(uint32_t, uint32_t) const { return true; }
  void Twin(uint32_t&, uint32_t&) const {}
  uint32_t Replace(uint32_t, uint32_t incoming) const { return incoming; }
};

// `KeyOf` is a callable `std::string_view(uint32_t reference)`. A reference's key must stay
// the same while it is in the index; should it change anyway, lookups by the old key merely
// stop finding it.
template <class KeyOf, class Classes = OneClass>
class HashIndex {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  explicit HashIndex(KeyOf keyOf = KeyOf{}, Classes classes = Classes{})
      : _keyOf(std::move(keyOf)), _classes(std::move(classes)) {}
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;

  // Room for `count` entries without growing.
  void Reserve(size_t count) {
    if (count > Capacity()) Rehash(count);
  }

  // Enters `reference` under `key` (which must be its key), or replaces the reference of its
  // class that the key holds. Returns the reference replaced, or npos. `reference` must be
  // below npos.
  uint32_t Put(std::string_view key, uint32_t reference) {
    if (reference == npos) throw std::length_error("catalogue index full");
    if (_count + 1 > Capacity()) Rehash(2 * (_count + 1));
    const uint32_t tag = Tag(Hash(key));
    size_t slot = Home(tag);
    for (size_t distance = 0;; ++distance, slot = Next(slot)) {
      Slot& at = _slots[slot];
      if (at.reference == npos) {
        at = Slot{tag, reference};
        ++_count;
        return npos;
      }
      if (at.tag == tag && _keyOf(at.reference) == key) {
        if (_classes.Same(at.reference, reference)) {
          const uint32_t replaced = at.reference;
          at.reference = _classes.Replace(replaced, reference);
          return replaced;
        }
        // Entries of one key lie together, ahead of where this one goes: it meets them all.
        _classes.Twin(at.reference, reference);
      }
      if (Distance(slot, at.tag) < distance) {
        // The key is not in the table: it takes this slot, and the entry there moves on.
        Slot displaced = std::exchange(at, Slot{tag, reference});
        ++_count;
        Place(displaced, Next(slot), Distance(slot, displaced.tag) + 1);
        return npos;
      }
    }
  }

  // The reference entered under `key`, or npos; with several classes, any one of them.
  // `hash` is Hash(key), for a caller that asks several times for one key.
  uint32_t Find(std::string_view key) const { return Find(key, Hash(key)); }
  uint32_t Find(std::string_view key, uint64_t hash) const {
    uint32_t found = npos;
    ForEach(key, hash, [&](uint32_t reference) {
      found = reference;
      return true;
    });
    return found;
  }

  // Calls `visit(reference)` for each reference entered under `key` until it returns true.
  template <class Visit>
  void ForEach(std::string_view key, uint64_t hash, Visit&& visit) const {
    if (_count == 0) return;
    const uint32_t tag = Tag(hash);
    size_t slot = Home(tag);
    for (size_t distance = 0;; ++distance, slot = Next(slot)) {
      const Slot& at = _slots[slot];
      if (at.reference == npos) return;
      if (at.tag == tag) {
        if (_keyOf(at.reference) == key && visit(at.reference)) return;
      } else if (Distance(slot, at.tag) < distance) {
        // Entries lie no farther from their home than any entry they passed: one nearer to
        // its own home than we are to ours ends the search.
        return;
      }
    }
  }

  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  size_t Size() const { return _count; }

 private:
  struct Slot {
    uint32_t tag = 0;           // the high half of the key's hash, which also picks its home
    uint32_t reference = npos;  // npos marks a free slot
  };

  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  // The slot count need not be a power of two; a home is found from the tag alone, so
  // growing reads no key.
  size_t Home(uint32_t tag) const { return static_cast<size_t>((uint64_t{tag} * _slots.size()) >> 32); }
  size_t Next(size_t slot) const { return slot + 1 == _slots.size() ? 0 : slot + 1; }
  size_t Distance(size_t slot, uint32_t tag) const {
    const size_t home = Home(tag);
    return slot >= home ? slot - home : slot + _slots.size() - home;
  }
  size_t Capacity() const { return _slots.size() * 4 / 5; }

  // Robin Hood placement: an entry farther from its home takes the slot of one nearer.
  void Place(Slot entry, size_t slot, size_t distance) {
    for (;; slot = Next(slot), ++distance) {
      Slot& at = _slots[slot];
      if (at.reference == npos) {
        at = entry;
        return;
      }
      if (const size_t resident = Distance(slot, at.tag); resident < distance) {
        std::swap(entry, at);
        distance = resident;
      }
    }
  }

  void Rehash(size_t count) {
    std::vector<Slot> old = std::move(_slots);
    _slots.assign(std::max<size_t>(16, count * 5 / 4 + 1), Slot{});
    for (const Slot& entry : old) {
      if (entry.reference != npos) Place(entry, Home(entry.tag), 0);
    }
  }

  std::vector<Slot> _slots;
  size_t _count = 0;
  KeyOf _keyOf;
  Classes _classes;
};

}  // namespace Ostrel::Asset::detail
