// The demo's game module. App.Main asks each metadata module for its name, loads the
// game's text asset "greeting" through the asset facade, shows it as the download
// screen's title and in the log, and quits with exit code 0. It links no framework
// library: every framework call below resolves against the launcher executable.

#include <string>

#include "assets/assets.h"
#include "assets/providers/asset_provider.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/asset_object.h"
#include "launcher/download_ui.h"
#include "platform/modules/module_abi.h"

extern "C" const char* ostrel_sample_meta_core();
extern "C" const char* ostrel_sample_meta_system();
extern "C" const char* ostrel_sample_meta_system_core();
extern "C" const char* ostrel_sample_meta_json();

namespace {

void Main() {
  Ostrel::Log::I(std::string("game: metadata ") + ostrel_sample_meta_core() + ", " + ostrel_sample_meta_system() +
                 ", " + ostrel_sample_meta_system_core() + ", " + ostrel_sample_meta_json());
  std::string text = "(the greeting is missing)";
  if (const auto provider = Ostrel::Asset::Assets::LoadAsset<engine::TextAsset>("greeting")) {
    if (const auto asset = provider->AssetAs<engine::TextAsset>()) text = std::string(asset->text());
    provider->Release();
  }
  Ostrel::Log::I("game: " + text);
  if (const auto screen = LumbraStartup::DownloadUI::Inst()) screen->SetTitle(text);
  engine::Application::Quit(0);
}

const OstrelMethodInfo kMethods[] = {{"Main", &Main}};
const OstrelTypeInfo kTypes[] = {{"App", kMethods, 1}};
const OstrelModuleTypes kTable = {OSTREL_MODULE_ABI_VERSION, kTypes, 1};

}  // namespace

OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { return &kTable; }
