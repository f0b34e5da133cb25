#pragma once
// Parsing of what an HTTP server sends ahead of a body: one header line as libcurl hands it
// over, and the byte count of a Content-Length value; and the checks on request header
// fields that keep a caller's header from splitting a request. Web requests, WebSocket
// handshakes and the download task call these; pure functions over text, no state, never
// read outside their argument.

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

struct HttpHeaderLine {
  enum class Kind {
    Status,  // "HTTP/...": a new response begins (redirect, 100-continue, the final one)
    Field,   // "name: value"
    Other,   // the blank line that ends the headers, or a line without a colon
  };
  Kind kind = Kind::Other;
  // Status: the whole line; Field: the name and the value. Each loses the spaces and tabs
  // in front and the spaces, tabs, CRs and LFs behind. Views into the line given.
  std::string_view name;
  std::string_view value;
};

HttpHeaderLine ParseHttpHeaderLine(std::string_view line);

// The count of a Content-Length value: decimal digits only, no sign, no spaces, no
// fraction; nothing for anything else or a count above the largest file size (off_t).
std::optional<std::uint64_t> ParseContentLength(std::string_view text);

// True when `text` is a non-empty HTTP token (the characters a header name may hold).
bool IsHttpToken(std::string_view text);

// Throws std::invalid_argument for a name that is not an HTTP token or a value holding CR,
// LF or NUL.
void CheckRequestHeader(std::string_view name, std::string_view value);

}  // namespace engine
