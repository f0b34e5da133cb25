#pragma once
// A scripted, recording Facebook layer for tests. Each call that acts (not the state
// queries) is kept as one line of text
// ("LogInWithReadPermissions(public_profile,email)"); the answers come from the public
// members, set by the test beforehand. Status retrievals and logins answer within the
// call when an answer is scripted and never otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/facebook/facebook.h"

namespace vendor::facebook {

class FakeFacebook final : public IFacebook {
 public:
  explicit FakeFacebook(std::shared_ptr<std::vector<std::string>> calls) : _calls(std::move(calls)) {}

  bool initialized = false;
  bool loggedIn = false;
  std::shared_ptr<const AccessToken> currentToken;
  std::optional<LoginStatusResult> statusAnswer;
  std::optional<LoginResult> loginAnswer;
  // What IsLoggedIn answers once a login has answered.
  bool loggedInAfterLogin = false;

  const std::vector<std::string>& Calls() const { return *_calls; }

  // Ends a pending Init: sets `initialized` and calls its completion handler.
  void FinishInit(bool initialised);
  // The SDK shows (false) or hides (true) its own view over the game.
  void ShowGame(bool isGameShown);

  bool IsInitialized() override { return initialized; }
  void Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideUnity,
            const std::optional<std::string>& authResponse) override;
  void ActivateApp() override;
  bool IsLoggedIn() override { return loggedIn; }
  std::shared_ptr<const AccessToken> CurrentAccessToken() override { return currentToken; }
  void RetrieveLoginStatus(std::function<void(const LoginStatusResult&)> handler) override;
  void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                std::function<void(const LoginResult&)> handler) override;
  void LogOut() override;

 private:
  std::shared_ptr<std::vector<std::string>> _calls;
  std::function<void()> _onInit;
  std::function<void(bool)> _onHide;
};

// Makes a fake the Facebook layer in use and returns it; `calls` defaults to a log of its own.
std::shared_ptr<FakeFacebook> InstallFakeFacebook(
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>());

}  // namespace vendor::facebook
