/*
 * Records the acting Facebook calls as text and plays back the answers a test has scripted. Init
 * only stores its two handlers, which the test runs later through FinishInit and ShowGame, while
 * status and login handlers run inside the call itself. InstallFakeFacebook puts the fake in use
 * and also returns it, so test and wrapper work on one object.
 */
#include "sdk/facebook/fake_facebook.h"

namespace vendor::facebook {

void FakeFacebook::FinishInit(bool initialised) {
  // Set before the handler runs, because the wrapper's handler asks IsInitialized.
  initialized = initialised;
  if (_onInit) _onInit();
}

void FakeFacebook::ShowGame(bool isGameShown) {
  if (_onHide) _onHide(isGameShown);
}

void FakeFacebook::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideUnity,
                        const std::optional<std::string>& authResponse) {
  _calls->push_back(std::string("Init(") + (onInitComplete ? "onInit" : "null") + "," + (onHideUnity ? "onHide" : "null") +
                    "," + (authResponse ? *authResponse : "null") + ")");
  _onInit = std::move(onInitComplete);
  _onHide = std::move(onHideUnity);
}

void FakeFacebook::ActivateApp() { _calls->push_back("ActivateApp()"); }

void FakeFacebook::RetrieveLoginStatus(std::function<void(const LoginStatusResult&)> handler) {
  _calls->push_back("RetrieveLoginStatus()");
  if (statusAnswer && handler) handler(*statusAnswer);
}

void FakeFacebook::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                            std::function<void(const LoginResult&)> handler) {
  std::string list;
  for (const auto& p : permissions) list += (list.empty() ? "" : ",") + p;
  _calls->push_back("LogInWithReadPermissions(" + list + ")");
  if (!loginAnswer) return;
  // The state changes before the handler runs, since the wrapper's handler asks IsLoggedIn to tell
  // success from failure.
  loggedIn = loggedInAfterLogin;
  if (handler) handler(*loginAnswer);
}

void FakeFacebook::LogOut() {
  _calls->push_back("LogOut()");
  loggedIn = false;
}

std::shared_ptr<FakeFacebook> InstallFakeFacebook(std::shared_ptr<std::vector<std::string>> calls) {
  auto fake = std::make_shared<FakeFacebook>(std::move(calls));
  InstallFacebook(fake);
  return fake;
}

}  // namespace vendor::facebook
