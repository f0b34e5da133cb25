#pragma once
// The Facebook login wrapper. The game stores `LoginBindAction`, then calls OnLogin; a
// successful login hands the channel (1), the access token and the user id to it. A failed
// or cancelled login is only logged. The Facebook SDK keeps the signed-in account; the
// wrapper keeps no login state of its own. The token text is never logged.
// Main thread only: the Facebook SDK answers on the main thread.

#include <string>

#include "sdk/facebook/facebook.h"
#include "sdk/sdk_types.h"

namespace Ostrel::SDK {

class FacebookLoginSDK : public IThirdSDK {
 public:
  static constexpr std::int32_t kChannel = 1;

  // The registered Facebook wrapper; nullptr until Setup registered one. Borrowed.
  static FacebookLoginSDK* Inst();

  // Empty until the game sets it; called again by every successful login.
  LoginBindCallback LoginBindAction;

  // Never set by the wrapper: false unless the game sets it.
  bool isReady() const override { return _isReady; }
  void isReady(bool ready) { _isReady = ready; }
  SDKID sdkId() const override { return SDKID::FacebookSignin; }
  // Activates or initialises the Facebook SDK and answers Succeed at once, without
  // waiting for the initialisation to end.
  void Setup(SDKActionCallback callback) override;
  void OnTeardown() override {}

  // Starts a login: hands over at once when already logged in, asks for the login status
  // when a current token has not expired, otherwise logs in with "public_profile" and
  // "email".
  void OnLogin();
  // The hand-over of `token`; a missing token is logged as not retrieved.
  void toNetLogin(const vendor::facebook::AccessToken* token);
  void OnLoginOut();

 private:
  void InitCallback();
  void OnHideGame(bool isGameShown);
  void OnLoginStatus(const vendor::facebook::LoginStatusResult& result);
  void OnLoginResult(const vendor::facebook::LoginResult& result);

  bool _isReady = false;
};

}  // namespace Ostrel::SDK
