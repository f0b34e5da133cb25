/*
 * Tests the catalogue check by itself, through Addressable::Load() and through real downloads. The
 * load tests start from a catalogue that loads, write another over it and load again: a refused
 * file must throw, log the same line once and leave the earlier version record in place, while an
 * odd but acceptable one must replace it. The download test then shows that odd names which pass
 * the check also reach the content server under their stored names.
 */
#include "assets/catalog/catalogue_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/catalog/addressable.h"
#include "assets/catalog/catalog_records.h"
#include "assets/const.h"
#include "assets/download/download_file_task.h"
#include "assets/task_runner.h"
#include "assets/util.h"
#include "engine/web_request.h"
#include "testing/content_server.h"
#include "testing/engine_harness.h"
#include "tools/catalog_builder.h"

namespace Ostrel::Asset {
namespace {

namespace fs = std::filesystem;

TEST(CatalogueCheckTest, NamesAndHashes) {
  for (const std::string& name : std::vector<std::string>{"ui.bundle", "UI.AB", "v1.2.bundle", "a b.bundle", "#1.bundle",
                                                          "Ω.bundle", ".hidden", "a..b.bundle", "x.ab..", "...", "..a"}) {
    EXPECT_TRUE(CatalogueCheck::IsSafeName(name)) << name;
  }
  // The NUL entry is built with its length, 7, because a std::string made from the bare literal
  // would end at the NUL and test only "nul".
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../x.ab", "/abs.ab", "a/b.ab", "a\\b.ab",
                                                          "\\\\host\\x.ab", "a/../b.ab", "..\\x.ab", "tab\t.ab", "line\n.ab",
                                                          "del\x7F.ab", std::string("nul\0.ab", 7)}) {
    EXPECT_FALSE(CatalogueCheck::IsSafeName(name)) << name;
  }
  EXPECT_TRUE(CatalogueCheck::IsSafeHash("0123456789abcdef0123456789abcdef"));
  // The NUL entry is 32 bytes long, so it is refused for its character and not its length. Its
  // literal is in two parts because "\0" followed directly by "123" would be read as the octal
  // escape \012 and a "3".
  for (const std::string& hash : std::vector<std::string>{
           "", "abc", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdeF",
           "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcdeg",
           "0123456789abcdef/123456789abcdef", "0123456789abcdef0123456789abcd..", "ab?x=1", "é",
           std::string("0123456789abcdef\0" "123456789abcdef", 32)}) {
    EXPECT_FALSE(CatalogueCheck::IsSafeHash(hash)) << hash;
  }
}

// Gives each test a loaded catalogue to fall back on and a way to write another in its place.
class RefusedCatalogueTest : public testing_support::EngineTest {
 protected:
  // A safe catalogue loaded first, so that a refused one can be seen to leave it in place.
  void SetUp() override {
    // The base class goes first: the catalogue below is written and loaded in the environment it
    // sets up.
    EngineTest::SetUp();
    WriteCatalogue("ui.bundle", "0123456789abcdef0123456789abcdef");
    Addressable::Load();
    ASSERT_NE(Addressable::GetAssetInfo("icon"), nullptr);
    // Kept as a pointer, so that the tests can tell by identity whether a later Load() replaced
    // the record; equal contents would not show that.
    loaded = Addressable::GetVersionData();
  }

  // Writes a catalogue of one package, "base", with one bundle and one asset. The asset's address
  // stays "icon" whatever the bundle is called, so tests reach the bundle through it. The hash is
  // taken as given, which lets a test write a malformed one.
  tools::WrittenCatalog WriteCatalogue(const std::string& bundleName, const std::string& bundleHash) {
    tools::PackageDescription package;
    package.name = "base";
    tools::BundleDescription bundle;
    bundle.name = bundleName;
    bundle.hash = bundleHash;
    bundle.size = 10;
    package.bundles = {bundle};
    package.assets = {{"Assets/UI", "Icon.png", bundleName, "icon", std::nullopt, std::nullopt}};
    return tools::WriteCatalog({"1.0.0", 0, {package}}, Const::SavePath());
  }

  std::shared_ptr<VersionData> loaded;
};

TEST_F(RefusedCatalogueTest, UnsafeBundleNamesAndHashesRefuseTheFile) {
  struct Case {
    std::string name;
    std::string hash;
    std::string reason;
  };
  // Well-formed, so that a row with a bad name can be refused for the name alone.
  const std::string good = "0123456789abcdef0123456789abcdef";
  // Each reason is the full text expected from the check. The rows with a NUL or a carriage return
  // expect the escaped form, as in "ui\x00.bundle", and the two overlong names are reported by
  // index instead of being quoted.
  const std::vector<Case> cases = {
      {"", good, "bundle \"\" of package \"base\" has an unsafe Name"},
      {".", good, "bundle \".\" of package \"base\" has an unsafe Name"},
      {"..", good, "bundle \"..\" of package \"base\" has an unsafe Name"},
      {"../../lib/evil.so", good, "bundle \"../../lib/evil.so\" of package \"base\" has an unsafe Name"},
      {"/etc/evil.ab", good, "bundle \"/etc/evil.ab\" of package \"base\" has an unsafe Name"},
      {"sub/ui.bundle", good, "bundle \"sub/ui.bundle\" of package \"base\" has an unsafe Name"},
      {"..\\ui.bundle", good, "bundle \"..\\ui.bundle\" of package \"base\" has an unsafe Name"},
      {std::string("ui\0.bundle", 10), good, "bundle \"ui\\x00.bundle\" of package \"base\" has an unsafe Name"},
      {"ui\r.bundle", good, "bundle \"ui\\x0d.bundle\" of package \"base\" has an unsafe Name"},
      {"ui.bundle", "../../x", "bundle \"ui.bundle\" of package \"base\" has an unsafe Hash \"../../x\""},
      {"ui.bundle", "ab?c", "bundle \"ui.bundle\" of package \"base\" has an unsafe Hash \"ab?c\""},
      {"ui.bundle", "", "bundle \"ui.bundle\" of package \"base\" has an unsafe Hash \"\""},
      {"ui.bundle", "0123456789ABCDEF0123456789ABCDEF",
       "bundle \"ui.bundle\" of package \"base\" has an unsafe Hash \"0123456789ABCDEF0123456789ABCDEF\""},
      {"ui.bundle", good.substr(1), "bundle \"ui.bundle\" of package \"base\" has an unsafe Hash \"" + good.substr(1) + "\""},
      {"ui.bundle", good + "0", "bundle \"ui.bundle\" of package \"base\" has an unsafe Hash \"" + good + "0\""},
      // The stored name is the stem, "_", the hash and the extension: 216 + 1 + 32 + 7 bytes.
      {std::string(216, 'x') + ".bundle", good,
       "bundle 0 of package \"base\" has a stored file name of 256 bytes (at most 255)"},
      {std::string(5000, 'x') + ".bundle", good,
       "bundle 0 of package \"base\" has a stored file name of 5040 bytes (at most 255)"},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so that the comparison below sees the lines of this load only.
    Log().Clear();
    const auto built = WriteCatalogue(c.name, c.hash);
    // The refusal names the packages file, whose name carries the hash of the catalogue just
    // written, so the line differs from row to row.
    const std::string line = "refused catalogue file " + built.version->NameHash() + ": " + c.reason;
    try {
      Addressable::Load();
      // Records the failure and goes on, so one row that loads does not hide the results of the
      // rest.
      ADD_FAILURE() << "loaded " << c.name << " / " << c.hash;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), line);
    }
    // The whole list is compared: the refusal must be logged exactly once, in the words of the
    // exception.
    EXPECT_EQ(Log().Texts(engine::LogLevel::Error), std::vector<std::string>{line});
    EXPECT_EQ(Addressable::GetVersionData(), loaded) << c.name;  // the earlier catalogue stays
  }
  // Where "../../lib/evil.so" would lead from the save path; the refused load must not have
  // created the folder.
  EXPECT_FALSE(fs::exists(fs::path(Const::SavePath()) / "../../lib"));
}

// The version's hash becomes part of the packages file's name, so "../../evil" would give
// "packages_../../evil.json". The refusal has to name version.json itself.
TEST_F(RefusedCatalogueTest, UnsafeVersionHashRefusesTheVersionFile) {
  for (const std::string& hash : std::vector<std::string>{"../../evil", "abc/def", "a\\b", "abc?x", "",
                                                          "0123456789ABCDEF0123456789ABCDEF"}) {
    Log().Clear();
    VersionData version;
    version.Hash = hash;
    // Replaces only the version file; the packages file from SetUp() stays where it is.
    Util::WriteJson(version, Const::GetCachePath("version.json"));
    const std::string line = "refused catalogue file version.json: version record has an unsafe Hash \"" + hash + "\"";
    try {
      Addressable::Load();
      ADD_FAILURE() << hash;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), line);
    }
    EXPECT_EQ(Log().Texts(engine::LogLevel::Error), std::vector<std::string>{line});
    EXPECT_EQ(Addressable::GetVersionData(), loaded);
  }
}

TEST_F(RefusedCatalogueTest, SafeCatalogueWithOddButHarmlessNamesLoads) {
  const std::string hash = "fedcba9876543210fedcba9876543210";
  // 215 + 1 + 32 + 7 bytes for the stem, "_", the hash and the extension: one byte less than the
  // shortest overlong name refused above.
  const std::string longest = std::string(215, 'x') + ".bundle";  // a stored name of exactly 255 bytes
  // `longest` must stay last, because the size check after the loop reads the catalogue loaded in
  // the final round.
  for (const std::string& name : std::vector<std::string>{"UPPER.Bundle", "a..b.bundle", "a b.bundle", "#1.bundle", longest}) {
    WriteCatalogue(name, hash);
    Addressable::Load();
    // A new record shows that the load really replaced the catalogue from SetUp(), which the name
    // check alone would not prove for the version data.
    EXPECT_NE(Addressable::GetVersionData(), loaded) << name;
    EXPECT_EQ(Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon"))->Bundle->Name, name);
    // The log is not cleared between rounds, so an error from an earlier name would show here too.
    EXPECT_TRUE(Log().Texts(engine::LogLevel::Error).empty()) << name;
  }
  EXPECT_EQ(Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon"))->Bundle->NameHash().size(), 255u);
}

// Built on the plain engine fixture, since the bundles are made by hand and no catalogue is
// loaded.
class OddNameDownloadTest : public testing_support::EngineTest {};

// A name that passes the check also downloads: its remote address escapes the characters
// that mean something in an address ("#" a fragment, "?" a query, "%" an escape).
TEST_F(OddNameDownloadTest, ValidNamesWithSpacesHashesAndDotsDownload) {
  const std::string bytes = "bundle bytes";
  // The digest of the very bytes served, so that the hash given to the task matches the file it
  // fetches.
  const std::string hash = Util::ComputeHash(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  testing_support::TempDir served;
  testing_support::ContentServer server(served.Str());
  // Set before the first RemoteDataFilePath() call, because a bundle keeps the address it forms
  // then.
  Const::RemoteUrl() = server.BaseUrl();
  // The space becomes %20, "#" %23 and "?" %3F, while "=" and the dots stay. "a%41" is sent as
  // "a%2541"; unescaped, it would be read as "aA" and ask for another file.
  for (const char* name : {"a b.bundle", "a#1.bundle", "a..b.bundle", "a?x=1.bundle", "a%41.bundle", "Ω.bundle"}) {
    BundleData bundle;
    bundle.Name = name;
    bundle.Hash = hash;
    // Stored under the plain name, not the escaped one: the request finds it only if the address
    // decodes back to exactly this name.
    served.Write(bundle.NameHash(), bytes);
    auto task = std::make_shared<DownloadFileTask>(bundle.RemoteDataFilePath(), bundle.CachedDataFilePath(), hash);
    task->Run();
    // The bound turns a download that never ends into a failed status check below instead of a
    // test that hangs.
    for (int frame = 0; frame < 2000 && !task->IsDone(); ++frame) {
      engine::WebRequest::WaitForActivity(2);
      RunFrames(1, 0.0005f);
      TaskRunner::Update();
    }
    EXPECT_EQ(task->Status(), TaskStatus::Success) << name << ": " << task->ErrorMsg().value_or("");
    // Counted under the unescaped name: one request, for the right file, with no repeat.
    EXPECT_EQ(server.Count("GET", bundle.NameHash()), 1) << name;
  }
  BundleData plain;
  plain.Name = "ui.bundle";
  plain.Hash = hash;
  EXPECT_EQ(plain.RemoteDataFilePath(), server.BaseUrl() + "Bundles/ui_" + hash + ".bundle");  // nothing to escape
}

}  // namespace
}  // namespace Ostrel::Asset
