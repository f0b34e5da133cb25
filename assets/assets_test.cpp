// The asset facade: lookups by path, alias and type, scenes, releases, download candidates,
// the cache folder, and the simulation loaders.

#include "assets/assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/catalog/addressable.h"
#include "assets/loaders/asset_loader_from_bundle.h"
#include "assets/loaders/scene_loader_from_bundle.h"
#include "assets/providers/asset_provider.h"
#include "assets/providers/bundle_provider.h"
#include "assets/providers/provider_test_support.h"
#include "assets/providers/scene_provider.h"
#include "core/ostrel_exception.h"
#include "engine/asset_database.h"
#include "engine/asset_object.h"
#include "tools/bundle_builder.h"

namespace Ostrel::Asset {
namespace {

using provider_testing::Place;
using provider_testing::TextOf;

class AssetsTest : public provider_testing::ProviderTest {};

// Three spellings lead to one provider and each load adds a reference to it, hence a count of 3
// beside a single entry in the list. Only the last call waits, yet byAlias holds the text because
// it is the same object.
TEST_F(AssetsTest, PathAndAliasReachOneProvider) {
  Install(provider_testing::StandardContent());
  auto byAlias = Assets::LoadAssetAsync("title", nullptr);
  auto byPath = Assets::LoadAssetAsync("Assets/UI/Title.txt", nullptr);
  auto byShortPath = Assets::LoadAsset("Assets/UI/Title", nullptr);
  ASSERT_TRUE(byAlias);
  EXPECT_EQ(byAlias, byPath);
  EXPECT_EQ(byAlias, byShortPath);
  EXPECT_EQ(byAlias->RefCount(), 3);
  EXPECT_EQ(AssetProvider::GetAssetProviders().size(), 1u);
  EXPECT_EQ(TextOf(byAlias->Asset()), "title text");
}

TEST_F(AssetsTest, UnknownPathGivesNothingAndLogsNothing) {
  Install(provider_testing::StandardContent());
  // Drops whatever the installation may have logged, so the empty check below covers the lookups
  // alone.
  Log().Clear();
  EXPECT_FALSE(Assets::LoadAssetAsync("Assets/UI/Nope.txt", nullptr));
  EXPECT_FALSE(Assets::LoadAsset("Assets/UI/Nope.txt", nullptr));
  EXPECT_FALSE(Assets::LoadAssetAll<engine::Sprite>("Assets/UI/Nope.png"));
  EXPECT_FALSE(Assets::LoadAssetAllAsync("Assets/UI/Nope.png", nullptr));
  EXPECT_TRUE(Log().Entries().empty());
  EXPECT_TRUE(AssetProvider::GetAssetProviders().empty());
  // Caught by hand because the message is checked too, with the path as the caller gave it; FAIL
  // covers the case where nothing is thrown.
  try {
    Assets::LoadScene("Assets/Scenes/Nope.scene", false);
    FAIL() << "no exception";
  } catch (const OstrelException& e) {
    EXPECT_STREQ(e.what(), "Scene is null,path=Assets/Scenes/Nope.scene");
  }
  EXPECT_TRUE(SceneProvider::GetSceneProviders().empty());
}

// Nothing is installed here, so the lookups give null, zero or an empty list, while a scene load
// still throws.
TEST_F(AssetsTest, BeforeAnyCatalogueEverythingIsEmpty) {
  EXPECT_FALSE(Assets::VersionData());
  EXPECT_FALSE(Assets::GetPackageData("base"));
  EXPECT_FALSE(Assets::LoadAsset("Assets/UI/Title.txt", nullptr));
  EXPECT_EQ(Assets::CanUnpackBundleCount(), 0);
  EXPECT_TRUE(Assets::GetCanDownloadBundles().empty());
  EXPECT_THROW(Assets::LoadScene("Assets/Scenes/Battle.scene", false), OstrelException);
}

TEST_F(AssetsTest, VersionPackagesAndShippedCount) {
  auto written = Install(provider_testing::StandardContent(),
                         {{"ui.bundle", Place::Shipped}, {"common.bundle", Place::Shipped}});
  ASSERT_TRUE(Assets::VersionData());
  EXPECT_EQ(Assets::VersionData()->Hash, written.version->Hash);
  ASSERT_TRUE(Assets::GetPackageData("extra"));
  EXPECT_EQ(Assets::GetPackageData("extra")->Def, 0);
  // Counts the two bundles placed as shipped; the rest of the content adds nothing.
  EXPECT_EQ(Assets::CanUnpackBundleCount(), 2);
}

// The extra package has Def 0, so its bundle is a candidate only while the name is in the needful
// set. The base package stays needful after RemoveAllNeedful because a Def of 1 doesn't depend on
// the set.
TEST_F(AssetsTest, DownloadCandidatesFollowTheNeedfulSet) {
  Install(provider_testing::StandardContent(),
          {{"extra.bundle", Place::Nowhere}, {"common.bundle", Place::Nowhere}});
  auto names = [] {
    std::vector<std::string> out;
    for (const auto& info : Assets::GetCanDownloadBundles()) out.push_back(info->Bundle->Name);
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"common.bundle"});
  Assets::AddNeedfulPackage("extra");
  EXPECT_TRUE(Assets::IsNeedfulPackage("extra"));
  EXPECT_EQ(names(), (std::vector<std::string>{"common.bundle", "extra.bundle"}));
  Assets::RemoveNeedfulPackage("extra");
  EXPECT_EQ(names(), std::vector<std::string>{"common.bundle"});
  Assets::RemoveAllNeedful();
  EXPECT_TRUE(Assets::IsNeedfulPackage("base"));
}

TEST_F(AssetsTest, ReleaseAllAssetsReleasesAssetsThenScenes) {
  Install(provider_testing::StandardContent());
  auto title = Assets::LoadAsset("title", nullptr);
  Assets::LoadAsset("title", nullptr);
  auto icon = Assets::LoadAsset("Assets/UI/Icon.png", nullptr);
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", true);
  battle->WaitForAsyncComplete();

  // title was loaded twice and the others once, so giving back one reference each leaves 1, 0 and
  // 0; the forced release then takes title from 1 to 0.
  Assets::ReleaseAllAssets(false);
  EXPECT_EQ(title->RefCount(), 1);
  EXPECT_EQ(icon->RefCount(), 0);
  EXPECT_EQ(battle->RefCount(), 0);
  Assets::ReleaseAllAssets(true);
  EXPECT_EQ(title->RefCount(), 0);
  // Gives the recycler frames in which to remove the providers left without references before the
  // lists are checked.
  RunFrames(2);
  EXPECT_TRUE(AssetProvider::GetAssetProviders().empty());
  EXPECT_TRUE(SceneProvider::GetSceneProviders().empty());
  EXPECT_TRUE(BundledProvider::GetBundleProviders().empty());

  // The catalogue gives assets no tags, so a release by tag releases nothing ...
  auto again = Assets::LoadAsset("title", nullptr);
  auto common = Assets::LoadAsset("Assets/UI/Common.txt", nullptr);
  common->Retain();
  Assets::ReleaseAllAssetsByTag({"ui"}, true);
  EXPECT_EQ(again->RefCount(), 1);
  // ... until the asset system tags a record: then only the tagged ones go.
  again->AssetInfo()->Record()->SetTags({"menu", "ui"});
  // One shared tag is enough: ui matches although hud doesn't. The record behind common has no
  // tags, so its two references, one from the load and one from Retain, survive even a forced
  // release.
  Assets::ReleaseAllAssetsByTag({"hud", "ui"}, true);
  EXPECT_EQ(again->RefCount(), 0);
  EXPECT_EQ(common->RefCount(), 2);
}

TEST_F(AssetsTest, ClearAllCacheRemovesTheCacheFolderOnly) {
  Assets::ClearAllCache();  // no folder: nothing happens
  Install(provider_testing::StandardContent());
  auto title = Assets::LoadAsset("title", nullptr);
  // A neighbouring folder that must survive, since only the cache path itself may go.
  std::filesystem::create_directories(Dir() / "persistent/keep");
  Assets::ClearAllCache();
  EXPECT_FALSE(std::filesystem::exists(Const::SavePath()));
  EXPECT_TRUE(std::filesystem::exists(Dir() / "persistent/keep"));
  EXPECT_TRUE(Assets::VersionData());  // the loaded catalogue stays
  EXPECT_EQ(title->Status(), TaskStatus::Success);
}

// One source folder, built into bundles by the content builder and served as it stands by
// the simulation mode's asset database.
class SourceFolderTest : public AssetsTest {
 protected:
  // Builds the bundles into the cache folder and loads the catalogue written there, so both tests
  // start from the same content. The .sub file gives the icon its two sprites, and scenes.bundle
  // depends on ui.bundle, which accounts for the two bundles counted in Expect.
  void SetUp() override {
    AssetsTest::SetUp();
    Dir().Write("source/Assets/UI/Title.txt", "source title");
    Dir().Write("source/Assets/UI/Icon.png", "png");
    Dir().Write("source/Assets/UI/Icon.png.sub", "Sprite Icon_0\nSprite Icon_1\n");
    Dir().Write("source/Assets/Scenes/Battle.scene", "Hero\n");
    Dir().Write("source/content.json", R"({ "Packages": [ { "Name": "base", "Def": 1, "Bundles": [
        { "Name": "ui.bundle", "Assets": [ "Assets/UI/Icon.png",
            { "Path": "Assets/UI/Title.txt", "Address": "title" } ] },
        { "Name": "scenes.bundle", "Deps": ["ui.bundle"], "Assets": [ "Assets/Scenes/Battle.scene" ] } ] } ] })");
    written = tools::BuildFromFolder(Dir() / "source", Const::SavePath());
    Addressable::Load();
  }

  // Runs the same loads for both modes; only the bundle counts differ, 2 from built bundles and 0
  // from the source folder. It must return void because the ASSERT macros leave the function with
  // a plain return.
  void Expect(bool fromBundles) {
    auto title = Assets::LoadAsset<engine::TextAsset>("title");
    EXPECT_EQ(title->Status(), TaskStatus::Success);
    EXPECT_EQ(TextOf(title->Asset()), "source title");

    auto icon = Assets::LoadAssetAllAsync<engine::Sprite>("Assets/UI/Icon.png");
    // This load doesn't wait by itself, so frames are run until it is done. The assertion keeps
    // AllAsset from being read if that never happens.
    ASSERT_TRUE(RunUntil([&] { return icon->IsDone(); }));
    ASSERT_EQ(icon->AllAsset().size(), 2u);
    EXPECT_EQ(icon->AllAsset()[1]->Name(), "Icon_1");

    auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", false);
    ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
    EXPECT_EQ(battle->Status(), TaskStatus::Success);
    EXPECT_EQ(battle->SceneObject().name, "Battle");
    EXPECT_TRUE(engine::GameObject::Find("Hero"));
    EXPECT_EQ(engine::AssetBundle::GetAllLoadedAssetBundles().size(), fromBundles ? 2u : 0u);
    EXPECT_EQ(BundledProvider::GetBundleProviders().size(), fromBundles ? 2u : 0u);
  }

  tools::WrittenCatalog written;
};

TEST_F(SourceFolderTest, BuiltBundlesServeTheSourceFolder) { Expect(true); }

TEST_F(SourceFolderTest, SimulationLoadersReadTheSourceFolderWithoutBundles) {
  // With the bundle files gone, only the source folder can supply the content, while the catalogue
  // in memory still resolves the paths. The loaders are swapped before the first load, so the
  // providers made in Expect use them.
  for (const auto& path : written.bundlePaths) std::filesystem::remove(path);
  engine::AssetDatabase::SetSourceRoot(Dir() / "source");
  AssetProvider::CreateLoader() = AssetLoadFromDatabase::CreateInstance;
  SceneProvider::CreateLoader() = SceneLoadFromDatabase::CreateInstance;
  Expect(false);

  // A scene the source folder lacks fails its provider.
  std::filesystem::remove(Dir() / "source/Assets/Scenes/Battle.scene");
  // Lets go of the scene provider from Expect and runs frames for its removal, so the load below
  // starts afresh.
  SceneProvider::ReleaseAllAssets(true);
  RunFrames(2);
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", true);
  battle->WaitForAsyncComplete();
  EXPECT_EQ(battle->Status(), TaskStatus::Fail);
  // The message names the scene by its file name without folder or extension. An absent message
  // would compare as empty and so not match.
  EXPECT_EQ(battle->ErrorMsg().value_or(""), "failed load scene : Battle");
}

}  // namespace
}  // namespace Ostrel::Asset
