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

// The content of a bundle, owning its texts (`std::string`) or as views into the file bytes
// it was decoded from (`std::string_view`: valid while those bytes are).
template <class Text>
struct BasicBundleSubAsset {
  Text name;
  Text type;  // full type name, e.g. "Engine.Sprite"
  Text bytes;
};

template <class Text>
struct BasicBundleEntry {
  Text name;  // the asset's full path ("Assets/UI/Icon.png") or the scene's path
  Text type;  // full type name; "Engine.Scene" in a scene bundle
  Text bytes;
  std::vector<BasicBundleSubAsset<Text>> subAssets;
};

template <class Text>
struct BasicBundleContent {
  BundleKind kind = BundleKind::Assets;
  std::vector<BasicBundleEntry<Text>> entries;
};

using BundleSubAsset = BasicBundleSubAsset<std::string>;
using BundleEntry = BasicBundleEntry<std::string>;
using BundleContent = BasicBundleContent<std::string>;
using BundleEntryView = BasicBundleEntry<std::string_view>;
using BundleContentView = BasicBundleContent<std::string_view>;

// The file bytes of `content`. Throws std::invalid_argument for content that the format
// cannot hold (an empty or over-long name or type, a sub-asset in a scene bundle).
std::string EncodeBundle(const BundleContent& content);

// The content of a bundle file, or nothing with the reason in `error` (when given): a bad
// magic, an unknown version or kind, a length or checksum mismatch, an index that points
// outside the file, or payloads that do not cover the payload area exactly once in record
// order (so the content is never larger than the file). Never reads outside `bytes`.
std::optional<BundleContent> DecodeBundle(std::string_view bytes, std::string* error = nullptr);
// The same checks, giving views into `bytes` instead of copies: decoding costs the index,
// not the payloads.
std::optional<BundleContentView> DecodeBundleView(std::string_view bytes, std::string* error = nullptr);
// The same, for a reader that computed the checksum while it read the file in pieces:
// `checksum` is BundleChecksum over every byte of the file but its last 8 and is compared
// with the stored one instead of reading the whole file once more.
std::optional<BundleContentView> DecodeBundleView(std::string_view bytes, std::string* error, std::uint32_t checksum);

// The bundle checksum (CRC-32) of `bytes` continued from `crc` (0 for the first piece).
std::uint32_t BundleChecksum(std::uint32_t crc, std::string_view bytes);
// Bytes at the end of a bundle file that its checksum does not cover.
inline constexpr std::size_t kBundleUnchecksummedTail = 8;

}  // namespace engine
