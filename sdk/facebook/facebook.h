#pragma once
// Our interface to the Facebook SDK: exactly the calls and results the Facebook login
// wrapper uses. Desktop build: no account exists here, so a login ends cancelled; the
// recording fake is fake_facebook.h. The SDK calls its handlers on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vendor::facebook {

struct AccessToken {
  std::string TokenString;  // secret: never logged
  std::string UserId;
  std::chrono::system_clock::time_point ExpirationTime;
  std::vector<std::string> Permissions;  // in the SDK's order
};

// The answer of a login-status retrieval.
struct LoginStatusResult {
  std::string Error;  // empty when none
  bool Failed = false;
  std::shared_ptr<const vendor::facebook::AccessToken> AccessToken;
};

// The answer of a login.
struct LoginResult {
  std::string RawResult;
  std::string Error;  // empty when none
  std::shared_ptr<const vendor::facebook::AccessToken> AccessToken;
};

class IFacebook {
 public:
  virtual ~IFacebook() = default;

  virtual bool IsInitialized() = 0;
  // `onInitComplete` runs when initialisation ends (initialised or not); `onHideUnity`
  // runs with false when the SDK shows its own view over the game, true when it hides it.
  virtual void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideUnity,
                    const std::optional<std::string>& authResponse) = 0;
  virtual void ActivateApp() = 0;
  virtual bool IsLoggedIn() = 0;
  // The current access token; nullptr when none.
  virtual std::shared_ptr<const AccessToken> CurrentAccessToken() = 0;
  // The Android part's login-status retrieval.
  virtual void RetrieveLoginStatus(std::function<void(const LoginStatusResult&)> handler) = 0;
  virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                        std::function<void(const LoginResult&)> handler) = 0;
  virtual void LogOut() = 0;
};

// Initialised at once; never logged in; a login answers cancelled within the call, a
// status retrieval answers failed.
class DesktopFacebook final : public IFacebook {
 public:
  bool IsInitialized() override { return _initialized; }
  void Init(std::function<void()> onInitComplete, std::function<void(bool)>, const std::optional<std::string>&) override;
  void ActivateApp() override {}
  bool IsLoggedIn() override { return false; }
  std::shared_ptr<const AccessToken> CurrentAccessToken() override { return nullptr; }
  void RetrieveLoginStatus(std::function<void(const LoginStatusResult&)> handler) override;
  void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                std::function<void(const LoginResult&)> handler) override;
  void LogOut() override {}

 private:
  bool _initialized = false;
};

// The layer in use: the desktop build unless a test installed another one.
IFacebook& Facebook();
// nullptr brings the desktop build back.
void InstallFacebook(std::shared_ptr<IFacebook> layer);

}  // namespace vendor::facebook
