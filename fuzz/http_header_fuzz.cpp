// HTTP header lines and Content-Length values (engine/http_header.h). A field's name and
// value are views into the line with their spaces cut; a length is accepted only as the
// plain decimal form of the count it gives.

#include <string>

#include "engine/http_header.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// No space or tab in front, no space, tab, CR or LF behind.
bool Trimmed(std::string_view s) {
  if (s.empty()) return true;
  return s.front() != ' ' && s.front() != '\t' && std::string_view(" \t\r\n").find(s.back()) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const engine::HttpHeaderLine line = engine::ParseHttpHeaderLine(text);
  fuzz::Check(Inside(line.name, text) && Inside(line.value, text), "a header line's parts lie inside it");
  if (line.kind == engine::HttpHeaderLine::Kind::Status) fuzz::Check(line.name.starts_with("HTTP/"), "a status line");
  if (line.kind == engine::HttpHeaderLine::Kind::Field)
    fuzz::Check(Trimmed(line.name) && Trimmed(line.value) && line.name.find(':') == std::string_view::npos,
                "a header field's name and value are cut clean");

  if (const auto length = engine::ParseContentLength(text)) {
    std::string_view digits = text;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    fuzz::Check(std::to_string(*length) == digits, "a Content-Length is its decimal digits");
  }
  return 0;
}
