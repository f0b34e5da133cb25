/*
 * Wraps the Facebook layer for set-up, login and logout, and passes a successful login on to the
 * game. OnLogin takes one of three routes (already logged in, status retrieval, permission login),
 * and each ends in toNetLogin or in a log line. toNetLogin alone calls LoginBindAction, so its
 * null check covers all three routes. The handlers given to the layer capture this, so the wrapper
 * has to outlive calls still waiting for an answer.
 */
#include "sdk/facebook/facebook_login_sdk.h"

#include <chrono>

#include "core/log.h"
#include "engine/time.h"
#include "sdk/third_sdk.h"

namespace Ostrel::SDK {
namespace {

namespace fb = vendor::facebook;

bool NotExpired(const fb::AccessToken& token) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(engine::Time::UnixMilliseconds()));
  // Strictly later: a token that expires in this very millisecond already counts as expired.
  return token.ExpirationTime > now;
}

}  // namespace

FacebookLoginSDK* FacebookLoginSDK::Inst() { return detail::CachedInst<FacebookLoginSDK>(); }

void FacebookLoginSDK::Setup(SDKActionCallback callback) {
  Log::I("facebook登录--注册sdk");
  auto& facebook = fb::Facebook();
  if (facebook.IsInitialized()) {
    facebook.ActivateApp();
  } else {
    facebook.Init([this] { InitCallback(); }, [this](bool isGameShown) { OnHideGame(isGameShown); }, std::nullopt);
  }
  if (callback) callback(SDKActionStatus::Succeed, nullptr);
}

void FacebookLoginSDK::InitCallback() {
  auto& facebook = fb::Facebook();
  // The completion handler carries no result, so the state is asked again to tell success from
  // failure.
  if (facebook.IsInitialized()) return facebook.ActivateApp();
  Log::I("Failed to Initialize the Facebook SDK");
}

void FacebookLoginSDK::OnHideGame(bool isGameShown) { engine::Time::SetTimeScale(isGameShown ? 1.0f : 0.0f); }

void FacebookLoginSDK::OnLogin() {
  auto& facebook = fb::Facebook();
  if (facebook.IsLoggedIn()) {
    Log::I("You have logined!");
    // The temporary shared_ptr lives until toNetLogin returns, which keeps the raw pointer valid
    // during the hand-over.
    return toNetLogin(facebook.CurrentAccessToken().get());
  }
  if (const auto token = facebook.CurrentAccessToken(); token && NotExpired(*token))
    return facebook.RetrieveLoginStatus([this](const fb::LoginStatusResult& result) { OnLoginStatus(result); });
  facebook.LogInWithReadPermissions({"public_profile", "email"},
                                    [this](const fb::LoginResult& result) { OnLoginResult(result); });
}

void FacebookLoginSDK::OnLoginStatus(const fb::LoginStatusResult& result) {
  if (!result.Error.empty()) return Log::I("facebok登录失败===" + result.Error);
  if (result.Failed) return Log::I("facebok登录失败: Access Token could not be retrieved");
  toNetLogin(result.AccessToken.get());
}

void FacebookLoginSDK::OnLoginResult(const fb::LoginResult& result) {
  // A cancelled login can come with an empty Error, so the login state decides here, not the error
  // text.
  if (!fb::Facebook().IsLoggedIn()) return Log::I("facebok登录失败===" + result.RawResult + "+++" + result.Error);
  toNetLogin(result.AccessToken.get());
  if (!result.AccessToken) return;
  for (const auto& permission : result.AccessToken->Permissions) Log::I(permission);
}

void FacebookLoginSDK::toNetLogin(const fb::AccessToken* token) {
  if (!token) return Log::I("facebok登录失败: Access Token could not be retrieved");
  Log::I("UserId==" + token->UserId);
  Log::I("LoginBindAction==" + LoginBindActionText(LoginBindAction));
  // A copy: the game may replace its callback while it runs.
  if (const auto handOver = LoginBindAction) handOver(kChannel, token->TokenString, token->UserId);
}

void FacebookLoginSDK::OnLoginOut() { fb::Facebook().LogOut(); }

}  // namespace Ostrel::SDK
