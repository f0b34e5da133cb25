#pragma once
// The start-up component: from the app's first frame to the call of the game module's
// entry point "App"."Main". When created it applies the engine settings (no vertical sync,
// 30 frames per second, the render pipeline's batching switches on, the UI scaled from a
// 750 by 1334 design) and hides the log console. When it starts it runs one routine:
// SDK set-up, logging on, the publishing configuration, the forced-update check, the asset
// system's initialisation, the content-update task with the download screen, then the game
// module and the four metadata modules loaded as text assets and handed to the module
// loader. Each milestone is reported to analytics as a client-progress record.
//
// The game module runs from content verified by size and MD5 against a catalogue fetched
// with TLS checks on; the module file names come from settings only. One instance, on the
// first scene, after the log console and the download screen. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/coroutine.h"
#include "engine/handle.h"
#include "engine/object.h"
#include "platform/modules/module_loader.h"
#include "sdk/sdk_types.h"

namespace LumbraStartup {

class BreldaInitializeTask;
class DownloadUI;

class AppStartup : public engine::Component {
 public:
  // The metadata modules' file names (the `metadataModuleNames` setting), in loading order.
  static const std::vector<std::string>& MetadataModuleNames();
  // The bytes the start-up loaded for the module file `dllName`; the same bytes on every
  // call, kept for the life of the process. Throws std::out_of_range naming the module when
  // none were loaded under that name.
  static const std::string& GetAssetData(const std::string& dllName);

  // The loaded game module; null until it loaded (and for good when it did not).
  const platform::modules::Module* GameModule() const { return _gameAss; }

 protected:
  void Awake() override;
  void Start() override;

 private:
  void ApplyEngineSettings();
  engine::Coroutine StartupRoutine();
  void StepChange(const std::string& step);
  void ForceUpdateApp();
  engine::Coroutine LoadDllAssets(std::function<void()> onDownloadComplete);
  void StartGame();

  engine::Handle<DownloadUI> _downloadUI;
  engine::Handle<engine::GameObject> _logConsole;
  Ostrel::SDK::SDKActionStatus _SdkSetpStatus = Ostrel::SDK::SDKActionStatus::Succeed;
  std::shared_ptr<BreldaInitializeTask> _initializeTask;
  const platform::modules::Module* _gameAss = nullptr;
};

// Opens the store page of `appPackage` in the store app `marketPackage` through the
// Android bridge; does nothing inside the editor. Throws platform::android::JavaException
// when the bridge refuses a call (no store app, for one).
void JumpMarketShop(const std::string& appPackage, const std::string& marketPackage);

// Marks its object to survive scene loads when the object is created.
class DontDestroy : public engine::Component {
 protected:
  void Awake() override;
};

}  // namespace LumbraStartup
