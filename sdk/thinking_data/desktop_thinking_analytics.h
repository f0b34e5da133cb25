#pragma once
// The analytics layer where no ThinkingData SDK exists: it sends nothing anywhere. Its
// device id is made once (a random UUID) and kept in the stored preferences, so it stays
// the same across runs.

#include "sdk/thinking_data/thinking_analytics.h"

namespace vendor::thinking_analytics {

class DesktopThinkingAnalytics final : public IThinkingAnalytics {
 public:
  // The stored preference that keeps the device id.
  static constexpr char kDeviceIdKey[] = "ostrel.analytics.deviceId";

  void AddMainComponent(engine::GameObject&) override {}
  void SetNetworkType(NetworkType) override {}
  void SetTokens(const std::vector<Token>&) override {}
  void StartThinkingAnalytics(const std::vector<Token>&) override {}
  void EnableAutoTrack(int, const nlohmann::json&, const std::string&) override {}
  void SetIsPrintLog(bool) override {}
  std::string GetDeviceId() override;
};

}  // namespace vendor::thinking_analytics
