/*
 * Builds the names, keys, time values, size texts and digests that the asset system works with,
 * and moves catalogue records to and from JSON files. Both digest overloads take the same route: a
 * fresh MD5 context is filled, finished once and printed as hex, so a file and a byte span of
 * equal content give equal text. Questions about what lies at a path go through two detail
 * functions that report by return value, while failures to write, read or hash are thrown. No call
 * leaves state behind for the next, but the local time conversion reads the process-wide time
 * zone.
 */
#include "assets/util.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "assets/catalog/catalog_json.h"
#include "assets/catalog/catalog_records.h"
#include "engine/file_util.h"
#include "engine/type.h"

namespace Ostrel::Asset {
namespace {

struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// The pointer owns the context before initialisation is tried, so the throw frees a context that
// was allocated but refused MD5.
MdContext NewMd5() {
  MdContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest is not available");
  }
  return context;
}

// Finishing ends the context's use: more data could only be added after a new init. MD5 yields 16
// bytes, so the text has 32 digits.
std::string FinishMd5(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1) throw std::runtime_error("MD5 digest failed");
  return Util::GetHash(std::span<const uint8_t>(digest, length));
}

}  // namespace

template <class T>
std::shared_ptr<T> Util::ReadJson(const std::string& filePath) {
  return detail::ReadCatalogueFile<T>(filePath);
}

template <class T>
void Util::WriteJson(const T& record, const std::string& filePath) {
  std::string error;
  if (!engine::WriteFileAtomic(filePath, detail::CatalogueJsonText(record), &error)) {
    throw std::runtime_error(filePath + ": cannot write file: " + error);
  }
}

// The template bodies are visible in this file alone, so a record type without a line here
// compiles at the caller but fails to link.
#define OSTREL_UTIL_RECORD(T)                                                \
  template std::shared_ptr<T> Util::ReadJson<T>(const std::string&); \
  template void Util::WriteJson<T>(const T&, const std::string&);
OSTREL_UTIL_RECORD(VersionData)
OSTREL_UTIL_RECORD(VersionPackageData)
OSTREL_UTIL_RECORD(PackageData)
OSTREL_UTIL_RECORD(BundleData)
OSTREL_UTIL_RECORD(AssetData)
#undef OSTREL_UTIL_RECORD

std::string Util::NameAddHash(std::string_view name, std::string_view hash) {
  std::string_view ext;
  const size_t dot = name.rfind('.');
  // The npos test has to come first, since npos + 1 wraps to 0 and would pass the size test.
  if (dot != std::string_view::npos && dot + 1 < name.size() && name.find('/', dot) == std::string_view::npos) {
    ext = name.substr(dot);
  }
  std::string stem;
  stem.reserve(name.size() + hash.size() + 1);
  // An empty extension must not reach the loop below: find would match it at the same place again
  // and again.
  if (ext.empty()) {
    stem.assign(name);
  } else {
    // Every occurrence of the extension goes, not only the last one.
    size_t from = 0;
    // With "pack.ab_more.ab" the matches lie at 4 and 12: "pack" and "_more" are kept, the tail is
    // empty, and the result becomes "pack_more_abc.ab".
    for (size_t at = name.find(ext); at != std::string_view::npos; at = name.find(ext, from)) {
      stem.append(name.substr(from, at - from));
      from = at + ext.size();
    }
    stem.append(name.substr(from));
  }
  stem.append("_").append(hash).append(ext);
  return stem;
}

std::string Util::GetAssetGUID(std::string_view path, const engine::Type* type) {
  std::string key;
  detail::AssignAssetGUID(key, path, type);
  return key;
}

std::string_view detail::AssetTypeName(const engine::Type* type) {
  return type ? type->Name() : std::string_view("null");
}

// `path` must not view into `key`, because the key is cleared before the path is copied.
void detail::AssignAssetGUID(std::string& key, std::string_view path, const engine::Type* type) {
  const std::string_view name = AssetTypeName(type);
  key.clear();
  key.reserve(path.size() + name.size() + 2);
  key.append(path).append("[").append(name).append("]");
}

int64_t Util::GetTimestamp() { return GetTimestamp(std::chrono::system_clock::now()); }

int64_t Util::GetTimestamp(std::chrono::system_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  // The default rounding mode rounds halves to the even neighbour.
  return static_cast<int64_t>(std::nearbyint(seconds));
}

std::tm Util::TimestampToTime(int64_t seconds) {
  // The offset of local time from UTC at the epoch.
  const std::time_t epoch = 0;
  std::tm localEpoch{};
  localtime_r(&epoch, &localEpoch);
  // Reading the epoch's local wall clock as if it were UTC yields the offset: nine hours ahead
  // shows 09:00, which gives 32400.
  const int64_t offset = static_cast<int64_t>(timegm(&localEpoch));
  std::time_t shifted = 0;
  std::tm result{};
  // gmtime_r is used because the offset is already added; localtime_r would apply the zone twice.
  // It returns null when the year does not fit.
  if (__builtin_add_overflow(seconds, offset, &shifted) || gmtime_r(&shifted, &result) == nullptr) {
    throw std::out_of_range("timestamp " + std::to_string(seconds) + " lies outside the representable dates");
  }
  result.tm_isdst = -1;
  return result;
}

std::string Util::GetFriendlySize(int64_t byteCount) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  int64_t count = byteCount;
  int64_t remembered = 0;
  if (count >= 1024) {
    // `remembered` is the value before the last division. 5767168 gives 5632 in the first round
    // and 5 in the second, with 5632 remembered; its remainder of 512 becomes 50 hundredths, hence
    // 5.5MB.
    do {
      remembered = count;
      ++unit;
      count /= 1024;
    } while (remembered >= 1048576 && unit < 4);
  }
  // value = count + (remembered % 1024) / 1024, shown with at most two decimals, rounded
  // half away from zero. The fraction is an exact multiple of 1/1024, so integers suffice.
  int64_t hundredths = 0;
  if (unit > 0) {
    const int64_t scaled = (remembered % 1024) * 100;
    hundredths = scaled / 1024;
    if ((scaled % 1024) * 2 >= 1024) ++hundredths;
    // A remainder of 1023 rounds up to 100 hundredths and carries into the count, but the unit
    // stays, so 1048575 reads 1024KB.
    if (hundredths == 100) {
      ++count;
      hundredths = 0;
    }
  }
  std::string text = std::to_string(count);
  if (hundredths != 0) {
    text += '.';
    text += static_cast<char>('0' + hundredths / 10);
    if (hundredths % 10 != 0) text += static_cast<char>('0' + hundredths % 10);
  }
  return text + kUnits[unit];
}

int32_t Util::GetFileSize(const std::string& filePath) {
  // The size is compared while still unsigned, so a huge file is clamped and never turns negative
  // in the cast.
  const uint64_t size = detail::RegularFileLength(filePath).value_or(0);
  return size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                            : static_cast<int32_t>(size);
}

std::string Util::ComputeHash(std::span<const uint8_t> bytes) {
  auto context = NewMd5();
  if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("MD5 digest failed");
  return FinishMd5(context.get());
}

std::string Util::ComputeHash(const std::string& filePath) {
  if (detail::NoFileAt(filePath)) return std::string();
  std::ifstream in(filePath, std::ios::binary);
  if (!in) throw std::runtime_error(filePath + ": cannot open file: " + std::strerror(errno));
  auto context = NewMd5();
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the fail state, yet its bytes still count; they
    // are hashed before the loop condition is tested again.
    const auto got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1) {
      throw std::runtime_error("MD5 digest failed");
    }
  }
  // Reaching the end sets only eof and fail. Without this check a read error midway would return
  // the digest of a partial file.
  if (in.bad()) throw std::runtime_error(filePath + ": cannot read file");
  return FinishMd5(context.get());
}

std::string Util::GetHash(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

namespace detail {

std::optional<uint64_t> RegularFileLength(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  // The file can vanish between the two calls, so the second one needs its own check.
  if (error) return std::nullopt;
  return static_cast<uint64_t>(size);
}

bool NoFileAt(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !std::filesystem::exists(status) || std::filesystem::is_directory(status);
}

}  // namespace detail

}  // namespace Ostrel::Asset
