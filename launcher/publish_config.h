#pragma once
// The publishing configuration that the configuration service answers at start-up: plain
// records whose public members are the reply's JSON form. Reading is tolerant: members a
// record lacks are ignored, members the reply lacks (or gives as another JSON type) keep
// their defaults. `AppStartup` applies the reply (get_config.h); the game module reads the
// properties through `AppInfo::GamePropsConfig`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LumbraStartup {

struct GameServerList {
  std::string name;
  std::string url;
  std::string ws;
};

struct GamePropsConfig {
  std::string server;
  std::string serverAnalytics;  // the analytics address
  std::string serverWs;
  std::string cdnUrl;           // the content server address, ending in "/"
  int32_t openDebug = 0;        // 1: debug logging and the log console on
  bool forceUpdate = false;     // true: start-up stops at the store dialog
  bool facebook = false;
  bool google = false;
  std::vector<GameServerList> selectableServer;
};

struct GamePublishConfigData {
  std::string id;
  std::string project;
  std::string env;
  std::string plat;
  std::shared_ptr<GamePropsConfig> props;  // null when the reply has none
  bool cfgDefault = false;
};

struct GamePublishConfig {
  int32_t code = 0;
  std::shared_ptr<GamePublishConfigData> data;  // null when the reply has none
};

// The reply read into its records; nothing for a body that is not a JSON object (the JSON
// value null, empty or malformed text, an array, ...). Never throws.
std::optional<GamePublishConfig> ReadPublishConfig(std::string_view body);

}  // namespace LumbraStartup
