#pragma once
// The text members of the catalogue records. A record read from a catalogue file views its
// texts in the text arena of its package (TextArena, below), which the record lists own
// together with their records: whoever holds a record keeps its texts readable, across
// catalogue reloads too. A text assigned by a caller (tools, tests, update tasks) owns a
// copy of its bytes. Copying a text always copies its bytes, so a copy never outlives what
// it reads. Reads like a const std::string: it compares, converts to std::string and
// std::string_view, and concatenates. Twelve bytes: a record holds several, and a catalogue
// holds many records. Not thread-safe; main thread only.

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

  // For the catalogue reader: a text viewing `size` bytes at `data` in a TextArena that
  // lives as long as the record that holds the text.
  static CatalogText View(const char* data, size_t size);
  // For the catalogue reader: this text becomes a view of `other`'s bytes where `other` is a
  // view (whose arena must outlive this text), else a copy of them.
  void Share(const CatalogText& other);

  // Not NUL-terminated (as std::string_view): convert to std::string for a C string.
  const char* data() const { return _data; }
  size_t size() const { return _size & ~kOwned; }
  size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  std::string_view View() const { return {_data, size()}; }
  std::string str() const { return std::string(_data, size()); }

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
  static constexpr size_t kMaxSize = kOwned - 1;

  static std::string Concat(std::string_view a, std::string_view b);
  bool Owned() const { return (_size & kOwned) != 0; }
  void Assign(std::string_view text);
  // Takes `other`'s bytes (owned, or none) and leaves it empty; this text holds nothing.
  void TakeOwned(CatalogText& other);
  void Release();

  // Packed: the pointer sits at a 4-byte boundary, which the platforms we build for read
  // without a fault.
  const char* _data __attribute__((packed, aligned(4))) = "";
  uint32_t _size = 0;  // with kOwned for bytes this text allocated
} __attribute__((packed, aligned(4)));

static_assert(sizeof(CatalogText) == 12);

// Lists of texts compare with lists of std::string, element by element.
bool operator==(const std::vector<CatalogText>& texts, const std::vector<std::string>& strings);

namespace detail {

// The bytes of the texts of one package's records, in blocks that never move: a text once
// stored stays at its address for the life of the arena. Shared by the package and its
// record lists; never shrinks.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // Stores `text` and views it.
  CatalogText Store(std::string_view text);
  // Stores `folder` + "/" + `name` and views all of it.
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
