/*
 * Carries the app from its first frame to the game's entry point. Awake applies engine settings;
 * Start launches StartupRoutine, a coroutine that waits for each stage before the next and then
 * hands over to LoadDllAssets, which fills the module table. StartGame runs last and reads that
 * table by module name. Callbacks that may outlive the component hold a handle and check it before
 * use. A forced update ends the routine early, with only the store dialog left.
 */
#include "launcher/app_startup.h"

#include <map>
#include <stdexcept>

#include "assets/assets.h"
#include "assets/providers/asset_provider.h"
#include "assets/task_runner.h"
#include "assets/update/initialization_task.h"
#include "core/log.h"
#include "core/settings.h"
#include "engine/application.h"
#include "engine/asset_object.h"
#include "engine/graphics_settings.h"
#include "engine/log.h"
#include "engine/reset.h"
#include "engine/ui/root.h"
#include "launcher/app_info.h"
#include "launcher/brelda_initialize_task.h"
#include "launcher/download_ui.h"
#include "launcher/get_config.h"
#include "platform/android/android_bridge.h"
#include "sequencer/framework_types.h"
#include "sdk/third_sdk.h"
#include "sdk/thinking_data/thinking_data.h"

namespace LumbraStartup {
namespace {

using Ostrel::Log;
using Progress = Ostrel::SDK::ThinkingData::ThinkClientProgressData;
using platform::modules::ModuleLoader;

constexpr const char* kScriptsFolder = "Assets/ResRaw/Scripts/";
constexpr const char* kForceUpdateMessage = "A new version is available now,click Update to open the store.";
constexpr const char* kMarketPackage = "com.android.vending";

// Module file name -> bytes loaded from the content; entries are never removed.
struct ModuleTable {
  std::map<std::string, std::string> s_assetDatas;
};
std::map<std::string, std::string>& AssetDatas() { return engine::ProcessState<ModuleTable>().s_assetDatas; }

void Report(const std::string& progress, const std::string& parameter) { Progress::ClientProgress(progress, parameter); }

}  // namespace

const std::vector<std::string>& AppStartup::MetadataModuleNames() {
  return Ostrel::Settings::Current().metadataModuleNames;
}

const std::string& AppStartup::GetAssetData(const std::string& dllName) {
  const auto& table = AssetDatas();
  auto it = table.find(dllName);
  if (it == table.end()) throw std::out_of_range("no module bytes loaded for " + dllName);
  // The reference stays valid while other modules are added, because a std::map does not move its
  // values on insertion.
  return it->second;
}

void AppStartup::Awake() {
  ApplyEngineSettings();
  engine::ui::GRoot::inst().SetContentScaleFactor(750, 1334);
  _logConsole = engine::GameObject::Find(Ostrel::Settings::Current().logConsoleName);
  // Hidden but kept: StartupRoutine passes this handle to GetConfig.
  if (_logConsole) _logConsole->SetActive(false);
}

void AppStartup::ApplyEngineSettings() {
  engine::Application::SetVSyncCount(0);
  engine::Application::SetTargetFrameRate(30);
  engine::GraphicsSettings::PipelineBatching() = true;
  // Without a current pipeline only the global batching switch above is set.
  if (const auto& pipeline = engine::GraphicsSettings::CurrentRenderPipeline()) {
    pipeline->useBatcher = true;
    pipeline->supportsDynamicBatching = true;
  }
}

void AppStartup::Start() { StartCoroutine(StartupRoutine()); }

engine::Coroutine AppStartup::StartupRoutine() {
  // The callback may come in a later frame; it reaches this component only while it lives.
  engine::Handle<AppStartup> self(std::static_pointer_cast<AppStartup>(shared_from_this()));
  // Holds the error text until Log::Open is set below; only then is it logged.
  std::string setupError;
  try {
    Ostrel::SDK::ThirdSDK::Inst().Setup([self](Ostrel::SDK::SDKActionStatus status, const Ostrel::SDK::SDKException*) {
      if (AppStartup* startup = self.Get()) startup->_SdkSetpStatus = status;
    });
  } catch (const std::exception& error) {
    // A wrapper whose set-up throws must not end the start-up: it counts as failed.
    setupError = error.what();
    _SdkSetpStatus = Ostrel::SDK::SDKActionStatus::Failed;
  }
  _downloadUI = DownloadUI::Inst();
  Log::Open = true;
  if (!setupError.empty()) Log::E("SDK set-up failed: " + setupError);

  // Runs as its own routine and is polled once per frame. The forced-update check below reads the
  // properties it may apply, so it has to finish first.
  const engine::RoutineHandle config = StartCoroutine(GetConfig(_logConsole));
  while (config.IsRunning()) co_await engine::NextFrame();

  Report(Progress::ClientStepProgress::step_sdk_init, Ostrel::SDK::ToString(_SdkSetpStatus));

  // Null properties mean that no configuration was applied, and the start-up goes on as without a
  // forced update. With the flag set, neither the asset system nor the game is started.
  if (const auto& props = AppInfo::GamePropsConfig(); props && props->forceUpdate) {
    ForceUpdateApp();
    co_return;
  }

  // Must finish before the update task and the module loading, which both work through the asset
  // system.
  co_await Ostrel::Asset::Assets::Initialize();

  // Kept in a member so that the task lives as long as the component, not just as long as this
  // routine.
  _initializeTask = std::make_shared<BreldaInitializeTask>(_downloadUI, [self](const std::string& step) {
    if (AppStartup* startup = self.Get()) startup->StepChange(step);
  });
  _initializeTask->Run(Ostrel::Asset::TaskRunner::Def);
  co_await _initializeTask;

  Report(Progress::ClientStepProgress::step_update_complete, "");
  // Runs as a separate routine that this one does not wait for. StartGame is reached through the
  // handle, so it is skipped if the component is gone by then.
  StartCoroutine(LoadDllAssets([self] {
    if (AppStartup* startup = self.Get()) startup->StartGame();
  }));
}

void AppStartup::StepChange(const std::string& step) {
  // "Done" is left out because StartupRoutine reports the end of the update as
  // step_update_complete.
  if (step != "Done") Report(Progress::ClientStepProgress::step_address_dispose, step);
}

void AppStartup::ForceUpdateApp() {
  if (!_downloadUI) return;
  // Copied into the callback, which runs on a later tap, after this method has returned.
  const std::string appPackage = Ostrel::Settings::Current().storePackage;
  _downloadUI->ShowTips(
      kForceUpdateMessage,
      [appPackage] {
        // A jump the bridge refuses is logged; the dialog stays and the next tap tries again.
        try {
          JumpMarketShop(appPackage, kMarketPackage);
        } catch (const std::exception& error) {
          Log::E("store jump failed: " + std::string(error.what()));
        }
      },
      nullptr, false);
}

// The callback is taken by value so that the coroutine frame owns it; a reference to the caller's
// temporary would dangle after the first suspension.
engine::Coroutine AppStartup::LoadDllAssets(std::function<void()> onDownloadComplete) {
  // A local copy of the names, so the loop does not hold a reference into the settings across
  // suspensions. The game module comes first here, but StartGame finds modules by name and does
  // not depend on this order.
  std::vector<std::string> names{Ostrel::Settings::Current().gameModuleName};
  for (const auto& name : MetadataModuleNames()) names.push_back(name);
  for (const std::string& name : names) {
    const std::string path = kScriptsFolder + name + ".bytes";
    // Never released: the module's text asset stays loaded for the life of the process.
    const auto provider = Ostrel::Asset::Assets::LoadAssetAsync<engine::TextAsset>(path);
    Log::I("start load dll success path=" + path);
    co_await provider;
    const auto text = provider ? provider->AssetAs<engine::TextAsset>() : nullptr;
    if (!text) {
      Log::E("load dll error,path=" + path);
      // One missing module does not stop the others, and the callback below still runs; StartGame
      // checks what was loaded.
      continue;
    }
    Log::I("load dll success path=" + path + " len=" + std::to_string(text->bytes().size()));
    // The key is the bare module name, without folder or ".bytes", as GetAssetData and StartGame
    // look it up.
    AssetDatas()[name] = text->bytes();
  }
  onDownloadComplete();
}

void AppStartup::StartGame() {
  Log::I("Game Start1");
  const auto& table = AssetDatas();
  // Metadata is registered before the game module is loaded. A missing module or a failed
  // registration is only logged, and the loop continues.
  for (const std::string& name : MetadataModuleNames()) {
    auto it = table.find(name);
    if (it == table.end()) {
      Log::E("metadata module not loaded, skipped: " + name);
      continue;
    }
    const auto mode = platform::modules::MetadataMode::SuperSet;
    const auto result = ModuleLoader::RegisterSupplementaryMetadata(it->second, mode, name);
    std::string line = "register metadata module " + name + " mode=" +
                       std::string(platform::modules::MetadataModeName(mode)) +
                       " result=" + std::to_string(static_cast<int>(result.code));
    if (!result.text.empty()) line += " " + result.text;
    Log::I(line);
  }
  Log::I("Game Start2");
  const std::string& gameName = Ostrel::Settings::Current().gameModuleName;
  // If the game's bytes are absent, nothing is loaded and _gameAss stays null, which the check
  // below catches together with a failed load.
  if (auto it = table.find(gameName); it != table.end()) {
    // The game's types register after the framework's, from which they may derive.
    Ostrel::ActionSequencer::FrameworkModule();
    const auto result = ModuleLoader::LoadModule(it->second, gameName);
    _gameAss = result.module;
    if (!_gameAss) Log::E("load game module failed: " + gameName + " " + result.text);
  }
  if (!_gameAss) {
    Log::E("dll未加载");
    return;
  }
  Log::I("Game Start3");
  if (OstrelStaticMethod main = _gameAss->FindStaticMethod("App", "Main")) main();
}

void JumpMarketShop(const std::string& appPackage, const std::string& marketPackage) {
  if (engine::Application::IsEditor()) return;
  namespace android = platform::android;
  using android::JavaRef;
  const JavaRef intent = android::NewObject("android.content.Intent");
  const auto action = android::GetStatic<std::string>(android::FindClass("android.content.Intent"), "ACTION_VIEW");
  android::Call<JavaRef>(intent, "setAction", action);
  const JavaRef uri =
      android::CallStatic<JavaRef>(android::FindClass("android.net.Uri"), "parse", "market://details?id=" + appPackage);
  android::Call<JavaRef>(intent, "setData", uri);
  // Limits the intent to the given store app, so Android does not offer other apps that handle the
  // same address.
  android::Call<JavaRef>(intent, "setPackage", marketPackage);
  // startActivity is an instance method, so the player's current activity serves as the object to
  // call it on.
  const auto activity =
      android::GetStatic<JavaRef>(android::FindClass(std::string(android::kPlayerClassName)), "currentActivity");
  android::Call<void>(activity, "startActivity", intent);
}

void DontDestroy::Awake() { engine::DontDestroyOnLoad(this); }

}  // namespace LumbraStartup
