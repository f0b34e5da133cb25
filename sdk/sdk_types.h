#pragma once
// The types every SDK wrapper and its callers share: the SDK identifiers, the set-up
// status, the error codes with their names as text (for log lines and analytics reports),
// the SDK error type, the set-up callback and the wrapper contract `IThirdSDK`.
// Main thread only.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace Ostrel::SDK {

// One bit per SDK, but never combined: each wrapper reports exactly one.
enum class SDKID : std::int32_t { ThinkingData = 1, GoogleSignin = 2, FacebookSignin = 4, AppsFlyer = 16 };
enum class SDKActionStatus : std::int32_t { Succeed = 0, Canceled = 1, Failed = 2 };
enum class ErrorCode : std::int32_t { None = 0, SDK_NOT_INITIALIZED = 1, SDK_NOT_SIGNED_IN = 2, UNKNOWN_ERROR = -1 };

// The member's name ("ThinkingData", "Succeed", "SDK_NOT_INITIALIZED"); a value that is no
// member gives its number in decimal.
std::string ToString(SDKID id);
std::string ToString(SDKActionStatus status);
std::string ToString(ErrorCode code);

// An SDK failure with a code, for the game and for wrappers that report failures; the
// wrappers of this framework never create one. what() is the message.
class SDKException : public std::runtime_error {
 public:
  SDKException(ErrorCode code, const std::string& message)
      : std::runtime_error(message), errorCode(code), _message(message) {}

  const std::string& errorMessage() const { return _message; }

  ErrorCode errorCode;

 private:
  std::string _message;
};

// The answer of a set-up: a status and the error that goes with it (nullptr when none; the
// pointer is valid during the call only). Every receiver accepts an empty callback and
// then does not call it.
using SDKActionCallback = std::function<void(SDKActionStatus status, const SDKException* exception)>;

// The hand-over of a successful sign-in to the game (`LoginBindAction` of the sign-in
// wrappers): the channel (1 Facebook, 2 Google), the account's token and its user id.
using LoginBindCallback = std::function<void(std::int32_t channel, const std::string& token, const std::string& userId)>;

// The text form of a stored hand-over for the log: "" when none is set.
std::string LoginBindActionText(const LoginBindCallback& action);

// The contract of a wrapper. `Setup` answers through its callback exactly once, now or in
// a later frame; `OnTeardown` releases what `Setup` registered.
class IThirdSDK {
 public:
  virtual ~IThirdSDK() = default;
  virtual bool isReady() const = 0;
  virtual SDKID sdkId() const = 0;
  virtual void Setup(SDKActionCallback callback) = 0;
  virtual void OnTeardown() = 0;
};

}  // namespace Ostrel::SDK
