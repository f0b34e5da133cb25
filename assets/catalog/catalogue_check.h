#pragma once
// Refusal of catalogue files whose bundle names or hashes could leave the cache folder or
// change a content server address once they are joined into a path. Every reader of a
// catalogue file (the index load, the update check, the version switch) asks this before
// it uses the records.

#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Asset {

struct VersionData;
struct VersionPackageData;

struct CatalogueCheck {
  // False for a name that is empty, ".", "..", absolute, holds "..", "/", "\" or a
  // control character (NUL included).
  static bool IsSafeName(std::string_view name);
  // True when the hash holds only ASCII letters and digits (length and case are left to
  // the download's digest check).
  static bool IsSafeHash(std::string_view hash);

  // The reason the file is refused, naming the record; nothing when it is safe.
  static std::optional<std::string> Check(const VersionData& version);
  static std::optional<std::string> Check(const VersionPackageData& packages);
};

}  // namespace Ostrel::Asset
