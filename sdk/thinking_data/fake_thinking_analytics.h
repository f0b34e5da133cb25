#pragma once
// A recording analytics layer for tests: every call is kept as one line of text with its
// arguments ("SetNetworkType(ALL)"), in call order, in a log that a test may share with
// the other fakes to see the order across layers. Install it with InstallFakeAnalytics().

#include <memory>
#include <string>
#include <vector>

#include "sdk/thinking_data/thinking_analytics.h"

namespace vendor::thinking_analytics {

class FakeThinkingAnalytics final : public IThinkingAnalytics {
 public:
  explicit FakeThinkingAnalytics(std::shared_ptr<std::vector<std::string>> calls)
      : _calls(std::move(calls)) {}

  // What GetDeviceId answers (GetDeviceId is not recorded: records read it).
  std::string deviceId = "fake-device-id";

  const std::vector<std::string>& Calls() const { return *_calls; }

  void AddMainComponent(engine::GameObject& host) override;
  void SetNetworkType(NetworkType type) override;
  void SetTokens(const std::vector<Token>& tokens) override;
  void StartThinkingAnalytics(const std::vector<Token>& tokens) override;
  void EnableAutoTrack(int events, const nlohmann::json& properties, const std::string& appId) override;
  void SetIsPrintLog(bool print) override;
  std::string GetDeviceId() override { return deviceId; }

 private:
  std::shared_ptr<std::vector<std::string>> _calls;
};

// Makes a fake the analytics layer in use and returns it; `calls` defaults to a log of its own.
std::shared_ptr<FakeThinkingAnalytics> InstallFakeAnalytics(
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>());

}  // namespace vendor::thinking_analytics
