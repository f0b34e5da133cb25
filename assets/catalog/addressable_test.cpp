/*
 * Tests the catalogue lookups from files on disk to answers. Most tests describe packages in
 * memory, let the catalogue builder write them to a build folder, copy the catalogue files into
 * the cache and then call Addressable::Load. Bundle files stay in the build folder until a test
 * places them in the cache or the shipped content, which decides the load mode. A fake Android
 * bridge answers whether a shipped file exists and records the calls, so tests can count them.
 * Comparing two descriptions compares pointers, which shows whether the same object was handed
 * out.
 */
#include "assets/catalog/addressable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/catalog/streaming_assets_util.h"
#include "assets/const.h"
#include "assets/util.h"
#include "engine/file_util.h"
#include "engine/type.h"
#include "platform/android/fake_android_bridge.h"
#include "testing/engine_harness.h"
#include "tools/catalog_builder.h"

namespace GameUiTypes {
// Two distinct types share the simple name Icon; their declared names differ just in the
// namespace. Request keys carry the simple name, so both types lead to one description.
struct Icon {};
}  // namespace GameUiTypes
namespace GameItemTypes {
struct Icon {};
}  // namespace GameItemTypes
ENGINE_DECLARE_TYPE(GameUiTypes::Icon, "Game.UI.Icon", void);
ENGINE_DECLARE_TYPE(GameItemTypes::Icon, "Game.Items.Icon", void);

namespace Ostrel::Asset {
namespace {

namespace fs = std::filesystem;
using platform::android::FakeAndroidBridge;
using platform::android::JavaCallKind;
using platform::android::JavaValue;
using platform::android::RecordedCall;

// The content is built from the name before the name is moved away. It makes each bundle's length
// predictable: "bytes of ui.bundle" is 18 bytes, the figure the cached file must match to count as
// complete.
tools::BundleDescription Bundle(std::string name, std::vector<std::string> deps = {}) {
  tools::BundleDescription bundle;
  bundle.bytes = "bytes of " + name;
  bundle.name = std::move(name);
  bundle.deps = std::move(deps);
  return bundle;
}

// A missing address means that the asset has no alias of its own beyond its path. The last two
// fields stay unset here; BadIndicesAreSkipped sets raw indices to get values the builder would
// not choose.
tools::AssetDescription Asset(std::string dir, std::string name, std::string bundle,
                              std::optional<std::string> address = std::nullopt) {
  return {std::move(dir), std::move(name), std::move(bundle), std::move(address), std::nullopt, std::nullopt};
}

// Two packages, the later one replacing a bundle, a path and an alias of the earlier one.
tools::CatalogDescription TwoPackages() {
  // The bundle chain is b1 to b2 to b3, while b1all lists b2 and b3 directly, so that one level of
  // dependencies can be told from a full walk.
  tools::PackageDescription base;
  base.name = "base";
  base.def = 1;
  base.bundles = {Bundle("ui.bundle", {"common.bundle"}), Bundle("common.bundle"), Bundle("b1.bundle", {"b2.bundle"}),
                  Bundle("b2.bundle", {"b3.bundle"}), Bundle("b3.bundle"),
                  Bundle("b1all.bundle", {"b2.bundle", "b3.bundle"})};
  base.assets = {Asset("Assets/UI", "Icon.png", "ui.bundle", "icon"),
                 Asset("Assets/A", "p", "common.bundle"),
                 Asset("Assets/Common", "Shared.mat", "common.bundle"),
                 Asset("Assets/Shared", "Logo.png", "common.bundle"),
                 Asset("Assets/Chain", "one.prefab", "b1.bundle"),
                 Asset("Assets/Chain", "all.prefab", "b1all.bundle"),
                 Asset("Assets/UI", "Empty.png", "ui.bundle", "")};

  tools::PackageDescription extra;
  extra.name = "extra";
  extra.def = 0;
  // Same name as in the base package but other content: 33 bytes instead of the 22 of "bytes of
  // common.bundle". Size and hash therefore show which of the two records a lookup used.
  auto common = Bundle("common.bundle");
  common.bytes = "the extra package's common bundle";
  extra.bundles = {Bundle("extra.bundle"), common};
  extra.assets = {Asset("Assets/A", "p.png", "extra.bundle"), Asset("Assets/Shared", "Logo.png", "extra.bundle")};
  return {"1.0.0", 1700000000, {base, extra}};
}

// Each test starts without a catalogue and with a fresh fake bridge. The helpers move files
// between the build folder, the cache and the streaming folder; the order of placing files and
// asking for descriptions matters, because a description keeps the mode found at its creation.
class CatalogTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fake = platform::android::InstallFakeBridge();
    // The handler looks into the streaming folder at the time of each call, so files placed there
    // after SetUp are seen. The first argument is the stored file name relative to that folder.
    fake->On("CheckAssetExist", [this](const RecordedCall& call) -> JavaValue {
      return fs::is_regular_file(fs::path(StreamingPath()) / std::get<std::string>(call.args.at(0)));
    });
  }

  // Writes the catalogue files into the cache and keeps the bundle files aside in a build
  // folder; tests place them where they want them.
  tools::WrittenCatalog WriteToCache(const tools::CatalogDescription& description) {
    // The version file has a fixed name, while the packages file is stored under a name formed
    // from its hash. Overwriting lets a test write one catalogue after another, as the loop over
    // package orders does.
    const auto built = tools::WriteCatalog(description, Dir() / "build");
    fs::create_directories(Const::SavePath());
    fs::copy_file(built.versionPath, Const::GetCachePath("version.json"), fs::copy_options::overwrite_existing);
    fs::copy_file(built.packagesPath, Const::GetCachePath(built.version->NameHash()),
                  fs::copy_options::overwrite_existing);
    return built;
  }

  // Finds the file name under which the builder stored a bundle. The first package that has the
  // name wins, so for a bundle that a later package replaces this gives the earlier file; the
  // tests ask for names that occur once.
  static std::string StoredName(const tools::WrittenCatalog& built, const std::string& bundle) {
    for (const auto& package : built.packages->Packages) {
      for (const auto& b : package->Bundles) {
        if (b->Name == bundle) return Util::NameAddHash(b->Name, b->Hash);
      }
    }
    // ADD_FAILURE marks the test as failed without leaving the function, which returns a value and
    // so cannot use FAIL.
    ADD_FAILURE() << "no bundle " << bundle;
    return "";
  }

  // Copies the whole file, so its length equals the catalogued size and the bundle counts as
  // cached. Tests of partial downloads shorten the copy afterwards.
  void PlaceInCache(const std::string& stored) {
    fs::copy_file(Dir() / ("build/" + stored), Const::GetCachePath(stored), fs::copy_options::overwrite_existing);
  }
  void PlaceShipped(const std::string& stored) {
    fs::copy_file(Dir() / ("build/" + stored), Const::GetStreamingPath(stored), fs::copy_options::overwrite_existing);
  }

  // Counts the existence questions that reached the fake activity. A bundle with a complete cached
  // file adds none, since the cache is checked first.
  size_t ActivityQuestions() const { return fake->CallsOf("CheckAssetExist").size(); }

  static std::vector<std::string> Names(const std::vector<BundleInfoPtr>& infos) {
    std::vector<std::string> names;
    for (const auto& info : infos) names.push_back(info->Bundle->Name);
    return names;
  }

  std::shared_ptr<FakeAndroidBridge> fake;
};

TEST_F(CatalogTest, PathAndAliasesGiveOneDescriptionPerKey) {
  WriteToCache(TwoPackages());
  Addressable::Load();

  const auto byPath = Addressable::GetAssetInfo("Assets/UI/Icon.png");
  ASSERT_NE(byPath, nullptr);
  EXPECT_EQ(byPath->Path(), "Assets/UI/Icon.png");
  EXPECT_EQ(byPath->GUID(), "Assets/UI/Icon.png[null]");
  // The path without its extension is an alias of the same record, so all three texts end in one
  // key and one object.
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/Icon"), byPath);
  EXPECT_EQ(Addressable::GetAssetInfo("icon"), byPath);

  const auto* uiIcon = &engine::TypeOf<GameUiTypes::Icon>();
  // The type name is part of the key: the same record asked for with a type gets a second
  // description, with "[Icon]" in its key instead of "[null]".
  const auto typed = Addressable::GetAssetInfo("icon", uiIcon);
  ASSERT_NE(typed, nullptr);
  EXPECT_NE(typed, byPath);
  EXPECT_EQ(typed->GUID(), "Assets/UI/Icon.png[Icon]");
  // Same simple name, other namespace: the description of the first request, with its type.
  const auto other = Addressable::GetAssetInfo("Assets/UI/Icon.png", &engine::TypeOf<GameItemTypes::Icon>());
  EXPECT_EQ(other, typed);
  EXPECT_EQ(other->AssetType(), uiIcon);

  // An empty Address is an alias too.
  EXPECT_EQ(Addressable::GetAssetInfo("")->Path(), "Assets/UI/Empty.png");
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/Nothing.png"), nullptr);
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/Nothing.png"), nullptr);
  EXPECT_FALSE(byPath->HasTag({"ui"}));  // assets carry no tags
}

TEST_F(CatalogTest, LaterPackageReplacesBundlesPathsAndAliasesInPlace) {
  const auto built = WriteToCache(TwoPackages());
  Addressable::Load();

  // First-entry order, the replaced bundle keeping its place.
  EXPECT_EQ(Names(Addressable::GetAllBundleInfo()),
            (std::vector<std::string>{"ui.bundle", "common.bundle", "b1.bundle", "b2.bundle", "b3.bundle",
                                      "b1all.bundle", "extra.bundle"}));
  // An asset of the first package names the bundle that the second package replaced.
  const auto common = Addressable::GetBundleInfo(Addressable::GetAssetInfo("Assets/Common/Shared.mat"));
  EXPECT_EQ(common->Bundle->PackageName, "extra");
  // Index 1 in both lists: extra is the second package, and common.bundle the second bundle in it.
  EXPECT_EQ(common->Bundle->Hash, built.packages->Packages[1]->Bundles[1]->Hash);
  EXPECT_EQ(common->Bundle->Size, static_cast<int32_t>(std::string("the extra package's common bundle").size()));

  // "Assets/A/p" is both a path of the first package and an alias of the second's p.png.
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/A/p")->Path(), "Assets/A/p.png");
  const auto logo = Addressable::GetAssetInfo("Assets/Shared/Logo.png");
  EXPECT_EQ(logo->Record()->BundleName, "extra.bundle");
  EXPECT_EQ(Addressable::GetBundleInfo(logo)->Bundle->PackageName, "extra");

  ASSERT_NE(Addressable::GetPackageData("base"), nullptr);
  EXPECT_EQ(Addressable::GetPackageData("extra")->Def, 0);
  EXPECT_EQ(Addressable::GetPackageData("none"), nullptr);
  EXPECT_EQ(Addressable::GetVersionData()->Hash, built.version->Hash);
}

// The reader writes an asset's path behind its folder when it has read the folders first;
// a file that lists the assets before the folders gives the same records and lookups.
TEST_F(CatalogTest, RecordsAndLookupsWhateverTheOrderOfAPackagesMembers) {
  // The JSON is written by hand because the test is about the order of members inside a package.
  // The hash is just 32 letters, as no bundle file is opened here.
  const std::string bundle = R"({"Name":"ui.bundle","Hash":")" + std::string(32, 'a') + R"(","Size":1,"Tags":[],"Deps":[]})";
  const std::string assets =
      R"("Assets":[{"Name":"Icon.png","Bundle":0,"Dir":0,"Address":"icon"},)"
      R"({"Name":"Logo.png","Bundle":0,"Dir":1,"Address":"Assets/Shared/Logo.png"},)"
      R"({"Name":"Stray.png","Bundle":0,"Dir":2,"Address":"stray"}])";
  const std::string dirs = R"("Dirs":["Assets/UI","Assets/Shared"])";
  for (const bool foldersFirst : {true, false}) {
    SCOPED_TRACE(foldersFirst ? "folders first" : "assets first");
    const std::string packages = R"({"Packages":[{"Name":"base","Def":1,)" + (foldersFirst ? dirs + "," + assets : assets + "," + dirs) +
                                 R"(,"Bundles":[)" + bundle + "]}]}";
    // The hash is part of the packages file's name and is repeated in version.json, which is how
    // the load gets from one file to the other. The two member orders give different texts, hence
    // different hashes and separate files; version.json is overwritten to point at the current
    // one.
    const std::string hash = Util::ComputeHash(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(packages.data()), packages.size()));
    fs::create_directories(Const::SavePath());
    ASSERT_TRUE(engine::WriteFileAtomic(Const::GetCachePath("packages_" + hash + ".json"), packages));
    ASSERT_TRUE(engine::WriteFileAtomic(Const::GetCachePath("version.json"),
                                        R"({"AppVer":"1","Hash":")" + hash + R"(","Size":1,"BuildTime":1})"));
    Addressable::Load();

    const auto icon = Addressable::GetAssetInfo("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/Icon"), icon);
    EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/Icon.png"), icon);
    EXPECT_EQ(icon->Record()->Path, "Assets/UI/Icon.png");
    EXPECT_EQ(icon->Record()->Name, "Icon.png");
    EXPECT_EQ(icon->Record()->BundleName, "ui.bundle");
    const auto logo = Addressable::GetAssetInfo("Assets/Shared/Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->Record()->Path, "Assets/Shared/Logo.png");
    EXPECT_EQ(logo->Record()->Address, "Assets/Shared/Logo.png");
    EXPECT_EQ(Addressable::GetAssetInfo("stray"), nullptr);  // its folder index is outside the list
    // The asset with the bad folder index stays in the package's list with an empty path; it is
    // left out of the lookups only.
    EXPECT_EQ(Addressable::GetPackageData("base")->Assets[2]->Path, "");
  }
}

// A later package's record of the same path takes the path; the aliases the earlier record
// entered, and the later one did not replace, name the later record too.
TEST_F(CatalogTest, AnAliasOfAReplacedPathNamesTheLaterRecord) {
  tools::PackageDescription base;
  base.name = "base";
  base.bundles = {Bundle("base.bundle")};
  base.assets = {Asset("Assets/Shared", "Logo.png", "base.bundle", "logo")};
  tools::PackageDescription extra;
  extra.name = "extra";
  extra.bundles = {Bundle("extra.bundle")};
  extra.assets = {Asset("Assets/Shared", "Logo.png", "extra.bundle", "brand")};
  WriteToCache({"1.0.0", 0, {base, extra}});
  Addressable::Load();

  const auto logo = Addressable::GetAssetInfo("Assets/Shared/Logo.png");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->Record()->BundleName, "extra.bundle");
  // "logo" was entered by the base package and "brand" by the later one. Both reach the record in
  // extra.bundle, because an alias follows the path it names rather than the record that entered
  // it.
  EXPECT_EQ(Addressable::GetAssetInfo("logo"), logo);
  EXPECT_EQ(Addressable::GetAssetInfo("brand"), logo);
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/Shared/Logo"), logo);
}

// A text that is both a path and an alias resolves as the alias, in whichever order the two
// were entered, and still after a later package replaced the path.
TEST_F(CatalogTest, ATextThatIsPathAndAliasResolvesAsTheAliasWhateverTheOrder) {
  // Wraps one asset in a package with a single bundle and fills in the bundle name that the two
  // assets below leave blank. Package "one" thus owns "one.bundle", which later tells which
  // package a path belongs to.
  auto package = [](std::string name, tools::AssetDescription asset) {
    tools::PackageDescription description;
    description.name = name;
    description.bundles = {Bundle(name + ".bundle")};
    asset.bundle = name + ".bundle";
    description.assets = {std::move(asset)};
    return description;
  };
  const auto path = Asset("Assets/B", "q.txt", "");
  // Its address is the full path of the other asset, so one text is a path for the first and an
  // alias for the second.
  const auto aliased = Asset("Assets/C", "x.png", "", "Assets/B/q.txt");
  const struct {
    std::vector<tools::PackageDescription> packages;
    std::string pathBundle;  // the bundle of the record that holds the path last
  } cases[] = {
      {{package("one", path), package("two", aliased)}, "one.bundle"},
      {{package("one", aliased), package("two", path)}, "two.bundle"},
      {{package("one", aliased), package("two", path), package("three", path)}, "three.bundle"},
      {{package("one", path), package("two", aliased), package("three", path)}, "three.bundle"},
  };
  // In the third case package one enters the alias, two the path, and three replaces the path: the
  // text still gives "Assets/C/x.png", while the path itself leads to "three.bundle".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pathBundle);
    WriteToCache({"1.0.0", 0, c.packages});
    Addressable::Load();
    const auto alias = Addressable::GetAssetInfo("Assets/B/q.txt");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->Path(), "Assets/C/x.png");
    // The path is still indexed: a description of it finds its own bundle.
    auto record = std::make_shared<AssetData>();
    record->Path = "Assets/B/q.txt";
    EXPECT_EQ(Addressable::GetBundleInfo(std::make_shared<AssetInfo>(record))->Bundle->Name, c.pathBundle);
  }
}

TEST_F(CatalogTest, DependenciesAreFollowedOneLevel) {
  WriteToCache(TwoPackages());
  Addressable::Load();
  // b2.bundle itself depends on b3.bundle, which is absent from the result: a dependency's own
  // dependencies are not added.
  EXPECT_EQ(Names(Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("Assets/Chain/one.prefab"))),
            (std::vector<std::string>{"b1.bundle", "b2.bundle"}));
  EXPECT_EQ(Names(Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("Assets/Chain/all.prefab"))),
            (std::vector<std::string>{"b1all.bundle", "b2.bundle", "b3.bundle"}));
  // The dependency's description is the bundle's one description.
  const auto ui = Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("icon"));
  ASSERT_EQ(ui.size(), 2u);
  // Index 1 is common.bundle in catalogue order. Equal pointers show that the dependency list and
  // the full list share the description cached by name.
  EXPECT_EQ(ui[1], Addressable::GetAllBundleInfo()[1]);
  EXPECT_TRUE(Addressable::GetAllDependBundleInfos(nullptr).empty());
}

// Covers each load mode and how often the activity is asked. Files are placed before the load, and
// the counts depend on the order of requests: first one bundle alone, then all of them.
TEST_F(CatalogTest, LoadModesFromCacheShippedAndRemote) {
  const auto built = WriteToCache(TwoPackages());
  const auto ui = StoredName(built, "ui.bundle");
  const auto b1 = StoredName(built, "b1.bundle");
  const auto b2 = StoredName(built, "b2.bundle");
  const auto b3 = StoredName(built, "b3.bundle");
  PlaceInCache(ui);
  PlaceShipped(ui);  // in both places: the cache wins and the activity is not asked
  PlaceShipped(b1);
  // A partial download in the cache: not cached; b2 shipped, b3 only on the server.
  PlaceShipped(b2);
  fs::copy_file(Dir() / ("build/" + b2), Const::GetCachePath(b2));
  // The full file has 18 bytes. Cut to 3 it no longer matches the catalogued size, so the mode
  // falls through to the shipped copy; b3 below is cut too but not shipped, and ends as remote.
  fs::resize_file(Const::GetCachePath(b2), 3);
  std::filesystem::copy_file(Dir() / ("build/" + b3), Const::GetCachePath(b3));
  fs::resize_file(Const::GetCachePath(b3), 2);
  Addressable::Load();

  const auto uiInfo = Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon"));
  EXPECT_EQ(uiInfo->LoadMode, BundleLoadMode::LoadFromCache);
  EXPECT_EQ(uiInfo->BundlePath(), Const::GetCachePath(ui));
  // So far ui.bundle alone has a description, and its complete cached file settled the mode
  // without a question.
  EXPECT_EQ(ActivityQuestions(), 0u);

  struct Case {
    std::string bundle;
    BundleLoadMode mode;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"b1.bundle", BundleLoadMode::LoadFromStreaming, Const::GetStreamingPath(b1)},
      {"b2.bundle", BundleLoadMode::LoadFromStreaming, Const::GetStreamingPath(b2)},
      {"b3.bundle", BundleLoadMode::LoadFromRemote, "http://127.0.0.1:8000/Bundles/" + b3},
  };
  for (const auto& c : cases) {
    // Asking for the full list in each turn is deliberate load on the cache: the first turn
    // creates the missing descriptions, the later ones must add no questions.
    const auto all = Addressable::GetAllBundleInfo();
    const auto found = std::find_if(all.begin(), all.end(), [&](auto& i) { return i->Bundle->Name == c.bundle; });
    ASSERT_NE(found, all.end());
    EXPECT_EQ((*found)->LoadMode, c.mode) << c.bundle;
    EXPECT_EQ((*found)->BundlePath(), c.path) << c.bundle;
  }
  // One question per bundle without a full cached file, asked once per description.
  EXPECT_EQ(ActivityQuestions(), 6u);
  EXPECT_EQ(fake->CallsOf("CheckAssetExist").at(0).argTypes,
            std::vector<platform::android::JavaType>{platform::android::JavaType::String});
  Addressable::GetAllBundleInfo();
  EXPECT_EQ(ActivityQuestions(), 6u);
  // The class and the activity were obtained once for the process.
  size_t handleCalls = 0;
  for (const auto& call : fake->Calls()) {
    // Each matching call adds one, so the expected 2 stands for one class lookup and one static
    // field read, however many questions followed.
    handleCalls += call.kind == JavaCallKind::FindClass || call.kind == JavaCallKind::GetStaticField;
  }
  EXPECT_EQ(handleCalls, 2u);
  // The two lists split what is not cached: ui.bundle is in neither, the two shipped bundles are
  // in the first, and the other four in the second.
  EXPECT_EQ(Names(Addressable::GetCanUnpackBundles()), (std::vector<std::string>{"b1.bundle", "b2.bundle"}));
  EXPECT_EQ(Names(Addressable::GetCanDownloadBundles()),
            (std::vector<std::string>{"common.bundle", "b3.bundle", "b1all.bundle", "extra.bundle"}));
}

TEST_F(CatalogTest, RefreshingLoadModes) {
  const auto built = WriteToCache(TwoPackages());
  Addressable::Load();
  const auto b1 = Addressable::GetBundleInfo(Addressable::GetAssetInfo("Assets/Chain/one.prefab"));
  const auto ui = Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon"));
  EXPECT_EQ(b1->LoadMode, BundleLoadMode::LoadFromRemote);
  EXPECT_EQ(ui->LoadMode, BundleLoadMode::LoadFromRemote);

  // Placing files changes no existing description. The checks that follow refresh one name first,
  // to show that the other description keeps its old mode, and then all of them.
  PlaceInCache(StoredName(built, "b1.bundle"));
  PlaceInCache(StoredName(built, "ui.bundle"));
  PlaceInCache(StoredName(built, "b3.bundle"));
  Addressable::UpdateBundleInfo("b1.bundle");
  EXPECT_EQ(b1->LoadMode, BundleLoadMode::LoadFromCache);
  EXPECT_EQ(ui->LoadMode, BundleLoadMode::LoadFromRemote);  // the mode holds until refreshed
  Addressable::UpdateBundleInfo("b3.bundle");                // no description yet: nothing to do
  Addressable::UpdateBundleInfo("");
  EXPECT_EQ(ui->LoadMode, BundleLoadMode::LoadFromCache);
  const auto all = Addressable::GetAllBundleInfo();
  // Index 4 is b3.bundle in catalogue order. Its description is created by this call, after the
  // file was placed, so it starts as cached without a refresh.
  EXPECT_EQ(all[4]->Bundle->Name, "b3.bundle");
  EXPECT_EQ(all[4]->LoadMode, BundleLoadMode::LoadFromCache);  // fresh mode on creation

  // A new load makes new descriptions.
  Addressable::Load();
  // The variable ui still holds the old object, so the new one cannot have been given the same
  // address and the comparison is meaningful.
  EXPECT_NE(Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon")), ui);
}

TEST_F(CatalogTest, MissingCatalogueFiles) {
  // Without a version file the load logs an error but does not throw. The implementation is
  // installed all the same: IsLoaded is true while every lookup comes back empty.
  Addressable::Load();
  EXPECT_EQ(Log().Texts(engine::LogLevel::Error), std::vector<std::string>{"version data is null"});
  EXPECT_TRUE(Addressable::IsLoaded());
  EXPECT_EQ(Addressable::GetVersionData(), nullptr);
  EXPECT_TRUE(Addressable::GetCanUnpackBundles().empty());
  EXPECT_TRUE(Addressable::GetCanDownloadBundles().empty());
  EXPECT_EQ(Addressable::GetAssetInfo("icon"), nullptr);

  Log().Clear();
  const auto built = WriteToCache(TwoPackages());
  // Now the version file exists and the packages file it names does not. That case logs nothing:
  // the version data can be read, and the bundle list is empty.
  fs::remove(Const::GetCachePath(built.version->NameHash()));
  Addressable::Load();
  EXPECT_TRUE(Log().Entries().empty());
  ASSERT_NE(Addressable::GetVersionData(), nullptr);
  EXPECT_EQ(Addressable::GetVersionData()->Hash, built.version->Hash);
  EXPECT_TRUE(Addressable::GetAllBundleInfo().empty());
}

TEST_F(CatalogTest, LookupsBeforeTheFirstLoadAnswerNothing) {
  EXPECT_FALSE(Addressable::IsLoaded());
  EXPECT_EQ(Addressable::GetVersionData(), nullptr);
  EXPECT_EQ(Addressable::GetPackageData("base"), nullptr);
  EXPECT_EQ(Addressable::GetAssetInfo("icon"), nullptr);
  EXPECT_TRUE(Addressable::GetAllBundleInfo().empty());
  EXPECT_TRUE(Addressable::GetCanDownloadBundles().empty());
  Addressable::UpdateBundleInfo("");
  // A real record without a catalogue gives null; a null record would throw even here.
  EXPECT_EQ(Addressable::GetBundleInfo(std::make_shared<BundleData>()), nullptr);

  // The same answers are needed one layer down, from an implementation that was created but not
  // loaded and so has no reader.
  AddressableRuntimeImpl unloaded;
  EXPECT_EQ(unloaded.GetAssetInfo("icon", nullptr), nullptr);
  EXPECT_EQ(unloaded.GetVersionData(), nullptr);
  EXPECT_TRUE(unloaded.GetAllBundleInfo().empty());
}

TEST_F(CatalogTest, FailedLoadRaisesAndKeepsThePreviousCatalogue) {
  const auto built = WriteToCache(TwoPackages());
  // A failed first load installs nothing.
  testing_support::TempDir keep;
  // The good version file is put aside before it is overwritten with cut-off JSON, so that the
  // second half of the test can restore it and load successfully.
  fs::copy_file(Const::GetCachePath("version.json"), keep / "version.json");
  Dir().Write("persistent/Bundles/version.json", "{\"Hash\": ");
  EXPECT_THROW(Addressable::Load(), std::runtime_error);
  EXPECT_FALSE(Addressable::IsLoaded());

  fs::copy_file(keep / "version.json", Const::GetCachePath("version.json"), fs::copy_options::overwrite_existing);
  Addressable::Load();
  const auto icon = Addressable::GetAssetInfo("icon");
  ASSERT_NE(icon, nullptr);

  // This time the version file is good and the packages file has a number where a name belongs, so
  // the failure comes at a later stage of the load. The pointer comparison below shows that the
  // same implementation still answers, not one loaded again.
  Dir().Write("persistent/Bundles/" + built.version->NameHash(), "{\"Packages\": [ {\"Name\": 5} ]}");
  EXPECT_THROW(Addressable::Load(), std::runtime_error);
  EXPECT_EQ(Addressable::GetAssetInfo("icon"), icon);
  EXPECT_EQ(Addressable::GetVersionData()->Hash, built.version->Hash);
}

TEST_F(CatalogTest, CreateHandlerChoosesTheImplementation) {
  class Counting final : public IAddressableImpl {
   public:
    explicit Counting(int& loads, bool fail) : _loads(loads), _fail(fail) {}
    void Load() override {
      ++_loads;
      if (_fail) throw std::runtime_error("no catalogue");
    }
    void UpdateBundleInfo(std::string_view) override {}
    // Not null on purpose: with no catalogue files in the cache the runtime implementation would
    // give null, so a value shows that this one is installed.
    std::shared_ptr<VersionData> GetVersionData() override { return std::make_shared<VersionData>(); }
    std::shared_ptr<PackageData> GetPackageData(std::string_view) override { return nullptr; }
    AssetInfoPtr GetAssetInfo(std::string_view, const engine::Type*) override { return nullptr; }
    BundleInfoPtr GetBundleInfo(const AssetInfoPtr&) override { return nullptr; }
    BundleInfoPtr GetBundleInfo(const std::shared_ptr<BundleData>&) override { return nullptr; }
    std::vector<BundleInfoPtr> GetAllBundleInfo() override { return {}; }
    std::vector<BundleInfoPtr> GetAllDependBundleInfos(const AssetInfoPtr&) override { return {}; }

   private:
    int& _loads;
    bool _fail;
  };
  int loads = 0;
  bool fail = false;
  // The lambda reads fail when a load calls it. Setting it to true later therefore affects the
  // next object made, while the installed one keeps the false it was built with.
  Addressable::CreateHandler() = [&] { return std::make_shared<Counting>(loads, fail); };
  Addressable::Load();
  EXPECT_EQ(loads, 1);
  EXPECT_NE(Addressable::GetVersionData(), nullptr);
  fail = true;
  EXPECT_THROW(Addressable::Load(), std::runtime_error);
  EXPECT_NE(Addressable::GetVersionData(), nullptr);  // the loaded one stays
}

TEST_F(CatalogTest, BundleDescriptionNeedsARecord) {
  WriteToCache(TwoPackages());
  Addressable::Load();
  try {
    // The argument is a typed null pointer, because a bare nullptr would fit both overloads and
    // not compile.
    Addressable::GetBundleInfo(std::shared_ptr<BundleData>());
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "BundleData NOT NULL!");
  }
  // A description from another catalogue whose asset this one does not hold.
  auto stray = std::make_shared<AssetData>();
  stray->Path = "Assets/Elsewhere.png";
  // The description is valid but its path is not indexed, so no bundle record is found and the
  // call throws. The dependency lookup below answers the same asset with an empty list instead.
  EXPECT_THROW(Addressable::GetBundleInfo(std::make_shared<AssetInfo>(stray)), std::invalid_argument);
  EXPECT_TRUE(Addressable::GetAllDependBundleInfos(std::make_shared<AssetInfo>(stray)).empty());
}

TEST_F(CatalogTest, BadIndicesAreSkipped) {
  tools::PackageDescription package;
  package.name = "base";
  auto ui = Bundle("ui.bundle", {"common.bundle"});
  // The bundle list has two entries, so 7 lies beyond its end and -1 before its start. The valid
  // dependency on common.bundle beside them must survive.
  ui.rawDeps = {7, -1};
  package.bundles = {ui, Bundle("common.bundle")};
  auto badDir = Asset("Assets/UI", "BadDir.png", "ui.bundle");
  badDir.rawDir = 3;
  auto badBundle = Asset("Assets/UI", "BadBundle.png", "ui.bundle");
  badBundle.rawBundle = -1;
  package.assets = {Asset("Assets/UI", "Icon.png", "ui.bundle"), badDir, badBundle};
  tools::PackageDescription first = package;
  first.def = 0;
  tools::PackageDescription second;
  second.name = "base";  // a second package of the same name: lookups give the first
  WriteToCache({"1.0.0", 0, {first, second}});

  Addressable::Load();
  // The list is compared whole, so it also shows that the assets with a bad folder or bundle index
  // are dropped without an error message.
  EXPECT_EQ(Log().Texts(engine::LogLevel::Error),
            (std::vector<std::string>{
                "dependency index 7 of bundle \"ui.bundle\" in package \"base\" is outside its bundle list; skipped",
                "dependency index -1 of bundle \"ui.bundle\" in package \"base\" is outside its bundle list; skipped"}));
  EXPECT_EQ(Names(Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("Assets/UI/Icon.png"))),
            (std::vector<std::string>{"ui.bundle", "common.bundle"}));
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/BadDir.png"), nullptr);
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/BadBundle.png"), nullptr);
  EXPECT_EQ(Addressable::GetPackageData("base")->Def, 0);
}

TEST_F(CatalogTest, RecordPathsAreFixedAtTheirFirstRead) {
  WriteToCache(TwoPackages());
  Addressable::Load();
  auto bundle = Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon"))->Bundle;
  // Both values have to be read before the changes below, since the first read is what fixes them.
  const std::string remote = bundle->RemoteDataFilePath();
  const std::string stored = bundle->NameHash();
  EXPECT_EQ(remote, "http://127.0.0.1:8000/Bundles/" + stored);
  EXPECT_EQ(bundle->TempDataFilePath(), Const::GetCachePath(stored) + ".temp");
  Const::RemoteUrl() = "https://cdn.test/";
  // The changed hash stays in this record alone. The load below reads the hash from the file
  // again, so the stored name is the old one and just the server part of the path differs.
  bundle->Hash = "changed";
  EXPECT_EQ(bundle->RemoteDataFilePath(), remote);
  EXPECT_EQ(bundle->NameHash(), stored);
  // A new load reads new records, which form their paths anew.
  Addressable::Load();
  EXPECT_EQ(Addressable::GetBundleInfo(Addressable::GetAssetInfo("icon"))->Bundle->RemoteDataFilePath(),
            "https://cdn.test/Bundles/" + stored);
}

TEST_F(CatalogTest, ALoadAgainOfOneImplementationKeepsItsDescriptions) {
  WriteToCache(TwoPackages());
  // Works on one implementation directly, because Addressable::Load would make a new one each time
  // and the second load here has to meet existing descriptions.
  const auto impl = AddressableRuntimeImpl::CreateInstance();
  impl->Load();
  const auto icon = impl->GetAssetInfo("icon", nullptr);
  impl->Load();
  EXPECT_EQ(impl->GetAssetInfo("Assets/UI/Icon.png", nullptr), icon);
  // This asset was not asked for before the second load, so its description is made from the new
  // index; the request without the extension must then give that same object.
  const auto logo = impl->GetAssetInfo("Assets/Shared/Logo.png", nullptr);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(impl->GetAssetInfo("Assets/Shared/Logo", nullptr), logo);
}

// A list's records move while the file is read (its length is known only at its end):
// every asset of a long list is still found by its path, its alias and its address.
TEST_F(CatalogTest, EveryAssetOfALongListIsFoundByPathAliasAndAddress) {
  constexpr int kAssets = 500;
  tools::PackageDescription package;
  package.name = "long";
  package.def = 1;
  for (int b = 0; b < 25; ++b) package.bundles.push_back(Bundle("b" + std::to_string(b) + ".bundle"));
  // Asset 27, for example, is "Assets/Odd/a27.png" in "b2.bundle" with the address "address27", as
  // 27 % 25 = 2. The loop below works out the same values again and compares all of them.
  for (int i = 0; i < kAssets; ++i) {
    package.assets.push_back(Asset(i % 2 == 0 ? "Assets/Even" : "Assets/Odd", "a" + std::to_string(i) + ".png",
                                   "b" + std::to_string(i % 25) + ".bundle", "address" + std::to_string(i)));
  }
  WriteToCache({"1.0.0", 1700000000, {package}});
  Addressable::Load();
  for (int i = 0; i < kAssets; ++i) {
    const std::string path = std::string(i % 2 == 0 ? "Assets/Even" : "Assets/Odd") + "/a" + std::to_string(i);
    const auto info = Addressable::GetAssetInfo(path + ".png");
    ASSERT_NE(info, nullptr) << path;
    EXPECT_EQ(Addressable::GetAssetInfo(path), info);
    EXPECT_EQ(Addressable::GetAssetInfo("address" + std::to_string(i)), info);
    EXPECT_EQ(info->Record()->Name, "a" + std::to_string(i) + ".png");
    EXPECT_EQ(info->Record()->BundleName, "b" + std::to_string(i % 25) + ".bundle");
  }
}

// The index reads its keys back from the records: it must keep them alive and readable
// whatever happens to the lists and catalogues around them.
TEST_F(CatalogTest, RecordsStayValidAcrossReloadsAndListChanges) {
  WriteToCache(TwoPackages());
  Addressable::Load();
  const auto icon = Addressable::GetAssetInfo("icon");
  const auto bundle = Addressable::GetBundleInfo(icon);

  // A caller empties the lists it was handed: every path and alias is still found.
  Addressable::GetPackageData("base")->Assets.clear();
  Addressable::GetPackageData("base")->Bundles.clear();
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/Icon"), icon);
  EXPECT_EQ(Addressable::GetAssetInfo("Assets/UI/Empty")->Path(), "Assets/UI/Empty.png");
  EXPECT_EQ(Addressable::GetAssetInfo("")->Path(), "Assets/UI/Empty.png");
  EXPECT_EQ(Names(Addressable::GetAllDependBundleInfos(icon)), (std::vector<std::string>{"ui.bundle", "common.bundle"}));

  // A new catalogue: the descriptions of the old one keep their records.
  Addressable::Load();
  Addressable::Load();
  EXPECT_NE(Addressable::GetAssetInfo("icon"), icon);
  EXPECT_EQ(icon->Path(), "Assets/UI/Icon.png");
  EXPECT_EQ(icon->Record()->Name, "Icon.png");
  EXPECT_EQ(icon->Record()->Address, "icon");
  EXPECT_EQ(icon->Record()->BundleName, "ui.bundle");
  EXPECT_EQ(bundle->Bundle->Name, "ui.bundle");
  EXPECT_EQ(bundle->Bundle->DependBundles(), std::vector<std::string>{"common.bundle"});
}

}  // namespace
}  // namespace Ostrel::Asset
