/*
 * Sets up the Google Sign-In layer and turns a finished sign-in task into a log line and, on
 * success, a call of the game's callback. The continuation attached by OnLogin only posts the task
 * to the main-thread queue, where OnAuthenticationFinished reads it. The posted work uses this, so
 * after a reset it relies on its ticket to be dropped.
 */
#include "sdk/google/google_login_sdk.h"

#include "core/log.h"
#include "core/settings.h"
#include "engine/main_thread_queue.h"
#include "sdk/setting_warning.h"
#include "sdk/third_sdk.h"

namespace Ostrel::SDK {
namespace {

namespace gs = vendor::google_sign_in;

}  // namespace

GoogleLoginSDK* GoogleLoginSDK::Inst() { return detail::CachedInst<GoogleLoginSDK>(); }

const std::string& GoogleLoginSDK::webClientId() { return Settings::Current().googleWebClientId; }

void GoogleLoginSDK::Setup(SDKActionCallback callback) {
  detail::WarnOnceIfEmpty("googleWebClientId", webClientId());
  Log::I("谷歌--注册sdk");
  auto& google = gs::GoogleSignIn();
  configuration = std::make_shared<gs::Configuration>(gs::Configuration{webClientId(), true, false});
  google.SetConfiguration(configuration);
  // The desktop layer and the fake return the very object set above, so these writes repeat values
  // it already holds; a null answer skips them.
  if (const auto installed = google.GetConfiguration()) {
    installed->UseGameSignIn = false;
    installed->RequestIdToken = true;
  }
  if (callback) callback(SDKActionStatus::Succeed, nullptr);
}

void GoogleLoginSDK::OnLogin() {
  // Taken before the sign-in starts, so a reset between request and answer leaves the ticket out
  // of date.
  const auto ticket = engine::MainThreadQueue::CurrentTicket();
  const auto task = gs::GoogleSignIn().SignIn();
  if (!task) return;
  task->ContinueWith([this, ticket](const std::shared_ptr<const gs::SignInTask>& task) {
    // Capturing the shared_ptr keeps the task and its result alive until the queue runs this.
    engine::MainThreadQueue::Post(ticket, [this, task] { OnAuthenticationFinished(*task); });
  });
}

void GoogleLoginSDK::OnAuthenticationFinished(const gs::SignInTask& task) {
  if (task.IsFaulted()) {
    const auto& error = task.Exception();
    if (error.InnerErrors.empty()) return Log::I("Got Unexpected Exception?!?" + error.Text);
    const auto& first = error.InnerErrors.front();
    return Log::I("Got Error: " + std::string(gs::Name(first.Status)) + " " + first.Message);
  }
  if (task.IsCanceled()) return Log::I("谷歌--Canceled");
  const auto& user = task.Result();
  Log::I("谷歌--成功" + user.UserId);
  Log::I("LoginBindAction==" + LoginBindActionText(LoginBindAction));
  if (const auto handOver = LoginBindAction) handOver(kChannel, user.IdToken, user.UserId);
}

void GoogleLoginSDK::OnLoginOut() { gs::GoogleSignIn().SignOut(); }

}  // namespace Ostrel::SDK
