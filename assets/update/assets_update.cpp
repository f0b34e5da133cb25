// The asset facade's initialisation and its factories of the content-update tasks. The
// rest of the facade lives in assets/assets.cpp.

#include "assets/assets.h"

#include "assets/const.h"
#include "assets/download/download_bundles_task.h"
#include "assets/frame_host.h"
#include "assets/loaders/asset_loader_from_bundle.h"
#include "assets/loaders/scene_loader_from_bundle.h"
#include "assets/providers/asset_provider.h"
#include "assets/providers/scene_provider.h"
#include "assets/task_runner.h"
#include "assets/update/check_update_task.h"
#include "assets/update/initialization_task.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/update_context.h"
#include "assets/update/update_version_task.h"
#include "core/ostrel_exception.h"
#include "engine/file_util.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

// Kept in the engine's per-process state and reached through IsInitialize(), which hands out a
// reference, so Initialize both reads and sets the same flag.
struct InitializeState {
  bool initialized = false;
};

// Assets._isInitialize: false until Initialize has started the initialisation task.
bool& IsInitialize() { return engine::ProcessState<InitializeState>().initialized; }

void LogInitialized(ITask&) { engine::Debug::Log("初始化完成==="); }

// Simulation is tested first, so with both flags set it wins over offline mode. Only that branch
// replaces the loader factories of the two providers; the other two leave them as they are.
std::shared_ptr<InitializationTask> ChooseInitializationTask() {
  if (Const::Simulate()) {
    AssetProvider::CreateLoader() = [] { return AssetLoadFromDatabase::CreateInstance(); };
    SceneProvider::CreateLoader() = [] { return SceneLoadFromDatabase::CreateInstance(); };
    return std::make_shared<EditorInitializationTask>();
  }
  if (Const::Offline()) return std::make_shared<OfflineInitializationTask>();
  return std::make_shared<OnlineInitializationTask>();
}

}  // namespace

std::shared_ptr<InitializationTask> Assets::Initialize() {
  // Tested before anything is created, so a refused second call adds neither a second host object
  // nor a second frame subscription.
  if (IsInitialize()) throw OstrelException("Repeated initialization!");
  auto host = engine::GameObject::Create("Assets");
  host->AddComponent<FrameHost>();
  FrameHost::AddUpdate(&Assets::Update);

  // Files of a process killed while writing them: the cache holds whole files only.
  engine::RemoveStraySiblings(Const::SavePath(), {"write", "copy"});
  // The sweep above comes before this call queues its task, so it cannot take away a temporary
  // file which that task is writing.
  auto task = ChooseInitializationTask();
  // Attached before Run, so the handler is in place whenever the task ends.
  task->OnCompleted(&LogInitialized);
  task->Run(TaskRunner::Def);
  // Set last: an exception from a step above leaves the flag false.
  IsInitialize() = true;
  return task;
}

// With run false the caller gets an unstarted task and has to queue it itself; with run true it
// waits on Def for the pump.
std::shared_ptr<UnpackPackagesTask> Assets::CreateUnpackPackagesTask(bool run) {
  auto task = std::make_shared<UnpackPackagesTask>();
  if (run) task->Run(TaskRunner::Def);
  return task;
}

std::shared_ptr<DownloadBundlesTask> Assets::CreateDownloadBundlesTask(
    std::vector<std::shared_ptr<BundleInfo>> downloadBundles, bool run) {
  auto task = std::make_shared<DownloadBundlesTask>(std::move(downloadBundles));
  // No runner is passed, so the task's own Run decides where it goes, unlike the unpack and check
  // tasks, which are put on Def here.
  if (run) task->Run();
  return task;
}

std::shared_ptr<CheckUpdateTask> Assets::CreateCheckUpdateTask(bool run) {
  auto task = std::make_shared<CheckUpdateTask>();
  if (run) task->Run(TaskRunner::Def);
  return task;
}

std::shared_ptr<UpdateVersionTask> Assets::CreateUpdateVersionTask(std::shared_ptr<UpdateContext> context, bool run) {
  auto task = std::make_shared<UpdateVersionTask>(std::move(context));
  if (run) task->Run();
  return task;
}

}  // namespace Ostrel::Asset
