#pragma once
// A recording attribution layer for tests: each call as one line of text with its
// arguments ("initSDK(key,app,null)"), in order; `initError` makes initSDK throw it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/apps_flyer/apps_flyer.h"

namespace vendor::appsflyer {

class FakeAppsFlyer final : public IAppsFlyer {
 public:
  explicit FakeAppsFlyer(std::shared_ptr<std::vector<std::string>> calls) : _calls(std::move(calls)) {}

  // When set, initSDK records its call, then throws std::runtime_error with this text.
  std::optional<std::string> initError;

  const std::vector<std::string>& Calls() const { return *_calls; }

  void setIsDebug(bool debug) override;
  void initSDK(const std::string& devKey, const std::string& appID, IConversionListener* listener) override;
  void startSDK() override;

 private:
  std::shared_ptr<std::vector<std::string>> _calls;
};

// Makes a fake the attribution layer in use and returns it; `calls` defaults to a log of its own.
std::shared_ptr<FakeAppsFlyer> InstallFakeAppsFlyer(
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>());

}  // namespace vendor::appsflyer
