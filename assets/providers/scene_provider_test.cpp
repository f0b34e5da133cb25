// Scene providers and the bundle scene loader on real scene bundles.

#include "assets/providers/scene_provider.h"

#include <gtest/gtest.h>

#include "assets/assets.h"
#include "assets/catalog/addressable.h"
#include "assets/loaders/scene_loader_from_bundle.h"
#include "assets/providers/bundle_provider.h"
#include "assets/providers/provider_test_support.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "testing/content_server.h"

namespace Ostrel::Asset {
namespace {

using provider_testing::Place;

// Loads the scenes of the standard content through the asset facade, with the log lines, the open
// scenes and the provider's status as evidence.
class SceneProviderTest : public provider_testing::ProviderTest {
 protected:
  // Counts by name because an additive reload leaves several open scenes with the same one.
  int OpenScenesNamed(const std::string& name) {
    int n = 0;
    for (int i = 0; i < engine::SceneManager::SceneCount(); ++i) n += engine::SceneManager::GetSceneAt(i).name == name;
    return n;
  }
};

TEST_F(SceneProviderTest, AsyncLoadOpensTheSceneWithItsRootObjects) {
  Install(provider_testing::StandardContent());
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", false);
  ASSERT_TRUE(battle);
  EXPECT_EQ(battle->SceneMode(), engine::LoadSceneMode::Single);
  ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
  ASSERT_EQ(battle->Status(), TaskStatus::Success) << battle->ErrorMsg().value_or("");
  // The loader's completion line serves in these tests as the number of finished loads.
  EXPECT_EQ(InfoCount("场景加载完成====="), 1);
  EXPECT_EQ(battle->SceneObject().name, "Battle");
  EXPECT_EQ(battle->SceneObject(), engine::SceneManager::GetSceneAt(engine::SceneManager::SceneCount() - 1));
  // Single mode has replaced the start scene, so only Battle is open.
  EXPECT_EQ(engine::SceneManager::SceneCount(), 1);
  EXPECT_TRUE(engine::GameObject::Find("Player"));
  EXPECT_TRUE(engine::GameObject::Find("Camera"));
  EXPECT_TRUE(engine::GameObject::Find("Assets"));  // the frame host survives the load
}

TEST_F(SceneProviderTest, SyncLoadFinishesInTheCall) {
  Install(provider_testing::StandardContent());
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", true);
  // No frame is run in this test: the wait itself has to start the provider, load its bundles and
  // open the scene.
  battle->WaitForAsyncComplete();
  EXPECT_EQ(battle->Status(), TaskStatus::Success);
  EXPECT_EQ(battle->SceneObject().name, "Battle");
  EXPECT_EQ(engine::SceneManager::SceneCount(), 2);  // the start scene and the added one
}

TEST_F(SceneProviderTest, DoneProviderLoadsAgainInItsFirstMode) {
  Install(provider_testing::StandardContent());
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", true);
  ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
  // A copy, not a reference: SceneObject returns the provider's own member, which the reload
  // overwrites, and a reference would then compare equal to itself below.
  const auto first = battle->SceneObject();

  // Asked again in the other mode: the same provider, its first (additive) mode kept.
  auto again = Assets::LoadScene("Assets/Scenes/Battle.scene", false);
  EXPECT_EQ(again, battle);
  EXPECT_EQ(battle->RefCount(), 2);
  // The repeated request has reset the done provider, so IsDone is false again and the RunUntil
  // below really waits for the second load.
  EXPECT_EQ(battle->Status(), TaskStatus::None);
  EXPECT_EQ(battle->SceneMode(), engine::LoadSceneMode::Additive);
  ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
  EXPECT_EQ(battle->Status(), TaskStatus::Success);
  EXPECT_EQ(InfoCount("场景加载完成====="), 2);
  // Additive mode kept the first scene open beside the second. In the single mode asked for the
  // second time, one would be left.
  EXPECT_EQ(OpenScenesNamed("Battle"), 2);
  EXPECT_NE(battle->SceneObject(), first);
  // The bundle providers of the first start are reused: no new references.
  EXPECT_EQ(BundledProvider::GetBundleProviders().at(0)->RefCount(), 1);
}

TEST_F(SceneProviderTest, SingleModeReloadReplacesTheScene) {
  Install(provider_testing::StandardContent());
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", false);
  ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
  // The result is not needed: the description is the same object, so the call returns the provider
  // already held in battle.
  Assets::LoadScene("Assets/Scenes/Battle.scene", false);
  ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
  // Two finished loads but one open scene show that the second load replaced the first and was not
  // skipped.
  EXPECT_EQ(InfoCount("场景加载完成====="), 2);
  EXPECT_EQ(engine::SceneManager::SceneCount(), 1);
  EXPECT_EQ(OpenScenesNamed("Battle"), 1);
}

TEST_F(SceneProviderTest, RequestWhileLoadingStartsNoSecondLoad) {
  Install(provider_testing::StandardContent());
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", true);
  RunFrames(2);
  // The test rests on this state: a request is only counted while the provider runs, whereas in
  // any other state it would queue another load.
  ASSERT_EQ(battle->Status(), TaskStatus::Running);
  Assets::LoadScene("Assets/Scenes/Battle.scene", true);
  ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
  // Gives a second load, had one been queued, frames in which to show itself before the counts are
  // read.
  RunFrames(3);
  EXPECT_EQ(InfoCount("场景加载完成====="), 1);
  EXPECT_EQ(OpenScenesNamed("Battle"), 1);
  EXPECT_EQ(battle->RefCount(), 2);
}

// The bundle does not hold the scene the catalogue lists: the provider fails, and never
// reports the scene that was open before as the one it loaded.
TEST_F(SceneProviderTest, SceneTheBundleDoesNotHoldFails) {
  Install(provider_testing::StandardContent());
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "async");
    // The counts below are per round; without this the second round would also find the first
    // round's error line.
    Log().Clear();
    auto lost = Assets::LoadScene("Assets/Scenes/Lost.scene", true);
    if (sync)
      lost->WaitForAsyncComplete();
    else
      ASSERT_TRUE(RunUntil([&] { return lost->IsDone(); }));
    EXPECT_EQ(lost->Status(), TaskStatus::Fail);
    EXPECT_EQ(lost->ErrorMsg().value_or(""), "failed load scene : Lost");
    EXPECT_EQ(ErrorCount("failed load scene : Lost"), 1);
    EXPECT_FALSE(lost->SceneObject().IsValid());
    EXPECT_EQ(InfoCount("场景加载完成====="), 0);
    // The provider must leave the registry before the next round. Otherwise the next request would
    // find this failed one and restart it, and the synchronous round would not begin with a fresh
    // provider.
    lost->Release(true);
    ASSERT_TRUE(RunUntil([&] { return SceneProvider::GetSceneProviders().empty(); }));
  }
}

TEST_F(SceneProviderTest, DestroyLeavesTheSceneOpenAndUnloadsItsBundlesLater) {
  Install(provider_testing::StandardContent());
  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", false);
  battle->WaitForAsyncComplete();
  ASSERT_EQ(battle->Status(), TaskStatus::Success);
  battle->Release(false);
  // This frame destroys the scene provider, whose loader releases scenes.bundle and common.bundle.
  // Both are still listed afterwards, because the recycler leaves what a pass releases to a later
  // pass.
  RunFrames(1);
  EXPECT_TRUE(battle->IsDestroyed());
  EXPECT_EQ(BundledProvider::GetBundleProviders().size(), 2u);
  // The second wave: both bundle providers are now unreferenced and done, and their bundles are
  // unloaded.
  RunFrames(1);
  EXPECT_EQ(InfoCount("卸载Bundle===scenes.bundle"), 1);
  EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_EQ(OpenScenesNamed("Battle"), 1);
  EXPECT_TRUE(engine::GameObject::Find("Player"));
}

class RemoteSceneTest : public SceneProviderTest {
 protected:
  // The clock choice has to be made before the base SetUp runs.
  void SetUp() override {
    useManualClock = false;  // downloads watch for stalls in real time
    SceneProviderTest::SetUp();
  }
};

TEST_F(RemoteSceneTest, SyncWaitOnARemoteSceneBundleFailsAtOnce) {
  std::filesystem::create_directories(ServedRoot());
  testing_support::ContentServer server(ServedRoot());
  // Set before the scene is requested, as its bundle can only come from this server: Install moves
  // the file out of the cache into the served folder.
  Const::RemoteUrl() = server.BaseUrl();
  Install(provider_testing::StandardContent(), {{"scenes.bundle", Place::Served}});

  auto battle = Assets::LoadScene("Assets/Scenes/Battle.scene", false);
  // The call cannot finish the download, so the scene provider fails on its dependency and does
  // not block until the file arrives.
  battle->WaitForAsyncComplete();
  EXPECT_EQ(battle->Status(), TaskStatus::Fail);
  EXPECT_EQ(battle->ErrorMsg().value_or(""), "dependency fail");
  EXPECT_EQ(ErrorCount("error"), 1);
  // The bundle provider keeps downloading; a later request loads the scene.
  auto scenes = BundledProvider::GetBundleProviders().at(0);
  EXPECT_EQ(scenes->Status(), TaskStatus::Running);
  // Waits with real pauses between frames, since the server needs real time to answer.
  ASSERT_TRUE(RunUntilNetwork([&] { return scenes->IsDone(); }));
  // A failed provider counts as done, so this request resets and queues the same one. Its bundle
  // has arrived by now, and frames without pauses are enough to finish the load.
  Assets::LoadScene("Assets/Scenes/Battle.scene", false);
  ASSERT_TRUE(RunUntil([&] { return battle->IsDone(); }));
  EXPECT_EQ(battle->Status(), TaskStatus::Success);
}

}  // namespace
}  // namespace Ostrel::Asset
