/*
 * Tests the Facebook and Google login wrappers against scripted layers, the sign-in task on its
 * own, and the desktop builds. The table tests make a new wrapper for each case, script or
 * complete the answer, then compare log lines and hand-overs as whole lists, so an extra line
 * fails as well as a missing one. Facebook answers arrive inside OnLogin; Google answers need a
 * RunFrames call, because they pass through the main-thread queue. The clock is fixed, which makes
 * token expiry exact to the millisecond.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/time.h"
#include "sdk/facebook/facebook_login_sdk.h"
#include "sdk/google/google_login_sdk.h"
#include "sdk/sdk_test_support.h"
#include "sdk/third_sdk.h"
#include "sdk/thinking_data/desktop_thinking_analytics.h"
#include "sdk/thinking_data/thinking_data.h"

namespace {

using namespace Ostrel::SDK;
namespace fb = vendor::facebook;
namespace gs = vendor::google_sign_in;

constexpr std::int64_t kNow = 1767225600000;
using HandOver = std::tuple<int, std::string, std::string>;

class SignInTest : public sdk_testing::SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    engine::Time::SetUnixMillisecondsClock([] { return kNow; });
  }
  // A LoginBindAction that records its calls and the thread they came on.
  LoginBindCallback Recorder() {
    // Writes into the fixture's lists, so the fixture has to outlive each call. The table tests
    // clear handOvers alone, so the two lists match by index only in tests that never clear.
    return [this](int channel, const std::string& token, const std::string& userId) {
      handOvers.emplace_back(channel, token, userId);
      handOverThreads.push_back(std::this_thread::get_id());
    };
  }
  // The offset counts from the fixed clock: Token(1) expires at 1767225600001 and is still valid,
  // while Token(0) and Token(-1) count as expired.
  static std::shared_ptr<const fb::AccessToken> Token(std::int64_t expiresInMs) {
    return std::make_shared<const fb::AccessToken>(fb::AccessToken{
        sdk_testing::kFacebookToken, "fb-user-7",
        std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow + expiresInMs)), {"public_profile", "email"}});
  }

  std::vector<HandOver> handOvers;
  std::vector<std::thread::id> handOverThreads;
};

// Walks every route through OnLogin. The expected calls show which route was taken, the expected
// lines how it ended.
TEST_F(SignInTest, FacebookLogin) {
  const HandOver handedOver{1, sdk_testing::kFacebookToken, "fb-user-7"};
  const std::string bound = "LoginBindAction==Ostrel.SDK.LoginBindAction";
  const std::string notRetrieved = "facebok登录失败: Access Token could not be retrieved";
  struct Case {
    const char* name;
    std::function<void(fb::FakeFacebook&)> script;
    bool bindSet;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    bool handOver;
  };
  // The status error case carries a valid token as well, which proves that the error is looked at
  // first. Cases that leave loggedInAfterLogin false end in the failure line, where the raw result
  // and the error stand on either side of "+++".
  const std::vector<Case> cases = {
      {"logged in", [](fb::FakeFacebook& f) { f.loggedIn = true, f.currentToken = Token(1000); }, true, {},
       {"You have logined!", "UserId==fb-user-7", bound}, true},
      {"logged in, no hand-over set", [](fb::FakeFacebook& f) { f.loggedIn = true, f.currentToken = Token(1000); },
       false, {}, {"You have logined!", "UserId==fb-user-7", "LoginBindAction=="}, false},
      {"logged in without a current token", [](fb::FakeFacebook& f) { f.loggedIn = true; }, true, {},
       {"You have logined!", notRetrieved}, false},
      {"token not expired: status retrieved",
       [](fb::FakeFacebook& f) { f.currentToken = Token(1), f.statusAnswer = fb::LoginStatusResult{"", false, Token(1)}; },
       true, {"RetrieveLoginStatus()"}, {"UserId==fb-user-7", bound}, true},
      {"status error",
       [](fb::FakeFacebook& f) { f.currentToken = Token(1), f.statusAnswer = fb::LoginStatusResult{"boom", false, Token(1)}; },
       true, {"RetrieveLoginStatus()"}, {"facebok登录失败===boom"}, false},
      {"status failure",
       [](fb::FakeFacebook& f) { f.currentToken = Token(1), f.statusAnswer = fb::LoginStatusResult{"", true, nullptr}; },
       true, {"RetrieveLoginStatus()"}, {notRetrieved}, false},
      {"token expiring now: login with read permissions",
       [](fb::FakeFacebook& f) {
         // The boundary: expiry equals the clock, the strict comparison fails, and a login is
         // asked for instead of a status.
         f.currentToken = Token(0);
         // The current token stays the expired one, so the token handed over has to come from this
         // result, which expires an hour ahead.
         f.loginAnswer = fb::LoginResult{"{}", "", Token(3600000)};
         f.loggedInAfterLogin = true;
       },
       true, {"LogInWithReadPermissions(public_profile,email)"},
       {"UserId==fb-user-7", bound, "public_profile", "email"}, true},
      {"no token, login cancelled",
       [](fb::FakeFacebook& f) { f.loginAnswer = fb::LoginResult{R"({"cancelled":true})", "", nullptr}; }, true,
       {"LogInWithReadPermissions(public_profile,email)"}, {R"(facebok登录失败==={"cancelled":true}+++)"}, false},
      {"expired token, login failed",
       [](fb::FakeFacebook& f) {
         // One millisecond past expiry. The old token must not be handed over when the new login
         // fails.
         f.currentToken = Token(-1);
         f.loginAnswer = fb::LoginResult{"{}", "denied", nullptr};
       },
       true, {"LogInWithReadPermissions(public_profile,email)"}, {"facebok登录失败==={}+++denied"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset, so the log sink, the clock and the fake are put in place
    // again before the case's script runs.
    testing_support::ResetAll();
    engine::SetLogSink(&Log());
    engine::Time::SetUnixMillisecondsClock([] { return kNow; });
    // This fake keeps a call log of its own. The fixture's facebook and calls members do not see
    // these calls, which is why the check below reads fake->Calls().
    auto fake = fb::InstallFakeFacebook();
    c.script(*fake);
    handOvers.clear();
    FacebookLoginSDK sdk;
    if (c.bindSet) sdk.LoginBindAction = Recorder();
    Log().Clear();

    // No frame has to run before the checks, because the fake answers within the call.
    sdk.OnLogin();
    EXPECT_EQ(fake->Calls(), c.calls);
    EXPECT_EQ(InfoLines(), c.lines);
    EXPECT_EQ(handOvers, c.handOver ? std::vector<HandOver>{handedOver} : std::vector<HandOver>{})
        << "handed over within OnLogin, or not at all";
  }
}

TEST_F(SignInTest, FacebookSetupInitialisationAndItsOwnView) {
  FacebookLoginSDK sdk;
  int answers = 0;
  // Adds one only for Succeed, so a failed or cancelled answer would leave the count at 0.
  sdk.Setup([&](SDKActionStatus st, const SDKException*) { answers += st == SDKActionStatus::Succeed; });
  EXPECT_EQ(answers, 1) << "answered without waiting for the initialisation";
  EXPECT_EQ(*calls, std::vector<std::string>{"Init(onInit,onHide,null)"});

  // False means that the game is hidden behind the SDK's view, so game time stops; true starts it
  // again at normal speed.
  facebook->ShowGame(false);
  EXPECT_EQ(engine::Time::TimeScale(), 0.0f);
  facebook->ShowGame(true);
  EXPECT_EQ(engine::Time::TimeScale(), 1.0f);

  // The fake keeps the completion handler after running it, so one Init can be ended twice here:
  // first as a failure, then as a success.
  facebook->FinishInit(false);
  EXPECT_EQ(InfoLines().back(), "Failed to Initialize the Facebook SDK");
  facebook->FinishInit(true);
  EXPECT_EQ(calls->back(), "ActivateApp()");

  // Already initialised: activation only.
  calls->clear();
  // FinishInit(true) left the fake initialised, so Setup takes its other branch. The empty
  // callback also checks that Setup does not call it.
  sdk.Setup(nullptr);
  EXPECT_EQ(*calls, std::vector<std::string>{"ActivateApp()"});
  sdk.OnLoginOut();
  EXPECT_EQ(calls->back(), "LogOut()");
}

// Covers each way a sign-in task can end. The expected lines leave out the ID token, which only
// the hand-over carries.
TEST_F(SignInTest, GoogleResults) {
  const std::string bound = "LoginBindAction==Ostrel.SDK.LoginBindAction";
  struct Case {
    const char* name;
    std::function<void(gs::SignInTask&)> complete;
    bool bindSet;
    std::vector<std::string> lines;
    bool handOver;
  };
  const std::vector<Case> cases = {
      {"fault with an inner error",
       [](gs::SignInTask& t) {
         // Two inner errors, of which only the first is expected in the log; the outer text is
         // dropped as well.
         t.SetException({"AggregateException: One or more errors occurred.",
                         {{gs::SignInStatusCode::DEVELOPER_ERROR, "bad client"}, {gs::SignInStatusCode::ERROR, "second"}}});
       },
       true, {"Got Error: DEVELOPER_ERROR bad client"}, false},
      {"fault without an inner error", [](gs::SignInTask& t) { t.SetException({"AggregateException: sign-in failed", {}}); },
       true, {"Got Unexpected Exception?!?AggregateException: sign-in failed"}, false},
      {"cancelled", [](gs::SignInTask& t) { t.SetCanceled(); }, true, {"谷歌--Canceled"}, false},
      {"success", [](gs::SignInTask& t) { t.SetResult({"g-user-9", sdk_testing::kGoogleIdToken}); }, true,
       {"谷歌--成功g-user-9", bound}, true},
      {"success, no hand-over set", [](gs::SignInTask& t) { t.SetResult({"g-user-9", sdk_testing::kGoogleIdToken}); },
       false, {"谷歌--成功g-user-9", "LoginBindAction=="}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handOvers.clear();
    GoogleLoginSDK sdk;
    if (c.bindSet) sdk.LoginBindAction = Recorder();
    sdk.OnLogin();
    Log().Clear();
    // Completed on the test's own thread, yet nothing is handled at once: the continuation posts
    // to the queue whichever thread it runs on. LastTask is this case's task, since each SignIn
    // makes a new one.
    c.complete(*google->LastTask());
    EXPECT_TRUE(InfoLines().empty()) << "handled on the main thread at the next frame";
    RunFrames(1);
    EXPECT_EQ(InfoLines(), c.lines);
    const HandOver handedOver{2, sdk_testing::kGoogleIdToken, "g-user-9"};
    EXPECT_EQ(handOvers, c.handOver ? std::vector<HandOver>{handedOver} : std::vector<HandOver>{});
  }
}

// Completes the sign-in on a second thread and checks that the hand-over still runs on the thread
// that runs the frames.
TEST_F(SignInTest, GoogleResultFromAnotherThreadIsHandedOverOnTheMainThread) {
  GoogleLoginSDK sdk;
  sdk.Setup(nullptr);
  // The fake describes the configuration at the moment it is set, so these flags come from the
  // object Setup built, not from its later writes through GetConfiguration.
  EXPECT_EQ(*calls, (std::vector<std::string>{"SetConfiguration({" + Ostrel::Settings::Current().googleWebClientId +
                                                  ",RequestIdToken=true,UseGameSignIn=false})",
                                              "GetConfiguration()"}));
  sdk.LoginBindAction = Recorder();
  sdk.OnLogin();
  std::thread plugin([task = google->LastTask()] { task->SetResult({"g-user-9", sdk_testing::kGoogleIdToken}); });
  // After the join the result has certainly been posted, so the empty list below shows that it
  // waits for a frame and not for the other thread.
  plugin.join();
  EXPECT_TRUE(handOvers.empty());
  RunFrames(1);
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOverThreads[0], std::this_thread::get_id());

  sdk.OnLoginOut();
  EXPECT_EQ(calls->back(), "SignOut()");
}

// Races completion against ContinueWith. The order is left to the scheduler, and the many rounds
// give both orders a chance; each round must pass whichever wins.
TEST(SignInTask, TheContinuationRunsExactlyOnceWhateverComesFirst) {
  for (int i = 0; i < 200; ++i) {
    auto task = std::make_shared<gs::SignInTask>();
    std::atomic<int> runs{0};
    std::string seenUser;
    std::thread plugin([task] { task->SetResult({"u", "t"}); });
    // May run on either thread. The plain string can be read below because the join comes first
    // and orders the plugin thread's write before the read.
    task->ContinueWith([&](const std::shared_ptr<const gs::SignInTask>& t) {
      ++runs;
      seenUser = t->Result().UserId;
    });
    plugin.join();
    ASSERT_EQ(runs.load(), 1);
    EXPECT_EQ(seenUser, "u");
  }
  auto done = std::make_shared<gs::SignInTask>();
  done->SetCanceled();
  // The second completion throws in BeginCompletion, before it writes the state, so the task is
  // still cancelled afterwards.
  EXPECT_THROW(done->SetResult({}), std::logic_error) << "a task completes once";
  EXPECT_TRUE(done->IsCanceled());
}

// The wrapper is destroyed while its sign-in is pending, and the continuation still holds a plain
// pointer to it. The result is posted with a ticket from before the reset, and the queue must drop
// it without running it.
TEST_F(SignInTest, AGoogleResultArrivingAfterAResetIsDropped) {
  auto sdk = std::make_unique<GoogleLoginSDK>();
  sdk->LoginBindAction = Recorder();
  sdk->OnLogin();
  const auto task = google->LastTask();
  sdk.reset();
  testing_support::ResetAll();
  // Connects the log again after the reset; otherwise the check for no info lines could pass just
  // because nothing was being collected.
  engine::SetLogSink(&Log());
  std::thread plugin([task] { task->SetResult({"g-user-9", sdk_testing::kGoogleIdToken}); });
  plugin.join();
  // One frame more than a result normally needs, so a late hand-over would show too.
  RunFrames(2);
  EXPECT_TRUE(handOvers.empty());
  EXPECT_TRUE(InfoLines().empty());
}

// Runs both wrappers on the desktop layers, as registered by ThirdSDK and not as local objects.
TEST_F(SignInTest, DesktopBuildsAnswerWithoutAnAccount) {
  fb::InstallFacebook(nullptr);
  gs::InstallGoogleSignIn(nullptr);
  vendor::thinking_analytics::InstallAnalytics(nullptr);
  // Has to come before the Inst calls below, which give nullptr until the wrappers are registered.
  ThirdSDK::Inst().Setup(nullptr);
  FacebookLoginSDK::Inst()->LoginBindAction = Recorder();
  GoogleLoginSDK::Inst()->LoginBindAction = Recorder();
  Log().Clear();

  FacebookLoginSDK::Inst()->OnLogin();
  GoogleLoginSDK::Inst()->OnLogin();
  // The desktop Google task is already cancelled when OnLogin attaches to it, but its log line
  // still passes through the queue. That is why it follows the Facebook line, which was written
  // within the call.
  RunFrames(1);
  EXPECT_EQ(InfoLines(), (std::vector<std::string>{R"(facebok登录失败==={"cancelled":true}+++)", "谷歌--Canceled"}));
  EXPECT_TRUE(handOvers.empty());

  // The desktop device id is made once and kept in the stored preferences.
  const auto id = Ostrel::SDK::ThinkingData::ThinkClientProgressData().deviceId();
  EXPECT_EQ(id.size(), 36u);
  // Reading the id again after a reload, from the call and from its key, shows that it was stored
  // and not only held in memory.
  engine::PlayerPrefs::Reload();
  EXPECT_EQ(Ostrel::SDK::ThinkingData::ThinkClientProgressData().deviceId(), id);
  EXPECT_EQ(engine::PlayerPrefs::GetString(vendor::thinking_analytics::DesktopThinkingAnalytics::kDeviceIdKey), id);
}

}  // namespace
