/*
 * Turns a source file and its optional sidecar into a BundleEntry. Read() checks the path, joins
 * it to the root, reads the bytes, picks the type from the extension and lets ParseSidecar()
 * append the sub-assets. A failure at one of these steps yields no entry and, when the caller
 * passed an error string, a reason in it.
 */
#include "engine/asset_source.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/asset_object.h"
#include "engine/file_util.h"
#include "engine/scene.h"

namespace engine {
namespace {

std::string LowerExtension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "Assets/v1.2/readme" has no extension, while
  // "UI/Icon.PNG" gives ".png".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot));
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which bytes above 127 can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool OneOf(const std::string& ext, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

std::string JoinRoot(const std::string& root, const std::string& path) {
  // Adding a slash to an empty root would make the path absolute instead of relative to the
  // working folder.
  if (root.empty()) return path;
  return root.back() == '/' ? root + path : root + "/" + path;
}

bool Refuse(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// Sub-assets from the sidecar text; false with the reason for a malformed line.
bool ParseSidecar(std::string_view text, BundleEntry& entry, std::string* error) {
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are skipped but already counted, so the number in an error matches the line in
    // the file.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // Only the first space separates, so "Sprite hero 0" names "hero 0". A line that starts with a
    // space, or has nothing after its only space, is refused.
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= line.size())
      return Refuse(error, "sub-asset line " + std::to_string(lineNo) + " is not \"<type> <name>\"");
    const std::string_view typeName = line.substr(0, space);
    const Type* type = AssetTypes::Find(typeName);
    // A known type is stored under its full name, "Sprite" as "Engine.Sprite"; an unknown one
    // stays as written. Sub-assets carry no bytes of their own.
    entry.subAssets.push_back(
        BundleSubAsset{std::string(line.substr(space + 1)), type ? type->FullName() : std::string(typeName), {}});
  }
  return true;
}

}  // namespace

bool AssetSource::IsScenePath(std::string_view path) { return LowerExtension(path) == ".scene"; }

const Type& AssetSource::TypeOfFile(std::string_view path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".scene") return TypeOf<Scene>();
  if (OneOf(ext, {".bytes", ".txt", ".json", ".xml", ".csv", ".lua"})) return TypeOf<TextAsset>();
  if (OneOf(ext, {".png", ".jpg", ".jpeg", ".tga"})) return TypeOf<Texture2D>();
  return TypeOf<AssetObject>();
}

bool AssetSource::IsSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  while (true) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    // Empty segments cover doubled and trailing slashes: "Assets/" leaves an empty last segment
    // and is refused.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::optional<BundleEntry> AssetSource::Read(const std::string& root, const std::string& path, std::string* error) {
  // Refuse() runs for its effect on the error string; the comma then makes nullopt the returned
  // value.
  if (!IsSafeRelativePath(path)) return Refuse(error, "unsafe source path: " + path), std::nullopt;
  const std::string file = JoinRoot(root, path);
  auto bytes = ReadFileBytes(file);
  if (!bytes) return Refuse(error, "cannot read source file " + file), std::nullopt;
  // The entry is named by its catalogue path, not by the joined file path, so it does not depend
  // on the root.
  BundleEntry entry{path, TypeOfFile(path).FullName(), std::move(*bytes), {}};
  if (auto sidecar = ReadFileBytes(file + std::string(kSubAssetSuffix))) {
    if (IsScenePath(path)) return Refuse(error, "a scene has no sub-assets: " + path), std::nullopt;
    if (!ParseSidecar(*sidecar, entry, error)) return std::nullopt;
  }
  return entry;
}

}  // namespace engine
