/*
 * Keeps a catalogue text either as a view of arena bytes or as an owned heap copy, and provides
 * the arena the views read. The top bit of _size tells the two apart, and Release() frees only
 * bytes marked by it. Assigning from other bytes makes the new copy before the old one is
 * released, so an exception leaves the text unchanged. TextArena cuts texts from growing blocks,
 * and its views are readable only while the arena lives.
 */
#include "assets/catalog/catalog_text.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace Ostrel::Asset {

CatalogText::CatalogText(CatalogText&& other) {
  if (!other.Owned()) {
    Assign(other.View());
    return;
  }
  TakeOwned(other);
}

CatalogText& CatalogText::operator=(const CatalogText& other) {
  if (this != &other) *this = other.View();
  return *this;
}

CatalogText& CatalogText::operator=(CatalogText&& other) {
  if (this == &other) return *this;
  if (!other.Owned()) return *this = other.View();
  Release();
  TakeOwned(other);
  return *this;
}

CatalogText& CatalogText::operator=(std::string_view text) {
  // `text` may view this text's own bytes: copy before releasing them.
  CatalogText copy(text);
  Release();
  TakeOwned(copy);
  return *this;
}

// The caller must have released its own bytes, since the pointer is overwritten here. The size is
// taken with its kOwned bit, so the duty to free moves along; resetting `other` keeps its
// destructor from freeing the same bytes.
void CatalogText::TakeOwned(CatalogText& other) {
  _data = other._data;
  _size = other._size;
  other._data = "";
  other._size = 0;
}

CatalogText CatalogText::View(const char* data, size_t size) {
  if (size > kMaxSize) throw std::length_error("catalogue text too long");
  CatalogText text;
  text._data = data;
  text._size = static_cast<uint32_t>(size);
  return text;
}

void CatalogText::Share(const CatalogText& other) {
  // Sharing a view with itself would lose it: Release() clears _data before it is read back.
  if (this == &other) return;
  if (other.Owned()) {
    *this = other.View();
    return;
  }
  Release();
  _data = other._data;
  _size = other._size;
}

std::string CatalogText::Concat(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b);
  return out;
}

// Expects a text that holds nothing, as an old pointer is not freed here. Empty input allocates
// nothing; "ui.bundle" gets 9 bytes and a _size of 0x80000009.
void CatalogText::Assign(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > kMaxSize) throw std::length_error("catalogue text too long");
  auto* bytes = new char[text.size()];
  std::memcpy(bytes, text.data(), text.size());
  _data = bytes;
  _size = static_cast<uint32_t>(text.size()) | kOwned;
}

void CatalogText::Release() {
  if (Owned()) delete[] _data;
  _data = "";
  _size = 0;
}

std::ostream& operator<<(std::ostream& out, const CatalogText& text) { return out << text.View(); }

bool operator==(const std::vector<CatalogText>& texts, const std::vector<std::string>& strings) {
  return std::equal(texts.begin(), texts.end(), strings.begin(), strings.end(),
                    [](const CatalogText& text, const std::string& string) { return text == string; });
}

namespace detail {

namespace {
// A little under round sizes, so that with the allocator's own header a block fills whole
// pages.
constexpr size_t kFirstBlock = 4 * 1024 - 64;
constexpr size_t kLargestBlock = 256 * 1024 - 64;
}  // namespace

char* TextArena::Take(size_t bytes) {
  if (bytes > _left) {
    // Twice all bytes taken so far, up to the cap: blocks of 4032, 8064 and 24192 bytes, in the
    // end 262080. A larger request gets a block of its own size, and what was left of the previous
    // block stays unused.
    const size_t grown = _blocks.empty() ? kFirstBlock : std::min(kLargestBlock, 2 * _blocksBytes);
    const size_t size = std::max(bytes, grown);
    _blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    _blocksBytes += size;
    _next = _blocks.back().get();
    _left = size;
  }
  char* at = _next;
  _next += bytes;
  _left -= bytes;
  return at;
}

CatalogText TextArena::Store(std::string_view text) {
  char* at = Take(text.size());
  // Take(0) on a fresh arena gives null, which memcpy must not be passed even for zero bytes.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return CatalogText::View(at, text.size());
}

CatalogText TextArena::StoreInFolder(std::string_view folder, std::string_view name) {
  const size_t lead = folder.size() + 1;
  char* at = Take(lead + name.size());
  if (!folder.empty()) std::memcpy(at, folder.data(), folder.size());
  at[folder.size()] = '/';
  if (!name.empty()) std::memcpy(at + lead, name.data(), name.size());
  return CatalogText::View(at, lead + name.size());
}

}  // namespace detail
}  // namespace Ostrel::Asset
