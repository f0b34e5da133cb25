#pragma once
// The attribution wrapper: during the registry's set-up pass it initialises and starts
// AppsFlyer, which then runs on its own; AppsFlyer's own success or failure is not
// observed. `AppsFlyerSdkMgr` is a process-wide dispatcher kept for the game; nothing in
// the framework dispatches on it. Main thread only.

#include <string>

#include "core/event_dispatcher.h"
#include "sdk/sdk_types.h"

namespace Ostrel::SDK {

class AppsFlyerSDK : public IThirdSDK {
 public:
  // The registered attribution wrapper; nullptr until Setup registered one. Borrowed.
  static AppsFlyerSDK* Inst();

  // The app identifier handed to AppsFlyer; "" unless the game sets it before Setup.
  std::string appID;

  // Never set by the wrapper: false unless the game sets it.
  bool isReady() const override { return _isReady; }
  void isReady(bool ready) { _isReady = ready; }
  SDKID sdkId() const override { return SDKID::AppsFlyer; }
  // Initialises and starts AppsFlyer, then answers Succeed. An error raised by AppsFlyer
  // leaves this call before the answer.
  void Setup(SDKActionCallback callback) override;
  void OnTeardown() override {}

 private:
  static const std::string& devKey();

  bool _isReady = false;
};

class AppsFlyerSdkMgr : public EventDispatcher {
 public:
  // The one dispatcher, made on first read. Borrowed: it lives for the process.
  static AppsFlyerSdkMgr& Inst();
};

}  // namespace Ostrel::SDK
