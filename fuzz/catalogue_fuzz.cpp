// Catalogue files: the version file and the packages file as the catalogue reader takes
// them, then the catalogue check. A record that is read writes back to a text that reads
// again to the same text; a record that passes the check has a digest for every file and
// names only files inside one folder, none longer than a file name may be. The reader's
// grammar is simdjson's: each refuses the texts the other refuses.

#include <simdjson.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "assets/catalog/catalog_json.h"
#include "assets/catalog/catalog_records.h"
#include "assets/catalog/catalogue_check.h"
#include "assets/catalog/json_pull.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace Ostrel::Asset;

template <class T>
std::shared_ptr<T> Read(std::string_view text) {
  try {
    return detail::ParseCatalogueText<T>(text, "catalogue");
  } catch (const std::runtime_error&) {
    return nullptr;  // a malformed file is refused with a reason: that is the contract
  }
}

template <class T>
void CheckRoundTrip(const T& record) {
  const std::string text = detail::CatalogueJsonText(record);
  const auto again = Read<T>(text);
  fuzz::Check(again && detail::CatalogueJsonText(*again) == text, "a catalogue record reads back as written");
}

void CheckDigest(const std::string& hash) {
  fuzz::Check(hash.size() == 32 && hash.find_first_not_of("0123456789abcdef") == std::string::npos,
              "a checked catalogue gives every file a digest to verify");
}

void CheckStoredName(const std::string& name) {
  fuzz::Check(!name.empty() && name.size() <= CatalogueCheck::MaxFileNameBytes && name != "." && name != ".." &&
                  name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
              "a checked catalogue names one file inside its folder");
}

void CheckGrammar(std::string_view text) {
  // The reader passes one leading byte order mark, which simdjson would refuse.
  std::string_view body = text;
  if (body.size() >= 3 && std::memcmp(body.data(), "\xEF\xBB\xBF", 3) == 0) body.remove_prefix(3);
  if (body.empty()) return;  // no text: the reader gives no record, simdjson an error
  bool refused = false;
  try {
    detail::JsonPull json(text, "catalogue");
    json.Begin();
    json.Skip();
    json.Finish();
  } catch (const std::runtime_error&) {
    refused = true;
  }
  simdjson::dom::parser parser;
  const bool accepted = parser.parse(simdjson::padded_string(body)).error() == simdjson::SUCCESS;
  fuzz::Check(refused != accepted, "the catalogue reader refuses the texts simdjson refuses, and only those");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietLog();
  const std::string_view text = fuzz::Text(data, size);
  CheckGrammar(text);
  if (const auto version = Read<VersionData>(text)) {
    CheckRoundTrip(*version);
    if (!CatalogueCheck::Check(*version)) {
      CheckDigest(version->Hash);
      CheckStoredName(version->NameHash());
    }
  }
  if (const auto packages = Read<VersionPackageData>(text)) {
    CheckRoundTrip(*packages);
    if (!CatalogueCheck::Check(*packages)) {
      for (const auto& package : packages->Packages) {
        if (!package) continue;
        for (const auto& bundle : package->Bundles)
          if (bundle) {
            CheckDigest(bundle->Hash);
            CheckStoredName(bundle->NameHash());
          }
      }
    }
  }
  return 0;
}
