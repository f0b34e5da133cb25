/*
 * Turns the shared SDK enumerations and the stored login callback into text for logs and reports.
 */
#include "sdk/sdk_types.h"

namespace Ostrel::SDK {

std::string ToString(SDKID id) {
  switch (id) {
    case SDKID::ThinkingData: return "ThinkingData";
    case SDKID::GoogleSignin: return "GoogleSignin";
    case SDKID::FacebookSignin: return "FacebookSignin";
    case SDKID::AppsFlyer: return "AppsFlyer";
  }
  // GoogleSignin combined with AppsFlyer, 2 + 16, is no member and gives "18".
  return std::to_string(static_cast<std::int32_t>(id));
}

std::string ToString(SDKActionStatus status) {
  switch (status) {
    case SDKActionStatus::Succeed: return "Succeed";
    case SDKActionStatus::Canceled: return "Canceled";
    case SDKActionStatus::Failed: return "Failed";
  }
  return std::to_string(static_cast<std::int32_t>(status));
}

std::string ToString(ErrorCode code) {
  switch (code) {
    case ErrorCode::None: return "None";
    case ErrorCode::SDK_NOT_INITIALIZED: return "SDK_NOT_INITIALIZED";
    case ErrorCode::SDK_NOT_SIGNED_IN: return "SDK_NOT_SIGNED_IN";
    case ErrorCode::UNKNOWN_ERROR: return "UNKNOWN_ERROR";
  }
  // Negative numbers keep their sign: -1 is UNKNOWN_ERROR above, while -2 gives "-2".
  return std::to_string(static_cast<std::int32_t>(code));
}

// A std::function has no portable name for its target, so any set callback gives the same fixed
// text.
std::string LoginBindActionText(const LoginBindCallback& action) { return action ? "Ostrel.SDK.LoginBindAction" : ""; }

}  // namespace Ostrel::SDK
