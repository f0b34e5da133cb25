#pragma once
// The launcher's build constants, the configuration service's address, and the properties
// of the applied configuration for the game module. Process-wide, reset between tests.

#include <memory>
#include <string>
#include <string_view>

#include "launcher/publish_config.h"

namespace LumbraStartup {

struct AppInfo {
  static constexpr std::string_view Code = "1.9.0";
  static constexpr bool OpenHotFix = true;
  static constexpr std::string_view Channel = "android";

  // The `configServiceUrl` setting followed by "/config/project/brelda/android" and the
  // query "?version=1.9.0"; formed on first use after start (or a test reset).
  static const std::string& ConfigUrl();
  // Null until a configuration reply is applied; once set, never replaced.
  static std::shared_ptr<LumbraStartup::GamePropsConfig>& GamePropsConfig();
};

}  // namespace LumbraStartup
