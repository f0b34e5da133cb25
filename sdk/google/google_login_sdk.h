#pragma once
// The Google sign-in wrapper. The game stores `LoginBindAction`, then calls OnLogin; a
// successful sign-in hands the channel (2), the ID token and the user id to it. A failed
// or cancelled sign-in is only logged. The plugin's answer may arrive on another thread:
// it is posted to the main-thread queue, so the result lines and the hand-over always run
// on the main thread, at the start of the next frame. The ID token is never logged.

#include <memory>
#include <string>

#include "sdk/google/google_sign_in.h"
#include "sdk/sdk_types.h"

namespace Ostrel::SDK {

class GoogleLoginSDK : public IThirdSDK {
 public:
  static constexpr std::int32_t kChannel = 2;

  // The registered Google wrapper; nullptr until Setup registered one. Borrowed.
  static GoogleLoginSDK* Inst();

  // Empty until the game sets it; called again by every successful sign-in.
  LoginBindCallback LoginBindAction;

  // Never set by the wrapper: false unless the game sets it.
  bool isReady() const override { return _isReady; }
  void isReady(bool ready) { _isReady = ready; }
  SDKID sdkId() const override { return SDKID::GoogleSignin; }
  // Installs a configuration asking for an ID token for the web client, then answers
  // Succeed.
  void Setup(SDKActionCallback callback) override;
  void OnTeardown() override {}

  // Starts a sign-in; its result is handled on the main thread in a later frame.
  void OnLogin();
  void OnLoginOut();

 private:
  static const std::string& webClientId();
  void OnAuthenticationFinished(const vendor::google_sign_in::SignInTask& task);

  std::shared_ptr<vendor::google_sign_in::Configuration> configuration;
  bool _isReady = false;
};

}  // namespace Ostrel::SDK
