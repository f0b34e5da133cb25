#pragma once
// A strict JSON reader that hands out one value at a time, for the catalogue reader: it
// reads its file a window at a time, so a catalogue is filled into its records without the
// file's bytes or a parsed document in memory beside them.
//
// It refuses the texts simdjson refuses, and only those (the tests hold the two to the same
// texts): what RFC 8259 refuses, text that is not UTF-8 (inside strings too), lone surrogate
// escapes, integers outside int64 and uint64, numbers beyond the range of a double, values
// nested deeper than 1024 levels (the outermost value is level 1), and anything but
// whitespace after the value.
// A refusal throws std::runtime_error "<name>: malformed JSON: <what> at byte <offset>"; a
// read error throws "<name>: cannot read file: <reason>".
//
// Every value is read by exactly one call: Peek() tells its kind, then String(), ReadNumber(),
// Null(), Skip(), or Members/Items for a container. A view String() gives, and a member
// name, stays valid until the next call on the reader. Not thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class FileDescriptor;
}

namespace Ostrel::Asset::detail {

class JsonPull {
 public:
  enum class Kind { Null, True, False, Number, String, Array, Object };

  // A number: an integer that fits int64 is Int; a larger one that fits uint64 is Uint;
  // anything else (a fraction or an exponent) is Other, without its value.
  struct Number {
    enum class Type { Int, Uint, Other } type = Type::Other;
    int64_t value = 0;  // for Int
  };

  static constexpr int kMaxDepth = 1024;
  // Bytes read at a time: the window holds them, and the token that runs over its end.
  static constexpr size_t kReadSize = 256 * 1024;

  // Reads `file` from where it stands; `file` must outlive the reader. `name` stands for it
  // in errors.
  JsonPull(const engine::FileDescriptor& file, std::string name);
  // Reads `text`, which must outlive the reader.
  JsonPull(std::string_view text, std::string name);
  ~JsonPull();
  JsonPull(const JsonPull&) = delete;
  JsonPull& operator=(const JsonPull&) = delete;

  // Passes a leading UTF-8 byte order mark. False when nothing follows it (an empty text);
  // whitespace alone is a text without a value and is refused by Peek().
  bool Begin();
  // Refuses anything after the value but whitespace.
  void Finish();

  Kind Peek();
  void Null();
  // Consumes a null and says so; leaves any other value.
  bool TakeNull();
  std::string_view String();
  Number ReadNumber();
  // Reads and checks any value, and drops it.
  void Skip();

  // The members of the object that is the next value:
  //   for (JsonPull::Members members(json); members.Next();) { use members.Key(); read the value }
  // The key is valid until the next call on the reader.
  class Members {
   public:
    explicit Members(JsonPull& json);
    bool Next();
    std::string_view Key() const { return _key; }

   private:
    JsonPull& _json;
    std::string_view _key;
    bool _first = true;
  };

  // The items of the array that is the next value:
  //   for (JsonPull::Items items(json); items.Next();) { read the item }
  class Items {
   public:
    explicit Items(JsonPull& json);
    bool Next();

   private:
    JsonPull& _json;
    bool _first = true;
  };

  const std::string& Name() const { return _name; }

  [[noreturn]] void Fail(std::string_view what) const;

 private:
  // Bytes past the window's end that are always zero, so that scans may read a word ahead.
  static constexpr size_t kPadding = 16;

  // Reads more bytes behind the window, keeping those from `_mark` on; false at the end of
  // the input. Moves the window: `_next` and `_mark` follow, views into it do not.
  bool Refill();
  // The byte at `_next`, reading more first when the window is used up; 0 at the end.
  unsigned char Current() {
    if (_next == _end) Refill();
    return static_cast<unsigned char>(*_next);
  }
  // Passes whitespace; the mark moves along unless `keepMark`.
  void SkipSpace(bool keepMark = false);
  // Opens a value at the next byte: checks the depth it would sit at.
  void OpenValue();
  void Open(char bracket);
  void Close() { --_depth; }
  void Expect(char c, std::string_view what);
  void Literal(std::string_view word);
  std::string_view ScanString();
  std::string_view Decode(const char* begin, const char* end);
  void SkipValue();

  std::string _name;
  const engine::FileDescriptor* _file = nullptr;
  std::string_view _text;  // what is left of a text source

  std::unique_ptr<char[]> _buffer;
  size_t _capacity = 0;  // bytes the window may hold, padding not counted
  const char* _next = nullptr;
  const char* _end = nullptr;
  const char* _mark = nullptr;  // start of the token being read: kept across a refill
  uint64_t _offset = 0;         // bytes of the input before the window
  bool _atEnd = false;
  bool _inWindow = false;  // whether the last string read is a view into the window
  int _depth = 0;
  std::string _decoded;  // strings with escapes
};

}  // namespace Ostrel::Asset::detail
