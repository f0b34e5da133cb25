/*
 * Pulls JSON values one by one out of a window of bytes that Refill tops up from a file or a text.
 * A caller runs Begin, reads one value and ends with Finish; Members and Items walk containers,
 * and their Next must run until it returns false so that the depth falls again. The scanners share
 * `_next`, the byte to read, `_end`, the end of the window, and `_mark`, the first byte a refill
 * keeps. Zero bytes behind `_end` let them look at `*_next` before testing for the end. Strings
 * are views into the window or into `_decoded`.
 */
#include "assets/catalog/json_pull.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "engine/file_util.h"
#include "engine/text_encoding.h"

namespace Ostrel::Asset::detail {
namespace {

constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// True when one of the eight bytes of `word` ends a plain run of string text: a quote, a
// backslash, a control character or a byte of a multi-byte sequence. May say true for a
// byte after the first such byte; never misses one.
bool EndsPlainRun(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  // Taking 1 from a zero byte borrows and sets its high bit; `~v` drops bytes that had that bit
  // already. The xor below turns the byte looked for into zero.
  const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t quote = hasZero(word ^ (kOnes * '"'));
  const uint64_t backslash = hasZero(word ^ (kOnes * '\\'));
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
  return (quote | backslash | control | (word & kHigh)) != 0;
}

// The four hex digits at `p`, or -1.
int32_t Hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Whether the number written in [begin, end) (JSON grammar, checked) is beyond a double's
// range. A number too small for a double reads as zero, as simdjson reads it.
bool BeyondDouble(const char* begin, const char* end) {
  double value = 0;
  const auto result = std::from_chars(begin, end, value);
  if (result.ec != std::errc::result_out_of_range) return false;
  // Out of range either way: the place of the first significant digit tells which.
  int64_t place = 0;  // 10^place bounds the value, before the exponent
  bool seenPoint = false, significant = false;
  const char* p = begin;
  if (*p == '-') ++p;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      seenPoint = true;
    } else if (significant) {
      if (!seenPoint) ++place;
    } else if (*p != '0') {
      significant = true;
      place = 1;
    } else if (seenPoint) {
      --place;
    }
  }
  int64_t exponent = 0;
  bool negative = false;
  if (p < end) {
    ++p;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // An exponent of many digits would overflow int64; capped at 10^9 after each digit, the next
    // step reaches at most 10^10 + 9.
    for (; p < end; ++p) exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 1'000'000'000);
  }
  return place + (negative ? -exponent : exponent) > 0;
}

}  // namespace

JsonPull::JsonPull(const engine::FileDescriptor& file, std::string name)
    : JsonPull(std::string_view(), std::move(name)) {
  _file = &file;
  ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

JsonPull::JsonPull(std::string_view text, std::string name)
    : _name(std::move(name)), _text(text), _buffer(new char[2 * kReadSize + kPadding]), _capacity(2 * kReadSize) {
  _next = _end = _mark = _buffer.get();
  // The window starts empty with zeros behind it, so the first look at `*_next` reads 0 and leads
  // to a refill.
  std::memset(_buffer.get(), 0, kPadding);
}

JsonPull::~JsonPull() = default;

void JsonPull::Fail(std::string_view what) const {
  // `_offset` counts the bytes dropped before the window, so the sum is a place in the whole
  // input, a byte order mark included.
  const uint64_t at = _offset + static_cast<uint64_t>(_next - _buffer.get());
  throw std::runtime_error(_name + ": malformed JSON: " + std::string(what) + " at byte " + std::to_string(at));
}

// Slides the bytes from `_mark` on to the front of the buffer, or copies them to a larger one, and
// reads up to kReadSize bytes behind them. The positions are saved as distances first, because the
// buffer may be replaced.
bool JsonPull::Refill() {
  if (_atEnd) return false;
  char* base = _buffer.get();
  const size_t keep = static_cast<size_t>(_end - _mark);
  const size_t next = static_cast<size_t>(_next - _mark);
  _offset += static_cast<uint64_t>(_mark - base);
  // With 300 KiB kept in a window of 512 KiB, 212 KiB are left, less than one read, so the window
  // doubles to 1024 KiB.
  if (_capacity - keep < kReadSize) {
    const size_t capacity = std::max(2 * _capacity, keep + kReadSize);
    std::unique_ptr<char[]> grown(new char[capacity + kPadding]);
    std::memcpy(grown.get(), _mark, keep);
    _buffer = std::move(grown);
    _capacity = capacity;
    base = _buffer.get();
  } else if (_mark != base) {
    std::memmove(base, _mark, keep);
  }
  char* into = base + keep;
  const size_t room = kReadSize;
  size_t got = 0;
  if (_file) {
    const ssize_t n = _file->Read(into, room);
    if (n < 0) throw std::runtime_error(_name + ": cannot read file: " + std::strerror(errno));
    got = static_cast<size_t>(n);
  } else {
    got = std::min(room, _text.size());
    if (got > 0) std::memcpy(into, _text.data(), got);
    _text.remove_prefix(got);
  }
  _mark = base;
  _next = base + next;
  _end = into + got;
  std::memset(into + got, 0, kPadding);
  if (got == 0) _atEnd = true;
  return got != 0;
}

void JsonPull::SkipSpace(bool keepMark) {
  for (;;) {
    // At `_end` this reads the zero padding, which is not whitespace, so the end is tested once
    // per run of spaces and not at each byte.
    const char c = *_next;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++_next;
      continue;
    }
    if (_next != _end) return;
    if (!keepMark) _mark = _next;
    if (!Refill()) return;
  }
}

bool JsonPull::Begin() {
  // A read may bring fewer than three bytes, so this goes on until a mark could be seen whole or
  // the input ends.
  while (_end - _next < 3 && Refill()) {
  }
  if (_end - _next >= 3 && std::memcmp(_next, kBom, 3) == 0) _next += 3;
  _mark = _next;
  return _next != _end || Refill();
}

void JsonPull::Finish() {
  SkipSpace();
  // A zero byte in the input stops SkipSpace too, but short of `_end`, so it is refused here.
  if (_next != _end) Fail("text after the value");
}

JsonPull::Kind JsonPull::Peek() {
  SkipSpace();
  switch (*_next) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't': return Kind::True;
    case 'f': return Kind::False;
    case 'n': return Kind::Null;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return Kind::Number;
    default: break;
  }
  Fail(_next == _end ? "the text ends where a value belongs" : "a value cannot start with this byte");
}

void JsonPull::OpenValue() {
  // `_depth` counts the open containers. The 1024th nested array opens at depth 1023; a value
  // inside it, even a number, would sit at level 1025 and is refused.
  if (_depth >= kMaxDepth) Fail("values nested deeper than 1024 levels");
}

void JsonPull::Open(char bracket) {
  SkipSpace();
  OpenValue();
  if (*_next != bracket) Fail(bracket == '{' ? "expected an object" : "expected an array");
  ++_next;
  ++_depth;
}

// Does not look at the byte after the word: in `nullx` the x is refused by the next call, which
// expects a separator, a bracket or the end.
void JsonPull::Literal(std::string_view word) {
  SkipSpace();
  OpenValue();
  _mark = _next;
  for (const char c : word) {
    if (Current() != static_cast<unsigned char>(c)) Fail("a misspelt true, false or null");
    ++_next;
  }
}

void JsonPull::Null() { Literal("null"); }

bool JsonPull::TakeNull() {
  if (Peek() != Kind::Null) return false;
  Literal("null");
  return true;
}

std::string_view JsonPull::String() {
  SkipSpace();
  OpenValue();
  if (*_next != '"') Fail("expected a string");
  return ScanString();
}

std::string_view JsonPull::ScanString() {
  ++_next;  // the opening quote
  _mark = _next;
  bool plain = true;
  for (;;) {
    uint64_t word;
    std::memcpy(&word, _next, sizeof word);  // the padding keeps this inside the buffer
    // A word that reaches past `_end` holds a padding zero, which counts as a control character,
    // so this step of 8 never passes the end.
    if (!EndsPlainRun(word)) {
      _next += sizeof word;
      continue;
    }
    const auto c = static_cast<unsigned char>(*_next);
    if (c == '"') break;
    if (c == '\\') {
      plain = false;
      // The escaped byte is passed without a look, so that an escaped quote does not end the
      // string; Current brings it in when the window ends after the backslash.
      ++_next;
      Current();
      if (_next == _end) Fail("the text ends inside a string");
      ++_next;  // the escaped byte, checked by Decode
    } else if (c < 0x20) {
      // A zero before `_end` is a real byte of the input; at `_end` it is padding and asks for
      // more.
      if (_next != _end) Fail("a control character in a string");
      if (!Refill()) Fail("the text ends inside a string");
    } else if (c >= 0x80) {
      plain = false;
      ++_next;
    } else {
      ++_next;
    }
  }
  // Taken after the loop, since a refill in it may have moved the string; `_mark` moved with it.
  const char* begin = _mark;
  const char* end = _next++;
  _inWindow = true;
  // A plain string is ASCII throughout, hence valid UTF-8, and needs neither check nor copy.
  if (plain) return {begin, static_cast<size_t>(end - begin)};
  return Decode(begin, end);
}

std::string_view JsonPull::Decode(const char* begin, const char* end) {
  const auto fail = [&](const char* at, std::string_view what) {
    _next = at;
    Fail(what);
  };
  // Escapes are ASCII: the raw bytes are UTF-8 exactly when the text they stand for is.
  const std::string_view raw(begin, static_cast<size_t>(end - begin));
  if (!engine::IsValidUtf8(raw)) fail(begin, "text that is not UTF-8");
  if (raw.find('\\') == std::string_view::npos) return raw;
  _decoded.clear();
  for (const char* p = begin; p < end;) {
    if (*p != '\\') {
      const char* run = p;
      while (p < end && *p != '\\') ++p;
      _decoded.append(run, static_cast<size_t>(p - run));
      continue;
    }
    const char* escape = p;
    const char kind = p[1];  // the scan kept the escaped byte inside the string
    p += 2;
    switch (kind) {
      case '"': _decoded += '"'; break;
      case '\\': _decoded += '\\'; break;
      case '/': _decoded += '/'; break;
      case 'b': _decoded += '\b'; break;
      case 'f': _decoded += '\f'; break;
      case 'n': _decoded += '\n'; break;
      case 'r': _decoded += '\r'; break;
      case 't': _decoded += '\t'; break;
      case 'u': {
        int32_t code = Hex4(p, end);
        if (code < 0) fail(escape, "a \\u escape without four hex digits");
        p += 4;
        if (code >= 0xDC00 && code <= 0xDFFF) fail(escape, "a lone low surrogate escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
          const int32_t low = end - p >= 2 && p[0] == '\\' && p[1] == 'u' ? Hex4(p + 2, end) : -1;
          if (low < 0xDC00 || low > 0xDFFF) fail(escape, "a high surrogate escape without its low half");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        engine::AppendUtf8(_decoded, static_cast<char32_t>(code));
        break;
      }
      default: fail(escape, "an unknown escape in a string");
    }
  }
  _inWindow = false;
  return _decoded;
}

JsonPull::Number JsonPull::ReadNumber() {
  SkipSpace();
  OpenValue();
  _mark = _next;
  const bool negative = *_next == '-';
  if (negative) ++_next;
  if (!IsDigit(Current())) Fail("a number without digits");
  uint64_t magnitude = 0;
  bool overflow = false;
  if (*_next == '0') {
    ++_next;  // a leading zero stands alone: a digit after it is refused by what follows
  } else {
    for (unsigned char c; IsDigit(c = Current()); ++_next) {
      const auto digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying: after 1844674407370955161 a digit 5 gives the largest uint64,
      // and a 6 overflows. It is just noted here, since a fraction or an exponent may follow, and
      // then the digits need not fit an integer.
      if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
    }
  }
  bool integer = true;
  if (Current() == '.') {
    integer = false;
    ++_next;
    if (!IsDigit(Current())) Fail("a fraction without digits");
    while (IsDigit(Current())) ++_next;
  }
  if (Current() == 'e' || *_next == 'E') {
    integer = false;
    ++_next;
    if (Current() == '+' || *_next == '-') ++_next;
    if (!IsDigit(Current())) Fail("an exponent without digits");
    while (IsDigit(Current())) ++_next;
  }
  Number number;
  if (!integer) {
    if (BeyondDouble(_mark, _next)) Fail("a number beyond the range of a double");
    return number;
  }
  constexpr uint64_t kInt64Limit = uint64_t{1} << 63;
  if (overflow || (negative && magnitude > kInt64Limit)) Fail("an integer out of range");
  if (negative) {
    number.type = Number::Type::Int;
    // 2^63 has no positive int64 to negate, so the lowest value is given directly.
    number.value = magnitude == kInt64Limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  } else {
    number.type = magnitude < kInt64Limit ? Number::Type::Int : Number::Type::Uint;
    number.value = static_cast<int64_t>(magnitude);
  }
  return number;
}

// Recurses once per nested container, so the depth limit in OpenValue also bounds the stack used
// here.
void JsonPull::Skip() {
  switch (Peek()) {
    case Kind::Null: Literal("null"); return;
    case Kind::True: Literal("true"); return;
    case Kind::False: Literal("false"); return;
    case Kind::Number: ReadNumber(); return;
    case Kind::String: String(); return;
    case Kind::Array:
      for (Items items(*this); items.Next();) Skip();
      return;
    case Kind::Object:
      for (Members members(*this); members.Next();) Skip();
      return;
  }
}

JsonPull::Members::Members(JsonPull& json) : _json(json) { json.Open('{'); }

bool JsonPull::Members::Next() {
  JsonPull& json = _json;
  json.SkipSpace();
  if (*json._next == '}') {
    ++json._next;
    json.Close();
    return false;
  }
  if (!_first) {
    if (*json._next != ',') json.Fail("expected ',' or '}' after a member");
    ++json._next;
    json.SkipSpace();
  }
  _first = false;
  // Tested after a comma as well, so `{"a":1,}` is refused.
  if (*json._next != '"') json.Fail("expected a member name");
  _key = json.ScanString();
  // The name stays in the window while the colon is looked for: it starts at the mark.
  const bool inWindow = json._inWindow;
  // A refill here may move the window, so the mark must stay on the name's first byte for the key
  // to be found again below.
  json.SkipSpace(/*keepMark=*/true);
  if (*json._next != ':') json.Fail("expected ':' after a member name");
  ++json._next;
  if (inWindow) _key = {json._mark, _key.size()};
  return true;
}

JsonPull::Items::Items(JsonPull& json) : _json(json) { json.Open('['); }

bool JsonPull::Items::Next() {
  JsonPull& json = _json;
  json.SkipSpace();
  if (*json._next == ']') {
    ++json._next;
    json.Close();
    return false;
  }
  if (!_first) {
    if (*json._next != ',') json.Fail("expected ',' or ']' after an item");
    // A trailing comma gets past this point: for `[1,]` Next returns true, and reading the item
    // then fails on the bracket.
    ++json._next;
  }
  _first = false;
  return true;
}

}  // namespace Ostrel::Asset::detail
