/*
 * Runs the set-up pass over the registered wrappers and folds their answers into one status.
 * SetupWith stores the callback and appends the wrappers, CheckAndSetupRegistedSDK starts them one
 * by one, and every answer comes back through SetUpCallBack, which closes the pass once the counts
 * reach the number of entries. The two counters and the stored callback belong to the running pass
 * and are cleared at its end; the wrapper list and the ready flag stay.
 */
#include "sdk/third_sdk.h"

#include <string>
#include <utility>

#include "core/log.h"
#include "sdk/apps_flyer/apps_flyer_sdk.h"
#include "sdk/facebook/facebook_login_sdk.h"
#include "sdk/google/google_login_sdk.h"
#include "sdk/thinking_data/thinking_data_sdk.h"

namespace Ostrel::SDK {
namespace {

struct RegistryState {
  std::unique_ptr<ThirdSDK> inst;
};

}  // namespace

ThirdSDK& ThirdSDK::Inst() {
  auto& inst = engine::ProcessState<RegistryState>().inst;
  if (!inst) inst = std::make_unique<ThirdSDK>();
  return *inst;
}

ThirdSDK::~ThirdSDK() {
  for (const auto& sdk : sdks) sdk->OnTeardown();
}

void ThirdSDK::Setup(SDKActionCallback callback) {
  std::vector<std::unique_ptr<IThirdSDK>> four;
  four.push_back(std::make_unique<ThinkingDataSDK>());
  four.push_back(std::make_unique<GoogleLoginSDK>());
  four.push_back(std::make_unique<FacebookLoginSDK>());
  four.push_back(std::make_unique<AppsFlyerSDK>());
  SetupWith(std::move(callback), std::move(four));
}

void ThirdSDK::SetupWith(SDKActionCallback callback, std::vector<std::unique_ptr<IThirdSDK>> wrappers) {
  stepCallback = std::move(callback);
  for (auto& sdk : wrappers) sdks.push_back(std::move(sdk));
  CheckAndSetupRegistedSDK();
}

IThirdSDK* ThirdSDK::GetSDK(SDKID id) const {
  for (const auto& sdk : sdks)
    if (sdk->sdkId() == id) return sdk.get();
  return nullptr;
}

void ThirdSDK::CheckAndSetupRegistedSDK() {
  // By index over the entries present now: a wrapper's Setup may register more.
  const std::size_t count = sdks.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The callback captures this pointer, not a reference to the vector slot: the slot may move
    // when the list grows, the wrapper itself does not.
    IThirdSDK* sdk = sdks[i].get();
    sdk->Setup([this, sdk](SDKActionStatus status, const SDKException* error) { SetUpCallBack(*sdk, status, error); });
  }
}

void ThirdSDK::SetUpCallBack(IThirdSDK& sdk, SDKActionStatus st, const SDKException* exp) {
  const std::string name = ToString(sdk.sdkId());
  const std::string errorText = exp ? exp->what() : "";
  // Canceled counts as a failure too.
  if (st != SDKActionStatus::Succeed) {
    Log::E("[ThirdSDK] SDK:" + name + " Init Failed!\n" + errorText);
    ++initFailCount;
  } else {
    Log::I("[ThirdSDK] SDK:" + name + " Init Success!\n" + errorText);
    ++initSucceedCount;
  }
  const auto entries = static_cast<std::int32_t>(sdks.size());
  if (initSucceedCount + initFailCount < entries) return;

  _isReady = true;
  // Example: Succeed, Canceled, Succeed over three entries gives 2 and 1; the sum 3 closes the
  // pass, and 2 against 3 gives Failed.
  const auto overall = initSucceedCount == entries ? SDKActionStatus::Succeed : SDKActionStatus::Failed;
  // The pass is over before the callback runs, so the callback may start another one.
  auto callback = std::exchange(stepCallback, nullptr);
  initSucceedCount = 0;
  initFailCount = 0;
  if (callback) callback(overall, nullptr);
}

}  // namespace Ostrel::SDK
