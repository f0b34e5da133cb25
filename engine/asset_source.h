#pragma once
// How a file of a content source folder becomes an asset, shared by the content builder
// and the editor's asset database: the file at root + "/" + its catalogue path holds the
// asset's bytes; its type follows its extension (".scene" scene, ".bytes" ".txt" ".json"
// ".xml" ".csv" ".lua" text, ".png" ".jpg" ".jpeg" ".tga" texture, anything else a plain
// asset); an optional sidecar file beside it, named like it + ".sub", lists its sub-assets,
// one "<type> <name>" per line (type by simple or full name, e.g. "Sprite hero_0").
// Stateless; reads files only.

#include <optional>
#include <string>
#include <string_view>

#include "engine/bundle_format.h"
#include "engine/type.h"

namespace engine {

struct AssetSource {
  static constexpr std::string_view kSubAssetSuffix = ".sub";

  static bool IsScenePath(std::string_view path);
  // The type a source file loads as (the scene type for a scene file).
  static const Type& TypeOfFile(std::string_view path);
  // True for a relative path of non-empty segments other than "." and "..", without
  // backslashes or NUL: a path that cannot leave the source folder.
  static bool IsSafeRelativePath(std::string_view path);
  // The bundle entry of the source file `path` under `root` (empty root: the working
  // folder), or nothing with the reason in `error`.
  static std::optional<BundleEntry> Read(const std::string& root, const std::string& path,
                                         std::string* error = nullptr);
};

}  // namespace engine
