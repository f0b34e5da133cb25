/*
 * Builds the configuration address once and holds the applied properties, both in one AppInfoState
 * owned by the process state.
 */
#include "launcher/app_info.h"

#include <optional>

#include "core/settings.h"
#include "engine/log.h"
#include "engine/reset.h"

namespace LumbraStartup {
namespace {

struct AppInfoState {
  std::optional<std::string> configUrl;
  std::shared_ptr<LumbraStartup::GamePropsConfig> props;
};

}  // namespace

const std::string& AppInfo::ConfigUrl() {
  auto& state = engine::ProcessState<AppInfoState>();
  // The address is cached even when the setting is empty, so the warning comes once and a later
  // settings change has no effect until a reset.
  if (!state.configUrl) {
    const std::string& origin = Ostrel::Settings::Current().configServiceUrl;
    if (origin.empty()) engine::Debug::LogWarning("setting configServiceUrl is empty: the configuration request will fail");
    state.configUrl = origin + "/config/project/brelda/" + std::string(Channel) + "?version=" + std::string(Code);
  }
  return *state.configUrl;
}

// Returns the stored pointer by reference, so assigning through it publishes the properties.
std::shared_ptr<LumbraStartup::GamePropsConfig>& AppInfo::GamePropsConfig() { return engine::ProcessState<AppInfoState>().props; }

}  // namespace LumbraStartup
