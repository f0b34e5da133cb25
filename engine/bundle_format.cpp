/*
 * Writes a bundle into one string and reads it back after checking it. Encoding gathers the index
 * and the payloads in two buffers in the same record order, then joins them between header and
 * trailer. Decoding goes from the outside in: length, magic and trailer, checksum, header fields,
 * then the index record by record. Both decoders that return a result from bytes alone end in the
 * overload that takes a checksum, and the owning one copies only after all checks have passed.
 */
#include "engine/bundle_format.h"

#include <zlib.h>

#include <array>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

// The CR LF pair makes a copy whose line endings were rewritten fail the magic comparison.
constexpr std::array<char, 8> kMagic = {'O', 'B', 'N', 'D', 'L', '\r', '\n', '\x1a'};
constexpr std::array<char, 4> kEndMagic = {'L', 'D', 'N', 'B'};
// Magic 8, then version, kind, record count and index size at 4 bytes each: 24.
constexpr std::size_t kHeaderSize = 24;
// File length 8, checksum 4, end magic 4: 16.
constexpr std::size_t kTrailerSize = 16;
// Parent 4, name and type lengths 2 each, payload offset and size 8 each: 24. The name and type
// texts follow.
constexpr std::size_t kRecordFixedSize = 24;
// Parent value of a main record; a sub-asset stores the record number of its main asset instead.
constexpr std::uint32_t kTopLevel = 0xFFFFFFFFu;

void PutU16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Starts at the highest byte and shifts down to the lowest: bytes 2C 01 with width 2 give 1, then
// 1 * 256 + 44 = 300. The unsigned cast keeps bytes above 7F from sign-extending. The range is not
// checked here, so callers test the length first.
std::uint64_t GetLE(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint32_t Crc32(std::string_view bytes) { return BundleChecksum(0, bytes); }

}  // namespace

// zlib takes the length as a uInt, so longer input is fed in pieces with the running value carried
// over. Empty input returns `start` unchanged.
std::uint32_t BundleChecksum(std::uint32_t start, std::string_view bytes) {
  uLong crc = start;
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto piece = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, p, piece);
    p += piece;
    left -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

namespace {

struct Record {
  std::uint32_t parent;
  std::string_view name;
  std::string_view type;
  std::string_view payload;
};

void CheckText(std::string_view text, const char* what) {
  if (text.empty()) throw std::invalid_argument(std::string("bundle entry without ") + what);
  // The index stores each text length in 16 bits, so 65535 bytes is the longest that fits.
  if (text.size() > std::numeric_limits<std::uint16_t>::max())
    throw std::invalid_argument(std::string("bundle entry ") + what + " too long");
}

void AddRecord(std::string& index, std::string& payloads, std::uint32_t parent, std::string_view name,
               std::string_view type, std::string_view bytes) {
  CheckText(name, "name");
  CheckText(type, "type");
  PutU32(index, parent);
  PutU16(index, static_cast<std::uint16_t>(name.size()));
  PutU16(index, static_cast<std::uint16_t>(type.size()));
  // The offset is the payload size before this record's bytes are appended, so this must come
  // before the append below. Payloads of 10 and 5 bytes get offsets 0 and 10.
  PutU64(index, payloads.size());
  PutU64(index, bytes.size());
  index.append(name);
  index.append(type);
  payloads.append(bytes);
}

// Always returns false, so a bool reader can return it directly, and the decoders use it before a
// comma with `std::nullopt` as the result.
bool Refuse(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// Reads the index into `records`; false with the reason on any inconsistency.
bool ReadIndex(std::string_view index, std::uint32_t count, std::string_view payloadArea, std::vector<Record>& records,
               std::string* error) {
  // Bounds the count before it sizes the reservation: a 100-byte index can hold at most 4 records,
  // whatever the header claims.
  if (count > index.size() / kRecordFixedSize) return Refuse(error, "index too short for its record count");
  records.reserve(count);
  std::size_t at = 0;
  std::uint64_t next = 0;  // where the next record's bytes must start
  // Until a main record is seen, no sub-asset parent can match, so the first record must be a main
  // one. DecodeBundleView relies on this when it calls `entries.back()`.
  std::uint32_t lastMain = kTopLevel;
  for (std::uint32_t i = 0; i < count; ++i) {
    // `at` never exceeds the index size, so the subtraction cannot wrap.
    if (index.size() - at < kRecordFixedSize) return Refuse(error, "index ends inside a record");
    Record r{};
    r.parent = static_cast<std::uint32_t>(GetLE(index, at, 4));
    const auto nameLen = static_cast<std::size_t>(GetLE(index, at + 4, 2));
    const auto typeLen = static_cast<std::size_t>(GetLE(index, at + 6, 2));
    const std::uint64_t offset = GetLE(index, at + 8, 8);
    const std::uint64_t size = GetLE(index, at + 16, 8);
    at += kRecordFixedSize;
    if (nameLen == 0 || typeLen == 0) return Refuse(error, "record without name or type");
    if (index.size() - at < nameLen + typeLen) return Refuse(error, "index ends inside a record name");
    r.name = index.substr(at, nameLen);
    r.type = index.substr(at + nameLen, typeLen);
    at += nameLen + typeLen;
    // The offset is tested first so that the subtraction cannot wrap; adding offset and size
    // instead could overflow 64 bits.
    if (offset > payloadArea.size() || size > payloadArea.size() - offset) return Refuse(error, "payload outside the file");
    // Each record's bytes once, in record order: nothing shared, repeated or skipped.
    if (offset != next)
      return Refuse(error, "payload of record " + std::to_string(i) + " starts at " + std::to_string(offset) +
                               " instead of " + std::to_string(next) + " (payloads out of record order)");
    next += size;
    r.payload = payloadArea.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    // A sub-asset follows its main asset and belongs to the nearest one before it.
    if (r.parent != kTopLevel && r.parent != lastMain) return Refuse(error, "sub-asset away from its main asset");
    if (r.parent == kTopLevel) lastMain = i;
    records.push_back(r);
  }
  // Bytes left after the last record mean that the count and the index size disagree.
  if (at != index.size()) return Refuse(error, "index longer than its records");
  if (next != payloadArea.size())
    return Refuse(error, "payload area of " + std::to_string(payloadArea.size()) + " bytes holds " +
                             std::to_string(payloadArea.size() - next) + " bytes of no record");
  return true;
}

}  // namespace

std::string EncodeBundle(const BundleContent& content) {
  std::string index;
  std::string payloads;
  std::uint32_t count = 0;
  for (const auto& entry : content.entries) {
    if (content.kind == BundleKind::Scenes && !entry.subAssets.empty())
      throw std::invalid_argument("scene bundle entry with sub-assets: " + entry.name);
    // Takes the record number before counting on: an entry with two sub-assets is record 0, its
    // sub-assets are 1 and 2 with parent 0, and the next entry is 3.
    const std::uint32_t main = count++;
    AddRecord(index, payloads, kTopLevel, entry.name, entry.type, entry.bytes);
    for (const auto& sub : entry.subAssets) {
      ++count;
      AddRecord(index, payloads, main, sub.name, sub.type, sub.bytes);
    }
  }
  if (index.size() > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("bundle index too large");

  std::string out;
  out.reserve(kHeaderSize + index.size() + payloads.size() + kTrailerSize);
  out.append(kMagic.data(), kMagic.size());
  PutU32(out, kBundleFormatVersion);
  PutU32(out, static_cast<std::uint32_t>(content.kind));
  PutU32(out, count);
  PutU32(out, static_cast<std::uint32_t>(index.size()));
  out += index;
  out += payloads;
  // The stored length counts the trailer that is only now being written: with 100 bytes so far it
  // is 116.
  PutU64(out, out.size() + kTrailerSize);
  // Computed before its own bytes are appended, so it covers the length field but not itself or
  // the end magic, the 8 bytes of kBundleUnchecksummedTail.
  PutU32(out, Crc32(out));
  out.append(kEndMagic.data(), kEndMagic.size());
  return out;
}

std::optional<BundleContent> DecodeBundle(std::string_view bytes, std::string* error) {
  const auto view = DecodeBundleView(bytes, error);
  if (!view) return std::nullopt;
  BundleContent content;
  content.kind = view->kind;
  content.entries.reserve(view->entries.size());
  for (const auto& e : view->entries) {
    auto& entry = content.entries.emplace_back(
        BundleEntry{std::string(e.name), std::string(e.type), std::string(e.bytes), {}});
    for (const auto& s : e.subAssets)
      entry.subAssets.push_back(BundleSubAsset{std::string(s.name), std::string(s.type), std::string(s.bytes)});
  }
  return content;
}

std::optional<BundleContentView> DecodeBundleView(std::string_view bytes, std::string* error) {
  // A file shorter than the tail gets an empty range instead of a wrapped length; the size check
  // in the overload then refuses it.
  const std::size_t covered = bytes.size() >= kBundleUnchecksummedTail ? bytes.size() - kBundleUnchecksummedTail : 0;
  return DecodeBundleView(bytes, error, Crc32(bytes.substr(0, covered)));
}

std::optional<BundleContentView> DecodeBundleView(std::string_view bytes, std::string* error, std::uint32_t checksum) {
  if (bytes.size() < kHeaderSize + kTrailerSize) return Refuse(error, "file too short for a bundle"), std::nullopt;
  if (bytes.substr(0, kMagic.size()) != std::string_view(kMagic.data(), kMagic.size()))
    return Refuse(error, "not a bundle file (bad magic)"), std::nullopt;
  // The size check above keeps this at or beyond the header's end, so the later `trailer -
  // kHeaderSize` cannot wrap.
  const std::size_t trailer = bytes.size() - kTrailerSize;
  if (bytes.substr(trailer + 12, 4) != std::string_view(kEndMagic.data(), kEndMagic.size()) ||
      GetLE(bytes, trailer, 8) != bytes.size())
    return Refuse(error, "bundle file truncated or extended"), std::nullopt;
  static_assert(kTrailerSize - 8 == kBundleUnchecksummedTail);
  if (static_cast<std::uint32_t>(GetLE(bytes, trailer + 8, 4)) != checksum)
    return Refuse(error, "bundle file corrupted (checksum mismatch)"), std::nullopt;

  const auto version = static_cast<std::uint32_t>(GetLE(bytes, 8, 4));
  if (version != kBundleFormatVersion)
    return Refuse(error, "unsupported bundle format version " + std::to_string(version)), std::nullopt;
  const auto kind = static_cast<std::uint32_t>(GetLE(bytes, 12, 4));
  if (kind > static_cast<std::uint32_t>(BundleKind::Scenes))
    return Refuse(error, "unknown bundle kind " + std::to_string(kind)), std::nullopt;
  const auto count = static_cast<std::uint32_t>(GetLE(bytes, 16, 4));
  const auto indexSize = static_cast<std::size_t>(GetLE(bytes, 20, 4));
  // Together with the payload slice below, this splits everything between header and trailer: in a
  // 140-byte file with a 60-byte index, the payload area is 140 - 16 - 24 - 60 = 40 bytes.
  if (indexSize > trailer - kHeaderSize) return Refuse(error, "index outside the file"), std::nullopt;

  const std::string_view index = bytes.substr(kHeaderSize, indexSize);
  const std::string_view payloadArea = bytes.substr(kHeaderSize + indexSize, trailer - kHeaderSize - indexSize);
  std::vector<Record> records;
  if (!ReadIndex(index, count, payloadArea, records, error)) return std::nullopt;

  BundleContentView content;
  content.kind = static_cast<BundleKind>(kind);
  for (const auto& r : records) {
    if (r.parent == kTopLevel) {
      content.entries.push_back(BundleEntryView{r.name, r.type, r.payload, {}});
      continue;
    }
    if (content.kind == BundleKind::Scenes) return Refuse(error, "sub-asset in a scene bundle"), std::nullopt;
    // Records arrive in file order and ReadIndex has tied each sub-asset to the nearest main
    // record before it, so the last entry is its owner.
    content.entries.back().subAssets.push_back({r.name, r.type, r.payload});
  }
  return content;
}

}  // namespace engine
