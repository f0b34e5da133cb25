#pragma once
// A map from text keys to 32-bit references, for the catalogue's path and alias lookups
// where the order of entries is never asked for. Like OrderedIndex it stores no key text
// (a key is read back from its reference through `KeyOf`), and it stores no values beside
// its slots: one slot of 8 bytes (a hash tag and the reference) per entry, at a load of at
// most 80%. Entries lie in the order of their tags (linear probing kept ordered, as Robin
// Hood placement with ties broken by the tag), so a search passes the lower tags from the
// key's home with one comparison each, reads back only the keys of its own tag and stops at
// the first higher one, whether the key is there or not. Built once per catalogue load; not
// thread-safe; main thread only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>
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
  // `hash` is Hash(key), for a caller that has it already.
  uint32_t Put(std::string_view key, uint32_t reference) { return Put(key, Hash(key), reference); }
  uint32_t Put(std::string_view key, uint64_t hash, uint32_t reference) {
    if (reference == npos) throw std::length_error("catalogue index full");
    if (_count + 1 > Capacity()) Rehash(2 * (_count + 1));
    const uint32_t tag = Tag(hash);
    size_t slot = First(tag);
    for (; _slots[slot].tag == tag && _slots[slot].reference != npos; ++slot) {
      Slot& at = _slots[slot];
      if (_keyOf(at.reference) != key) continue;
      if (_classes.Same(at.reference, reference)) {
        const uint32_t replaced = at.reference;
        at.reference = _classes.Replace(replaced, reference);
        return replaced;
      }
      // Entries of one key lie together, ahead of where this one goes: it meets them all.
      _classes.Twin(at.reference, reference);
    }
    // The key is not in the table: it goes here, and the entries up to the next free slot
    // move on by one, which keeps each at or after its home and the order of tags.
    size_t free = slot;
    while (_slots[free].reference != npos) ++free;
    std::move_backward(_slots.begin() + static_cast<std::ptrdiff_t>(slot),
                       _slots.begin() + static_cast<std::ptrdiff_t>(free),
                       _slots.begin() + static_cast<std::ptrdiff_t>(free) + 1);
    _slots[slot] = Slot{tag, reference};
    ++_count;
    if (free + 1 == _slots.size()) GrowTail();
    return npos;
  }

  // Starts fetching the slot a Put or a Find of `hash` reads first, for a caller that knows
  // its keys a few entries ahead: in a large table that slot is seldom in the cache.
  void Prefetch(uint64_t hash) const {
    if (!_slots.empty()) __builtin_prefetch(&_slots[Home(Tag(hash))]);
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
    // Only entries of the same tag are read back; there are seldom more than one.
    for (size_t slot = First(tag); _slots[slot].tag == tag; ++slot) {
      const uint32_t reference = _slots[slot].reference;
      if (reference == npos) return;
      if (_keyOf(reference) == key && visit(reference)) return;
    }
  }

  // The key's 64-bit hash: its bytes read 8 at a time and folded in by 128-bit products (the
  // construction of wyhash), in a few instructions per word. Its high half is the tag.
  static uint64_t Hash(std::string_view key) {
    constexpr uint64_t kSeed = 0xa0761d6478bd642full, kOdd1 = 0xe7037ed1a0b428dbull, kOdd2 = 0x8ebc6af09c88c6e3ull;
    const char* at = key.data();
    size_t left = key.size();
    uint64_t state = kSeed ^ left;
    for (; left > 16; at += 16, left -= 16) state = Fold(Word<8>(at) ^ kOdd1, Word<8>(at + 8) ^ state);
    // The last 1 to 16 bytes as two words, which may overlap.
    uint64_t first = 0, last = 0;
    if (left > 8) {
      first = Word<8>(at);
      last = Word<8>(at + left - 8);
    } else if (left >= 4) {
      first = Word<4>(at);
      last = Word<4>(at + left - 4);
    } else if (left > 0) {
      first = uint64_t{static_cast<unsigned char>(at[0])} << 16 | uint64_t{static_cast<unsigned char>(at[left / 2])} << 8 |
              static_cast<unsigned char>(at[left - 1]);
    }
    return Fold(Fold(first ^ kOdd1, last ^ state) ^ kOdd2, key.size() ^ kOdd1);
  }

  size_t Size() const { return _count; }

 private:
  struct Slot {
    uint32_t tag = kFreeTag;    // the high half of the key's hash, which also picks its home
    uint32_t reference = npos;  // npos marks a free slot
  };
  // A free slot's tag is the highest, so that a search passing lower tags stops at it.
  static constexpr uint32_t kFreeTag = UINT32_MAX;
  // Free slots past the last home, which the entries of the last homes run on into.
  static constexpr size_t kTail = 32;

  template <size_t Bytes>
  static uint64_t Word(const char* at) {
    std::conditional_t<Bytes == 8, uint64_t, uint32_t> word;
    std::memcpy(&word, at, Bytes);
    return word;
  }
  // The two halves of a * b, folded together.
  static uint64_t Fold(uint64_t a, uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  }

  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  // A home is found from the tag alone (so growing reads no key) and rises with it: the
  // entries lie in the order of their tags, each at or after its home, with no free slot
  // between its home and itself, and the last slot is always free.
  size_t Home(uint32_t tag) const { return static_cast<size_t>((uint64_t{tag} * _homes) >> 32); }
  // The first slot at or after the home of `tag` that does not hold a lower tag: where the
  // entries of `tag` begin, or where one would go. One comparison per slot passed.
  size_t First(uint32_t tag) const {
    size_t slot = Home(tag);
    while (_slots[slot].tag < tag) ++slot;
    return slot;
  }
  size_t Capacity() const { return _homes * 4 / 5; }

  // More free slots at the end, so that the last slot stays free. Grows by a few slots, not
  // by the vector's factor.
  void GrowTail() {
    _slots.reserve(_slots.size() + kTail);
    _slots.resize(_slots.size() + kTail);
  }

  void Rehash(size_t count) {
    std::vector<Slot> old = std::move(_slots);
    _homes = std::max<size_t>(16, count * 5 / 4 + 1);
    _slots.assign(_homes + kTail, Slot{});
    // The old entries come in the order of their tags: each goes to its home or, when that
    // is taken, just after the one before it.
    size_t next = 0;
    for (const Slot& entry : old) {
      if (entry.reference == npos) continue;
      const size_t slot = std::max(next, Home(entry.tag));
      if (slot + 1 == _slots.size()) GrowTail();
      _slots[slot] = entry;
      next = slot + 1;
    }
  }

  std::vector<Slot> _slots;
  size_t _homes = 0;
  size_t _count = 0;
  KeyOf _keyOf;
  Classes _classes;
};

}  // namespace Ostrel::Asset::detail
