/*
 * Runs the attribution layer's set-up calls in a fixed order and then answers the caller. The key
 * comes from the current settings, the app identifier from the public field, so both must be set
 * before Setup.
 */
#include "sdk/apps_flyer/apps_flyer_sdk.h"

#include <memory>

#include "core/log.h"
#include "core/settings.h"
#include "engine/reset.h"
#include "sdk/apps_flyer/apps_flyer.h"
#include "sdk/setting_warning.h"
#include "sdk/third_sdk.h"

namespace Ostrel::SDK {
namespace {

struct MgrState {
  std::unique_ptr<AppsFlyerSdkMgr> inst;
};

}  // namespace

AppsFlyerSDK* AppsFlyerSDK::Inst() { return detail::CachedInst<AppsFlyerSDK>(); }

const std::string& AppsFlyerSDK::devKey() { return Settings::Current().attributionDevKey; }

void AppsFlyerSDK::Setup(SDKActionCallback callback) {
  detail::WarnOnceIfEmpty("attributionDevKey", devKey());
  Log::I("appsFlyer--注册sdk");
  auto& appsFlyer = vendor::appsflyer::AppsFlyer();
  appsFlyer.setIsDebug(false);
  appsFlyer.initSDK(devKey(), appID, nullptr);
  appsFlyer.startSDK();
  // Reached when none of the three calls threw; a caller may pass an empty callback.
  if (callback) callback(SDKActionStatus::Succeed, nullptr);
}

AppsFlyerSdkMgr& AppsFlyerSdkMgr::Inst() {
  // The pointer starts null, so the first call makes the dispatcher and later calls return the
  // same one.
  auto& inst = engine::ProcessState<MgrState>().inst;
  if (!inst) inst = std::make_unique<AppsFlyerSdkMgr>();
  return *inst;
}

}  // namespace Ostrel::SDK
