#pragma once
// Text helpers of the sequencer: display names from class names and project-relative asset
// paths. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::ActionSequencer {

struct StringUtility {
  // "moveToTarget" gives "Move To Target": the first letter upper-cased (ASCII and Latin-1
  // letters of UTF-8 text; anything else is kept byte for byte), a blank before each
  // capital A-Z that follows a small letter a-z, then blanks trimmed at both ends. The
  // empty text stays empty; "ABCPlayer" stays as it is.
  static std::string SplitCamelCase(std::string_view s);
  // "Assets" followed by the rest of `absolutepath` when it lies inside the engine's data
  // folder (engine::Application::DataPath()), otherwise none.
  static std::optional<std::string> AbsToRelativePath(std::string_view absolutepath);
};

}  // namespace Ostrel::ActionSequencer
