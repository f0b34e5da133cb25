#pragma once
// Our interface to the ThinkingData analytics SDK: exactly the calls the analytics wrapper
// makes, in the form it makes them. Desktop build: desktop_thinking_analytics.h; recording
// fake for tests: fake_thinking_analytics.h. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {
class GameObject;
}

namespace vendor::thinking_analytics {

enum class NetworkType { DEFAULT, WIFI, ALL };
enum class Mode { NORMAL, DEBUG, DEBUG_ONLY };
enum class TimeZone { Local, UTC };

// Automatic events, combined as bits.
enum AutoTrackEvents : int { APP_START = 1, APP_END = 2, APP_CRASH = 16, APP_INSTALL = 32 };

// One project the SDK reports to.
struct Token {
  std::string appid;
  std::string serverUrl;
  Mode mode = Mode::NORMAL;
  TimeZone timeZone = TimeZone::Local;
  std::string timeZoneId;  // empty: none
};

class IThinkingAnalytics {
 public:
  virtual ~IThinkingAnalytics() = default;

  // Adds the SDK's main component to `host`; the calls below configure that component.
  virtual void AddMainComponent(engine::GameObject& host) = 0;
  virtual void SetNetworkType(NetworkType type) = 0;
  virtual void SetTokens(const std::vector<Token>& tokens) = 0;
  virtual void StartThinkingAnalytics(const std::vector<Token>& tokens) = 0;
  virtual void EnableAutoTrack(int events, const nlohmann::json& properties, const std::string& appId) = 0;
  virtual void SetIsPrintLog(bool print) = 0;
  // The identifier the SDK gives this device.
  virtual std::string GetDeviceId() = 0;
};

std::string_view Name(NetworkType type);
std::string_view Name(Mode mode);
std::string_view Name(TimeZone zone);

// The layer in use: the desktop build unless a test installed another one.
IThinkingAnalytics& Analytics();
// nullptr brings the desktop build back.
void InstallAnalytics(std::shared_ptr<IThinkingAnalytics> layer);

}  // namespace vendor::thinking_analytics
