/*
 * Exercises the asset facade from its initialisation to a finished content update. The first tests
 * look at what Initialize sets up: the task chosen for each mode, the frame host, the single pump
 * and the log line on completion. Another checks which runner each factory uses, without running a
 * frame. The last one runs unpacking, check and version switch in sequence on real bundles and
 * loads the same asset before and after. Apart from the factory test, each test calls
 * Assets::Initialize itself, and the frames it pumps afterwards depend on that call.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/assets.h"
#include "assets/download/download_bundles_task.h"
#include "assets/loaders/asset_loader_from_bundle.h"
#include "assets/loaders/scene_loader_from_bundle.h"
#include "assets/providers/asset_provider.h"
#include "assets/providers/scene_provider.h"
#include "assets/update/check_update_task.h"
#include "assets/update/initialization_task.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/update_test_support.h"
#include "assets/update/update_version_task.h"
#include "core/ostrel_exception.h"
#include "engine/asset_object.h"
#include "tools/bundle_builder.h"

namespace Ostrel::Asset::update_test {
namespace {

using testing_support::ReadFile;

class AssetsInitializeTest : public UpdateTest {};

// Never finishes, so its count equals the number of passes its runner has made over it.
class StepCounter : public Task {
 public:
  int steps = 0;

 protected:
  TaskStatus OnProcess() override {
    ++steps;
    return TaskStatus::Running;
  }
};

TEST_F(AssetsInitializeTest, InitializesOnceWithTheFrameHostThePumpAndTheCompletionLine) {
  tools::CatalogDescription d;
  d.packages.push_back(MakePackage("base", 1, {MakeBundle("a.bundle")}));
  Ship(d);
  const auto task = Assets::Initialize();
  ASSERT_NE(std::dynamic_pointer_cast<OnlineInitializationTask>(task), nullptr);
  ASSERT_TRUE(engine::GameObject::Find("Assets"));
  EXPECT_NE(FrameHost::Instance(), nullptr);
  // Initialize only queues the task; it is still waiting because no frame has run yet.
  EXPECT_EQ(TaskRunner::Def.NeedRunTaskNum(), 1);

  // The flag is already set although the first task has not been stepped, so the repeated call is
  // refused even while initialisation is pending.
  try {
    Assets::Initialize();
    FAIL() << "no error";
  } catch (const OstrelException& error) {
    EXPECT_STREQ(error.what(), "Repeated initialization!");
  }

  ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  // One pump: a task that never ends is stepped once per frame.
  auto probe = std::make_shared<StepCounter>();
  probe->Run(TaskRunner::Def);
  RunFrames(3);
  // Three frames must give exactly three steps; a pump subscribed twice would give six.
  EXPECT_EQ(probe->steps, 3);
  int lines = 0;
  // Each comparison adds 0 or 1. Counting the matches, and not just looking for one, also catches
  // a line written twice.
  for (const auto& text : Log().Texts(engine::LogLevel::Info)) lines += text == "初始化完成===";
  EXPECT_EQ(lines, 1);
  ASSERT_NE(Addressable::GetVersionData(), nullptr);
}

// Nothing is shipped in this test, yet the task still ends in Success and its completion handler
// runs. Offline mode must get there without a single request.
TEST_F(AssetsInitializeTest, CompletionLineIsWrittenAlsoWhenTheCatalogueIsEmpty) {
  Const::Offline() = true;
  const auto task = Assets::Initialize();
  ASSERT_NE(std::dynamic_pointer_cast<OfflineInitializationTask>(task), nullptr);
  ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_TRUE(Log().Contains(engine::LogLevel::Info, "初始化完成==="));
  EXPECT_EQ(ServerRequests(), 0);
}

TEST_F(AssetsInitializeTest, SimulationWinsOverOfflineAndInstallsTheSimulationLoaders) {
  // Both flags are set, so the result depends on the order of the tests in
  // ChooseInitializationTask.
  Const::Simulate() = true;
  Const::Offline() = true;
  const auto task = Assets::Initialize();
  EXPECT_NE(std::dynamic_pointer_cast<EditorInitializationTask>(task), nullptr);
  // The first pair of parentheses returns the installed factory, the second calls it to make a
  // loader.
  const auto assetLoader = AssetProvider::CreateLoader()();
  const auto sceneLoader = SceneProvider::CreateLoader()();
  EXPECT_NE(dynamic_cast<AssetLoadFromDatabase*>(assetLoader.get()), nullptr);
  EXPECT_NE(dynamic_cast<SceneLoadFromDatabase*>(sceneLoader.get()), nullptr);
  ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
}

TEST_F(AssetsInitializeTest, FactoriesReturnUnstartedTasksOrQueueThemOnTheirRunners) {
  // Adds waiting and running tasks, so the figure does not depend on whether the runner has
  // already taken a task up.
  const auto queued = [](Ostrel::Runner& runner) { return runner.NeedRunTaskNum() + runner.RunningTaskNum(); };
  const auto unpack = Assets::CreateUnpackPackagesTask(false);
  const auto check = Assets::CreateCheckUpdateTask(false);
  const auto download = Assets::CreateDownloadBundlesTask({}, false);
  // No frame runs in this test, so the tasks are never stepped by the pump and an empty context
  // and bundle list are enough.
  const auto update = Assets::CreateUpdateVersionTask(std::make_shared<UpdateContext>(), false);
  for (const std::shared_ptr<Task>& task : {std::shared_ptr<Task>(unpack), std::shared_ptr<Task>(check),
                                            std::shared_ptr<Task>(download), std::shared_ptr<Task>(update)})
    EXPECT_EQ(task->Status(), TaskStatus::None);
  EXPECT_EQ(queued(TaskRunner::Def), 0);
  EXPECT_EQ(queued(TaskRunner::DownloadRunner), 0);

  Assets::CreateUnpackPackagesTask(true);
  Assets::CreateCheckUpdateTask(true);
  EXPECT_EQ(queued(TaskRunner::Def), 2);
  Assets::CreateDownloadBundlesTask({}, true);
  Assets::CreateUpdateVersionTask(std::make_shared<UpdateContext>(), true);
  // Both tasks were started without naming a runner, and both must be found on DownloadRunner.
  EXPECT_EQ(queued(TaskRunner::DownloadRunner), 2);
}

// The whole content update as the launcher drives it, on real bundle files: shipped
// content copied into the cache, a check against the server, the switch, and an asset of
// the new version loaded afterwards.
TEST_F(AssetsInitializeTest, AnAssetOfTheNewVersionLoadsAfterTheSwitch) {
  // App and server content hold the same asset with different text, so the text loaded later tells
  // which version it came from.
  tools::BuildContent(HelloContent("hello from the app"), StreamingPath());
  const auto served = tools::BuildContent(HelloContent("hello from the server", true), serverDir.Str());

  const auto init = Assets::Initialize();
  ASSERT_TRUE(Pump([&] { return init->IsDone(); }));
  EXPECT_EQ(Assets::CanUnpackBundleCount(), 1);
  const auto unpack = Assets::CreateUnpackPackagesTask(true);
  ASSERT_TRUE(Pump([&] { return unpack->IsDone(); }));

  const auto before = Assets::LoadAsset<engine::TextAsset>("hello");
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(Pump([&] { return before->IsDone(); }));
  ASSERT_TRUE(before->AssetAs<engine::TextAsset>());
  EXPECT_EQ(before->AssetAs<engine::TextAsset>()->text(), "hello from the app");
  before->Release();

  const auto check = Assets::CreateCheckUpdateTask(true);
  ASSERT_TRUE(Pump([&] { return check->IsDone(); }));
  ASSERT_EQ(check->Status(), TaskStatus::Success) << check->ErrorMsg().value_or("");
  // Both bundles of the served package differ from the loaded catalogue or are new to it, so the
  // download size is the sum of the two.
  EXPECT_EQ(check->Context->NeedUpdateBundleList.Count(), 2u);
  EXPECT_EQ(check->Context->DownloadTotalSize(),
            served.packages->Packages[0]->Bundles[0]->Size + served.packages->Packages[0]->Bundles[1]->Size);
  const auto update = Assets::CreateUpdateVersionTask(check->Context, true);
  ASSERT_TRUE(Pump([&] { return update->IsDone(); }));
  ASSERT_EQ(update->Status(), TaskStatus::Success) << update->ErrorMsg().value_or("");

  const auto after = Assets::LoadAssetAsync<engine::TextAsset>("hello");
  ASSERT_NE(after, nullptr);
  // The old provider is still held by "before", so its address cannot have been reused and unequal
  // pointers prove that a new object was made.
  EXPECT_NE(after, before);
  ASSERT_TRUE(Pump([&] { return after->IsDone(); }));
  ASSERT_EQ(after->Status(), TaskStatus::Success) << after->ErrorMsg().value_or("");
  ASSERT_TRUE(after->AssetAs<engine::TextAsset>());
  EXPECT_EQ(after->AssetAs<engine::TextAsset>()->text(), "hello from the server");
  // The status is read with no pump in between, so LoadAsset has to finish within the call, unlike
  // LoadAssetAsync above, which is given frames. The asset is addressed by its full path here, not
  // by a short name.
  const auto extra = Assets::LoadAsset<engine::TextAsset>("Assets/Texts/extra.txt");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->Status(), TaskStatus::Success);
  after->Release();
  extra->Release();
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
