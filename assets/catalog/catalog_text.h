#pragma once
// The text members of the catalogue records. A record read from a catalogue file views its
// texts in the text arena of its package (TextArena, below), which the record lists own
// together with their records: whoever holds a record keeps its texts readable, across
// catalogue reloads too. A text assigned by a caller (tools, tests, update tasks) owns a
// copy of its bytes. Copying a text always copies its bytes, so a copy never outlives what
// it reads. Reads like a const std::string: it compares, converts to std::string and
// std::string_view, and concatenates. Not thread-safe; main thread only.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Asset {

class CatalogText {
 public:
  CatalogText() = default;
  explicit CatalogText(std::string_view text) { Assign(text); }
  CatalogText(const CatalogText& other) { Assign(other.View()); }
  // Owned bytes move; a view is copied, so that the new text owns its bytes. The moved-from
  // text is empty.
  CatalogText(CatalogText&& other);
  ~CatalogText() { Release(); }

  CatalogText& operator=(const CatalogText& other);
  CatalogText& operator=(CatalogText&& other);
  CatalogText& operator=(std::string_view text);
  CatalogText& operator=(const std::string& text) { return *this = std::string_view(text); }
  CatalogText& operator=(const char* text) { return *this = std::string_view(text); }

  // For the catalogue reader: a text viewing `size` bytes at `data`, followed by a NUL, in a
  // TextArena that lives as long as the record that holds the text. `lead` bytes before
  // `data` belong to the same arena block (see Lead).
  static CatalogText View(const char* data, size_t size, size_t lead = 0);
  // For the catalogue reader: this text becomes a view of `other`'s bytes where `other` is a
  // view (whose arena must outlive this text), else a copy of them.
  void Share(const CatalogText& other);
  // A view of `view`'s Lead() and its text together (an asset's path from its name).
  static CatalogText WithLead(const CatalogText& view);

  // Always NUL-terminated.
  const char* data() const { return _data; }
  const char* c_str() const { return _data; }
  size_t size() const { return _size; }
  size_t length() const { return _size; }
  bool empty() const { return _size == 0; }
  std::string_view View() const { return {_data, _size}; }
  std::string str() const { return std::string(_data, _size); }
  // The bytes the reader wrote right before a viewed text (an asset's folder and "/" before
  // its name); empty for owned text.
  std::string_view Lead() const { return {_data - LeadSize(), LeadSize()}; }

  operator std::string_view() const { return View(); }
  operator std::string() const { return str(); }

  friend bool operator==(const CatalogText& a, const CatalogText& b) { return a.View() == b.View(); }
  friend bool operator==(const CatalogText& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const CatalogText& a, const std::string& b) { return a.View() == b; }
  friend bool operator==(const CatalogText& a, const char* b) { return a.View() == b; }
  friend auto operator<=>(const CatalogText& a, const CatalogText& b) { return a.View() <=> b.View(); }
  friend auto operator<=>(const CatalogText& a, std::string_view b) { return a.View() <=> b; }

  friend std::string operator+(const CatalogText& a, const CatalogText& b) { return Concat(a.View(), b.View()); }
  friend std::string operator+(const CatalogText& a, std::string_view b) { return Concat(a.View(), b); }
  friend std::string operator+(const CatalogText& a, const std::string& b) { return Concat(a.View(), b); }
  friend std::string operator+(const CatalogText& a, const char* b) { return Concat(a.View(), b); }
  friend std::string operator+(std::string a, const CatalogText& b) { return std::move(a.append(b.View())); }
  friend std::string operator+(const char* a, const CatalogText& b) { return Concat(a, b.View()); }

  friend std::ostream& operator<<(std::ostream& out, const CatalogText& text);

 private:
  static constexpr uint32_t kOwned = 0x80000000u;

  static std::string Concat(std::string_view a, std::string_view b);
  size_t LeadSize() const { return _flags & ~kOwned; }
  void Assign(std::string_view text);
  // Takes `other`'s bytes (owned, or none) and leaves it empty; this text holds nothing.
  void TakeOwned(CatalogText& other);
  void Release();

  const char* _data = "";
  uint32_t _size = 0;
  uint32_t _flags = 0;  // kOwned, or the lead size of a view
};

namespace detail {

// The bytes of the texts of one package's records, in blocks that never move: a text once
// stored stays at its address for the life of the arena. Shared by the package and its
// record lists; never shrinks.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // Stores `text` followed by a NUL and views it.
  CatalogText Store(std::string_view text);
  // Stores `folder` + "/" + `name` + NUL and views `name`, whose Lead() is `folder` + "/".
  CatalogText StoreInFolder(std::string_view folder, std::string_view name);

 private:
  char* Take(size_t bytes);

  std::vector<std::unique_ptr<char[]>> _blocks;
  size_t _blocksBytes = 0;
  char* _next = nullptr;
  size_t _left = 0;
};

}  // namespace detail
}  // namespace Ostrel::Asset
