#include "assets/catalog/catalogue_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/util.h"
#include "testing/engine_harness.h"
#include "tools/catalog_builder.h"

namespace Ostrel::Asset {
namespace {

namespace fs = std::filesystem;

TEST(CatalogueCheckTest, NamesAndHashes) {
  for (const std::string& name : std::vector<std::string>{"ui.bundle", "UI.AB", "v1.2.bundle", "a b.bundle", "Ω.bundle", ".hidden"}) {
    EXPECT_TRUE(CatalogueCheck::IsSafeName(name)) << name;
  }
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../x.ab", "/abs.ab", "a/b.ab", "a\\b.ab", "\\\\host\\x.ab",
                                 "a..b.ab", "x.ab..", "tab\t.ab", "line\n.ab", "del\x7F.ab", std::string("nul\0.ab", 7)}) {
    EXPECT_FALSE(CatalogueCheck::IsSafeName(name)) << name;
  }
  for (const std::string& hash : std::vector<std::string>{"0123456789abcdef0123456789abcdef", "ABCDEF", "abc", ""}) {
    EXPECT_TRUE(CatalogueCheck::IsSafeHash(hash)) << hash;
  }
  for (const std::string& hash : std::vector<std::string>{"ab/cd", "ab.cd", "..", "ab cd", "ab%2f", "ab?x=1", "ab#x", "ab\\cd", "é",
                                 std::string("ab\0cd", 5)}) {
    EXPECT_FALSE(CatalogueCheck::IsSafeHash(hash)) << hash;
  }
}

class RefusedCatalogueTest : public testing_support::EngineTest {
 protected:
  // A safe catalogue loaded first, so that a refused one can be seen to leave it in place.
  void SetUp() override {
    EngineTest::SetUp();
    WriteCatalogue("ui.bundle", "0123456789abcdef0123456789abcdef");
    Addressable::Load();
    ASSERT_NE(Addressable::GetAssetInfo("icon"), nullptr);
    loaded = Addressable::GetVersionData();
  }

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
  const std::string good = "0123456789abcdef0123456789abcdef";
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
  };
  for (const auto& c : cases) {
    Log().Clear();
    const auto built = WriteCatalogue(c.name, c.hash);
    const std::string line = "refused catalogue file " + built.version->NameHash() + ": " + c.reason;
    try {
      Addressable::Load();
      ADD_FAILURE() << "loaded " << c.name << " / " << c.hash;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), line);
    }
    EXPECT_EQ(Log().Texts(engine::LogLevel::Error), std::vector<std::string>{line});
    EXPECT_EQ(Addressable::GetVersionData(), loaded) << c.name;  // the earlier catalogue stays
  }
  EXPECT_FALSE(fs::exists(fs::path(Const::SavePath()) / "../../lib"));
}

TEST_F(RefusedCatalogueTest, UnsafeVersionHashRefusesTheVersionFile) {
  for (const std::string& hash : std::vector<std::string>{"../../evil", "abc/def", "a\\b", "abc?x"}) {
    Log().Clear();
    VersionData version;
    version.Hash = hash;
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

TEST_F(RefusedCatalogueTest, SafeCatalogueWithOddButHarmlessValuesLoads) {
  WriteCatalogue("UPPER.Bundle", "ABCDEF");
  Addressable::Load();
  EXPECT_NE(Addressable::GetVersionData(), loaded);
  EXPECT_EQ(Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon"))->Bundle->NameHash(), "UPPER_ABCDEF.Bundle");
  EXPECT_TRUE(Log().Texts(engine::LogLevel::Error).empty());
}

}  // namespace
}  // namespace Ostrel::Asset
