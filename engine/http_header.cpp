/*
 * Turns text around an HTTP exchange into parts or a verdict: it splits a received header line,
 * converts a byte count and checks an outgoing header field. The parser returns views into the
 * caller's text, so that text must outlive the result.
 */
#include "engine/http_header.h"

#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <string>

namespace engine {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

HttpHeaderLine ParseHttpHeaderLine(std::string_view line) {
  line = Trim(line);
  // Tested before the colon search: a status line whose reason holds a colon would otherwise be
  // split as a field.
  if (line.starts_with("HTTP/")) return {HttpHeaderLine::Kind::Status, line, {}};
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return {HttpHeaderLine::Kind::Field, Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))};
}

std::optional<std::uint64_t> ParseContentLength(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no plus sign, and an unsigned target refuses a minus.
  // "12a" stops at the "a", so ptr differs from end.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (value > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
  return value;
}

bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kExtra.find(c) != std::string_view::npos;
  });
}

void CheckRequestHeader(std::string_view name, std::string_view value) {
  if (!IsHttpToken(name)) throw std::invalid_argument("invalid request header name: \"" + std::string(name) + "\"");
  // The length is given because the NUL inside the literal would otherwise end it after two
  // characters.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw std::invalid_argument("invalid value for request header " + std::string(name));
}

}  // namespace engine
