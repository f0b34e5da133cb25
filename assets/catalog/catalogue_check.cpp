/*
 * Decides whether a catalogue's names and hashes may be joined into file paths and addresses.
 * Check() walks the records in file order and returns the reason for the first one refused, or
 * nothing; IsSafeName() and IsSafeHash() judge single texts. Names and hashes quoted in a reason
 * pass through Quote(), so a control byte from the file cannot break up the message.
 */
#include "assets/catalog/catalogue_check.h"

#include <span>

#include "assets/catalog/catalog_records.h"
#include "assets/util.h"

namespace Ostrel::Asset {
namespace {

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // A carriage return comes out as the four characters \x0d.
      out += "\\x" + Util::GetHash(std::span<const uint8_t>(&byte, 1));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

bool CatalogueCheck::IsSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Unsigned, because where char is signed the bytes from 0x80 up, as in "Ω", would be negative
    // and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool CatalogueCheck::IsSafeHash(std::string_view hash) {
  constexpr size_t kDigits = 32;
  if (hash.size() != kDigits) return false;
  for (const char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::string> CatalogueCheck::Check(const VersionData& version) {
  if (!IsSafeHash(version.Hash)) return "version record has an unsafe Hash " + Quote(version.Hash);
  return std::nullopt;
}

std::optional<std::string> CatalogueCheck::Check(const VersionPackageData& packages) {
  for (const auto& package : packages.Packages) {
    // An entry written as JSON null is held as nullptr and has nothing to judge.
    if (!package) continue;
    for (const auto& bundle : package->Bundles) {
      if (!bundle) continue;
      if (!IsSafeName(bundle->Name)) {
        return "bundle " + Quote(bundle->Name) + " of package " + Quote(package->Name) + " has an unsafe Name";
      }
      if (!IsSafeHash(bundle->Hash)) {
        return "bundle " + Quote(bundle->Name) + " of package " + Quote(package->Name) + " has an unsafe Hash " +
               Quote(bundle->Hash);
      }
      // Too long to quote: the record is named by its place in the package. The name is
      // formed here without being kept: a bundle keeps its stored name once it is used.
      if (const size_t stored = Util::NameAddHash(bundle->Name, bundle->Hash).size(); stored > MaxFileNameBytes) {
        // `bundle` refers to the list's own element, so the subtraction gives its index from 0,
        // with null entries counted.
        return "bundle " + std::to_string(&bundle - package->Bundles.data()) + " of package " + Quote(package->Name) +
               " has a stored file name of " + std::to_string(stored) + " bytes (at most " +
               std::to_string(MaxFileNameBytes) + ")";
      }
    }
  }
  return std::nullopt;
}

}  // namespace Ostrel::Asset
