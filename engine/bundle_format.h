#pragma once
// The bundle file format: a header with a magic and a version, an index of named entries
// (assets with optional sub-assets, or scenes), the payloads, and a trailer with the file
// length and a CRC-32 of everything before it. BUNDLE_FORMAT.md beside this file describes
// the bytes. The content builder writes files with EncodeBundle; AssetBundle reads them
// with DecodeBundle, which refuses a truncated, corrupted or foreign file as a whole.
// Pure functions over bytes; no engine state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::uint32_t kBundleFormatVersion = 1;

enum class BundleKind : std::uint32_t {
  Assets = 0,  // named assets of a type, each with optional sub-assets
  Scenes = 1,  // scenes, loaded by name through SceneLoading
};

struct BundleSubAsset {
  std::string name;
  std::string type;  // full type name, e.g. "Engine.Sprite"
  std::string bytes;
};

struct BundleEntry {
  std::string name;  // the asset's full path ("Assets/UI/Icon.png") or the scene's path
  std::string type;  // full type name; "Engine.Scene" in a scene bundle
  std::string bytes;
  std::vector<BundleSubAsset> subAssets;
};

struct BundleContent {
  BundleKind kind = BundleKind::Assets;
  std::vector<BundleEntry> entries;
};

// The file bytes of `content`. Throws std::invalid_argument for content that the format
// cannot hold (an empty or over-long name or type, a sub-asset in a scene bundle).
std::string EncodeBundle(const BundleContent& content);

// The content of a bundle file, or nothing with the reason in `error` (when given): a bad
// magic, an unknown version or kind, a length or checksum mismatch, an index that points
// outside the file, or payloads that do not cover the payload area exactly once in record
// order (so the content is never larger than the file). Never reads outside `bytes`.
std::optional<BundleContent> DecodeBundle(std::string_view bytes, std::string* error = nullptr);
// The same, for a reader that computed the checksum while it read the file in pieces:
// `checksum` is BundleChecksum over every byte of the file but its last 8 and is compared
// with the stored one instead of reading the whole file once more.
std::optional<BundleContent> DecodeBundle(std::string_view bytes, std::string* error, std::uint32_t checksum);

// The bundle checksum (CRC-32) of `bytes` continued from `crc` (0 for the first piece).
std::uint32_t BundleChecksum(std::uint32_t crc, std::string_view bytes);
// Bytes at the end of a bundle file that its checksum does not cover.
inline constexpr std::size_t kBundleUnchecksummedTail = 8;

}  // namespace engine
