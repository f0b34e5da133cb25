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
  // The longest stored file name a file system takes, in bytes.
  static constexpr size_t MaxFileNameBytes = 255;

  // False for a name that is empty, ".", "..", holds "/", "\" or a control character (NUL
  // included). Dots elsewhere are fine: "a..b.bundle" names one file in the folder.
  static bool IsSafeName(std::string_view name);
  // True for exactly 32 lower-case hexadecimal digits, the form of an MD5 digest. Anything
  // else (the empty text included, which would turn the digest check off) is refused.
  static bool IsSafeHash(std::string_view hash);

  // The reason the file is refused, naming the record; nothing when it is safe. A bundle
  // is also refused when its stored file name (name and hash) exceeds MaxFileNameBytes.
  static std::optional<std::string> Check(const VersionData& version);
  static std::optional<std::string> Check(const VersionPackageData& packages);
};

}  // namespace Ostrel::Asset
