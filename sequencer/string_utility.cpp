#include "sequencer/string_utility.h"

#include "engine/application.h"

namespace Ostrel::ActionSequencer {
namespace {

bool IsSmall(char c) { return c >= 'a' && c <= 'z'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `s` with its first code point upper-cased where it is an ASCII or Latin-1 small letter.
// Latin-1 small letters are U+00E0..U+00FE (not U+00F7, the division sign), two bytes
// C3 A0..BE in UTF-8, whose capitals lie 0x20 lower; U+00FF becomes U+0178.
std::string UpperFirst(std::string_view s) {
  std::string out(s);
  const auto b0 = static_cast<unsigned char>(out[0]);
  if (IsSmall(out[0])) {
    out[0] = static_cast<char>(b0 - 'a' + 'A');
  } else if (b0 == 0xC3 && out.size() > 1) {
    const auto b1 = static_cast<unsigned char>(out[1]);
    if (b1 >= 0xA0 && b1 <= 0xBE && b1 != 0xB7) {
      out[1] = static_cast<char>(b1 - 0x20);
    } else if (b1 == 0xBF) {
      out.replace(0, 2, "\xC5\xB8");
    }
  }
  return out;
}

}  // namespace

std::string StringUtility::SplitCamelCase(std::string_view s) {
  if (s.empty()) return std::string();
  const std::string upper = UpperFirst(s);
  std::string spaced;
  spaced.reserve(upper.size() + upper.size() / 4);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (i > 0 && IsCapital(upper[i]) && IsSmall(upper[i - 1])) spaced += ' ';
    spaced += upper[i];
  }
  std::size_t first = 0;
  std::size_t last = spaced.size();
  while (first < last && IsBlank(static_cast<unsigned char>(spaced[first]))) ++first;
  while (last > first && IsBlank(static_cast<unsigned char>(spaced[last - 1]))) --last;
  return spaced.substr(first, last - first);
}

std::optional<std::string> StringUtility::AbsToRelativePath(std::string_view absolutepath) {
  const std::string& dataPath = engine::Application::DataPath();
  if (dataPath.empty() || !absolutepath.starts_with(dataPath)) return std::nullopt;
  const std::string_view rest = absolutepath.substr(dataPath.size());
  if (dataPath.back() == '/') return "Assets/" + std::string(rest);
  // Only inside the folder: "/p/AssetsOld/x" does not lie in "/p/Assets".
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return "Assets" + std::string(rest);
}

}  // namespace Ostrel::ActionSequencer
