#pragma once
// The asset system's small static utilities: reading and writing catalogue records as
// JSON, stored bundle names, request keys, time stamps, friendly sizes and MD5 digests.
// Stateless; main thread only (the clock and the file system are their only inputs).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {
class Type;
}

namespace Ostrel::Asset {

struct Util {
  // The record read from the JSON file at `filePath`, or nullptr when there is no file (a
  // folder is none) or the file is empty (a UTF-8 byte order mark alone counts as empty;
  // a leading one is skipped). Nothing is logged. Read errors and malformed JSON (bad
  // syntax, a member of the wrong type, an integer out of range) throw std::runtime_error
  // naming the file.
  // Defined for VersionData, VersionPackageData, PackageData, BundleData and AssetData.
  template <class T>
  static std::shared_ptr<T> ReadJson(const std::string& filePath);

  // Writes the record's JSON form (file members only, compact) to `filePath`, creating or
  // replacing it without ever leaving a torn file. Throws std::runtime_error when the
  // file cannot be written. Defined for the same record types as ReadJson.
  template <class T>
  static void WriteJson(const T& record, const std::string& filePath);

  // The stored file name of a bundle: every occurrence of the extension of `name` is
  // removed, then "_" + hash + extension is appended ("ui.bundle", "abc" -> "ui_abc.bundle").
  static std::string NameAddHash(std::string_view name, std::string_view hash);

  // The request key: path + "[" + the type's simple name + "]", or path + "[null]".
  static std::string GetAssetGUID(std::string_view path, const engine::Type* type);

  // Seconds since 1970-01-01 00:00 UTC, rounded to the nearest second, halves to even.
  static int64_t GetTimestamp();
  static int64_t GetTimestamp(std::chrono::system_clock::time_point now);
  // The local date and time `seconds` after the epoch, taking the time zone offset in
  // force at the epoch (not at the result). Throws std::out_of_range when the result is
  // not a representable date.
  static std::tm TimestampToTime(int64_t seconds);

  // The count with at most two decimals and a unit: 500B, 1.5KB, 5.5MB, up to TB.
  static std::string GetFriendlySize(int64_t byteCount);

  // Length of the file, 0 when it is missing (at most INT32_MAX).
  static int32_t GetFileSize(const std::string& filePath);

  // Lower-case hex MD5 of the bytes.
  static std::string ComputeHash(std::span<const uint8_t> bytes);
  // Lower-case hex MD5 of the file's bytes, read in pieces; the empty text when there is
  // no file (nothing, or a folder). A file that exists but cannot be read throws
  // std::runtime_error.
  static std::string ComputeHash(const std::string& filePath);
  // Each byte as two lower-case hex digits.
  static std::string GetHash(std::span<const uint8_t> bytes);
};

namespace detail {

// The length of the regular file at `path`; nothing when there is none there (a folder
// is none) or its length cannot be read.
std::optional<uint64_t> RegularFileLength(const std::string& path);

// True when nothing is at `path` or a folder is: the readers treat both as no file.
bool NoFileAt(const std::string& path);

// Util::GetAssetGUID written into `key`, whose capacity is reused.
void AssignAssetGUID(std::string& key, std::string_view path, const engine::Type* type);
// The type's part of the request key: its simple name, or "null" for no type.
std::string_view AssetTypeName(const engine::Type* type);

}  // namespace detail

}  // namespace Ostrel::Asset
