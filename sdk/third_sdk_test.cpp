/*
 * Checks the registry in two ways: with scripted wrappers, whose answers each test picks, and with
 * the four real wrappers, whose vendor calls and log lines are compared as text. Scripted wrappers
 * write their set-up and teardown into a trace vector owned by the fixture, so the order of events
 * can be checked afterwards. The tests cover complete, late, open and repeated passes, the
 * look-ups, warnings about empty settings, and teardown.
 */
#include "sdk/third_sdk.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings.h"
#include "sdk/apps_flyer/apps_flyer_sdk.h"
#include "sdk/facebook/facebook_login_sdk.h"
#include "sdk/google/google_login_sdk.h"
#include "sdk/sdk_test_support.h"
#include "sdk/thinking_data/thinking_data_sdk.h"

namespace {

using namespace Ostrel::SDK;
using engine::LogLevel;

// A wrapper that answers as the test says: at once (with a status and maybe an error), a
// frame later (the test answers through `pending`), never, or by throwing.
class ScriptedSDK final : public IThirdSDK {
 public:
  enum class Answer { Succeed, Canceled, Failed, Late, Never, Throw };

  ScriptedSDK(SDKID id, Answer answer, std::vector<std::string>& trace, std::optional<std::string> error = {})
      : _id(id), _answer(answer), _trace(trace), _error(std::move(error)) {}

  // Stays false even after a Succeed answer: the registry judges a pass by the answers alone and
  // does not ask the wrapper.
  bool isReady() const override { return false; }
  SDKID sdkId() const override { return _id; }
  void Setup(SDKActionCallback callback) override {
    // Recorded before the answer, so a wrapper that throws still shows up as having been started.
    _trace.push_back("Setup " + ToString(_id));
    // The error lives only as long as this call, so the receiver must copy what it needs before
    // returning; SetUpCallBack copies the text into a string. Without an error text a null pointer
    // is sent, and the status does not matter here: a success can carry a text too.
    const SDKException error(ErrorCode::UNKNOWN_ERROR, _error.value_or(""));
    const SDKException* sent = _error ? &error : nullptr;
    switch (_answer) {
      case Answer::Succeed: return callback(SDKActionStatus::Succeed, sent);
      case Answer::Canceled: return callback(SDKActionStatus::Canceled, sent);
      case Answer::Failed: return callback(SDKActionStatus::Failed, sent);
      case Answer::Late: pending = std::move(callback); return;
      // The callback is dropped uncalled, so the count stays one short and the pass never closes.
      case Answer::Never: return;
      case Answer::Throw: throw std::runtime_error("setup blew up");
    }
  }
  void OnTeardown() override { _trace.push_back("OnTeardown " + ToString(_id)); }

  // Filled only by Late. The stored callback points to the registry and to this wrapper, so call
  // it only while both are alive.
  SDKActionCallback pending;

 private:
  SDKID _id;
  Answer _answer;
  // Borrowed, and still written to in OnTeardown, so the vector must outlive the wrapper.
  std::vector<std::string>& _trace;
  std::optional<std::string> _error;
};

class ThirdSDKTest : public sdk_testing::SdkTest {
 protected:
  // Lines of the log at info and error level, each prefixed with its level's initial.
  std::vector<std::string> RegistryLines() const {
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the very start, so a line that merely
    // mentions the tag further on is left out. A level other than Error is marked "I ".
    for (const auto& e : Log().Entries())
      if (e.text.rfind("[ThirdSDK]", 0) == 0) lines.push_back((e.level == LogLevel::Error ? "E " : "I ") + e.text);
    return lines;
  }
  // What the scripted wrappers did; a member, since the registry's reset tears them down
  // after the test body.
  std::vector<std::string> trace;
};

// Each row is one full pass over three wrappers. Only the second answer varies, which shows how
// one odd answer affects the wrappers on either side of it.
TEST_F(ThirdSDKTest, SetupPassOverScriptedWrappers) {
  using A = ScriptedSDK::Answer;
  struct Case {
    const char* name;
    std::vector<A> answers;  // for ThinkingData, GoogleSignin, AppsFlyer in this order
    std::optional<std::string> secondError;  // error text sent with the second answer
    std::optional<SDKActionStatus> overall;  // none: the callback is not called
    bool thrown;
    // Identifiers in the order in which Setup was called, up to and including a wrapper that
    // threw.
    std::vector<std::string> setUp;
    std::vector<std::string> lines;
  };
  const std::string S = "I [ThirdSDK] SDK:", F = "E [ThirdSDK] SDK:";
  // The log text is the fixed message, a line break and then the error text, so a row without an
  // error expects a line ending in the break. A wrapper that never answers leaves no line, while
  // the one after it is still set up: two answers for three entries, hence no overall status.
  const std::vector<Case> cases = {
      {"all succeed", {A::Succeed, A::Succeed, A::Succeed}, std::nullopt, SDKActionStatus::Succeed, false,
       {"ThinkingData", "GoogleSignin", "AppsFlyer"},
       {S + "ThinkingData Init Success!\n", S + "GoogleSignin Init Success!\n", S + "AppsFlyer Init Success!\n"}},
      {"success with an error text", {A::Succeed, A::Succeed, A::Succeed}, "just a note", SDKActionStatus::Succeed,
       false, {"ThinkingData", "GoogleSignin", "AppsFlyer"},
       {S + "ThinkingData Init Success!\n", S + "GoogleSignin Init Success!\njust a note", S + "AppsFlyer Init Success!\n"}},
      {"one cancelled", {A::Succeed, A::Canceled, A::Succeed}, std::nullopt, SDKActionStatus::Failed, false,
       {"ThinkingData", "GoogleSignin", "AppsFlyer"},
       {S + "ThinkingData Init Success!\n", F + "GoogleSignin Init Failed!\n", S + "AppsFlyer Init Success!\n"}},
      {"one failed with an error", {A::Succeed, A::Failed, A::Succeed}, "no network", SDKActionStatus::Failed, false,
       {"ThinkingData", "GoogleSignin", "AppsFlyer"},
       {S + "ThinkingData Init Success!\n", F + "GoogleSignin Init Failed!\nno network", S + "AppsFlyer Init Success!\n"}},
      {"one never answers", {A::Succeed, A::Never, A::Succeed}, std::nullopt, std::nullopt, false,
       {"ThinkingData", "GoogleSignin", "AppsFlyer"},
       {S + "ThinkingData Init Success!\n", S + "AppsFlyer Init Success!\n"}},
      {"one throws", {A::Succeed, A::Throw, A::Succeed}, std::nullopt, std::nullopt, true,
       {"ThinkingData", "GoogleSignin"}, {S + "ThinkingData Init Success!\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one test body, so the registry of the row before has to go first. The trace
    // is cleared after this, because tearing that registry down adds OnTeardown entries, which the
    // prefix cut further down cannot handle.
    testing_support::ResetAll();
    engine::SetLogSink(&Log());
    Log().Clear();
    trace.clear();
    const SDKID ids[] = {SDKID::ThinkingData, SDKID::GoogleSignin, SDKID::AppsFlyer};
    std::vector<std::unique_ptr<IThirdSDK>> wrappers;
    for (int i = 0; i < 3; ++i)
      wrappers.push_back(std::make_unique<ScriptedSDK>(ids[i], c.answers[i], trace, i == 1 ? c.secondError : std::nullopt));
    // A list instead of a single value, so that a callback running twice would show.
    std::vector<SDKActionStatus> overall;
    const auto callback = [&](SDKActionStatus st, const SDKException* e) {
      // The overall report carries no error even when a wrapper sent one; that text goes to the
      // log only.
      EXPECT_EQ(e, nullptr);
      overall.push_back(st);
    };

    auto& registry = ThirdSDK::Inst();
    if (c.thrown) {
      // The exception passes through the registry's loop unhandled, so the third wrapper is not
      // reached.
      EXPECT_THROW(registry.SetupWith(callback, std::move(wrappers)), std::runtime_error);
    } else {
      registry.SetupWith(callback, std::move(wrappers));
    }
    std::vector<std::string> setUp;
    for (const auto& t : trace) setUp.push_back(t.substr(std::string("Setup ").size()));
    EXPECT_EQ(setUp, c.setUp);
    EXPECT_EQ(RegistryLines(), c.lines);
    if (c.overall) {
      EXPECT_EQ(overall, std::vector<SDKActionStatus>{*c.overall});
    } else {
      EXPECT_TRUE(overall.empty());
    }
    // Ready means that the pass completed, not that it succeeded: the rows with an overall Failed
    // expect true as well.
    EXPECT_EQ(registry.isReady(), c.overall.has_value());
  }
}

TEST_F(ThirdSDKTest, AnAnswerAFrameLateCompletesThePassThen) {
  std::vector<std::unique_ptr<IThirdSDK>> wrappers;
  wrappers.push_back(std::make_unique<ScriptedSDK>(SDKID::ThinkingData, ScriptedSDK::Answer::Succeed, trace));
  auto late = std::make_unique<ScriptedSDK>(SDKID::FacebookSignin, ScriptedSDK::Answer::Late, trace);
  // Taken before ownership moves into the registry, which keeps the wrapper alive for the later
  // answer.
  auto* lateSdk = late.get();
  wrappers.push_back(std::move(late));
  int answers = 0;
  // Starts as the opposite of the expected result, so Succeed can only come from the callback.
  SDKActionStatus status = SDKActionStatus::Failed;
  auto& registry = ThirdSDK::Inst();
  registry.SetupWith([&](SDKActionStatus st, const SDKException*) { ++answers, status = st; }, std::move(wrappers));
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(registry.isReady());

  RunFrames(1);
  // The second of two answers, which brings the count to 2 and runs the callback inside this very
  // call.
  lateSdk->pending(SDKActionStatus::Succeed, nullptr);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(status, SDKActionStatus::Succeed);
  EXPECT_TRUE(registry.isReady());
}

TEST_F(ThirdSDKTest, TheFourWrappers) {
  // Asked on purpose before Setup, when the registry holds no wrappers yet.
  EXPECT_EQ(ThinkingDataSDK::Inst(), nullptr);
  EXPECT_EQ(AppsFlyerSDK::Inst(), nullptr);
  auto& registry = ThirdSDK::Inst();
  EXPECT_FALSE(registry.isReady());

  int answers = 0;
  registry.Setup([&](SDKActionStatus st, const SDKException* e) {
    // The checks inside the callback prove nothing if it never runs, so the calls are counted as
    // well.
    ++answers;
    EXPECT_EQ(st, SDKActionStatus::Succeed);
    EXPECT_EQ(e, nullptr);
  });
  EXPECT_EQ(answers, 1) << "the callback ran before Setup returned";
  EXPECT_TRUE(registry.isReady());

  const auto all = registry.GetAllSDK<IThirdSDK>();
  // Stops the test on a mismatch, since the indexing below would otherwise read past the end.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(dynamic_cast<ThinkingDataSDK*>(all[0]), nullptr);
  EXPECT_NE(dynamic_cast<GoogleLoginSDK*>(all[1]), nullptr);
  EXPECT_NE(dynamic_cast<FacebookLoginSDK*>(all[2]), nullptr);
  EXPECT_NE(dynamic_cast<AppsFlyerSDK*>(all[3]), nullptr);
  EXPECT_TRUE(registry.GetAllSDK<ScriptedSDK>().empty());

  // Look-ups: by identifier, by class, and the wrappers' own Inst (the earlier miss was
  // not cached).
  EXPECT_EQ(registry.GetSDK(SDKID::AppsFlyer), all[3]);
  EXPECT_EQ(registry.GetSDK(SDKID::ThinkingData), all[0]);
  // No registered wrapper has this identifier, so the search runs through the whole list and ends
  // in null.
  EXPECT_EQ(registry.GetSDK(static_cast<SDKID>(8)), nullptr);
  EXPECT_EQ(registry.GetSDK<FacebookLoginSDK>(), all[2]);
  EXPECT_EQ(ThinkingDataSDK::Inst(), all[0]);
  EXPECT_EQ(GoogleLoginSDK::Inst(), all[1]);
  EXPECT_EQ(FacebookLoginSDK::Inst(), all[2]);
  EXPECT_EQ(AppsFlyerSDK::Inst(), all[3]);
  EXPECT_TRUE(all[0]->isReady());
  // Answering Succeed and being ready are separate things: these three have just answered Succeed.
  EXPECT_FALSE(all[1]->isReady() || all[2]->isReady() || all[3]->isReady()) << "only analytics becomes ready";

  // Each wrapper answers within its own Setup, so the registry's success line comes before
  // anything the next wrapper logs.
  EXPECT_EQ(InfoLines(), (std::vector<std::string>{
                             "[ThirdSDK] SDK:ThinkingData Init Success!\n",
                             "谷歌--注册sdk",
                             "[ThirdSDK] SDK:GoogleSignin Init Success!\n",
                             "facebook登录--注册sdk",
                             "[ThirdSDK] SDK:FacebookSignin Init Success!\n",
                             "appsFlyer--注册sdk",
                             "[ThirdSDK] SDK:AppsFlyer Init Success!\n",
                         }));
  // The vendor calls of the four set-ups, in order.
  const auto& s = Ostrel::Settings::Current();
  // Built from the current settings, so the expected calls hold whatever values those have.
  const std::string token = "[{" + s.analyticsAppId + "," + s.analyticsReceiverUrl + ",NORMAL,Local,}]";
  EXPECT_EQ(*calls, (std::vector<std::string>{
                        "AddMainComponent(ThinkingData)",
                        "SetNetworkType(ALL)",
                        "SetTokens(" + token + ")",
                        "StartThinkingAnalytics(" + token + ")",
                        "EnableAutoTrack(35,null,)",
                        "SetIsPrintLog(false)",
                        "SetConfiguration({" + s.googleWebClientId + ",RequestIdToken=true,UseGameSignIn=false})",
                        "GetConfiguration()",
                        "Init(onInit,onHide,null)",
                        "setIsDebug(false)",
                        "initSDK(" + s.attributionDevKey + ",,null)",
                        "startSDK()",
                    }));
}

TEST_F(ThirdSDKTest, ASecondSetupListsEachWrapperTwiceAndSetsAllUpAgain) {
  auto& registry = ThirdSDK::Inst();
  registry.Setup(nullptr);  // an empty callback is accepted
  // Fetched between the two passes, so the cached pointer can be compared after the list has
  // grown.
  auto* first = ThinkingDataSDK::Inst();
  // Drops the lines of the first pass, so the count at the end covers the second pass alone.
  Log().Clear();

  std::vector<SDKActionStatus> overall;
  registry.Setup([&](SDKActionStatus st, const SDKException*) { overall.push_back(st); });
  // Eight entries answer and the callback runs once. The counters went back to 0 after the first
  // pass, so this one counts from 0 to 8 and not from 4.
  EXPECT_EQ(overall, std::vector<SDKActionStatus>{SDKActionStatus::Succeed});
  EXPECT_EQ(registry.GetAllSDK<IThirdSDK>().size(), 8u);
  EXPECT_EQ(registry.GetAllSDK<ThinkingDataSDK>().size(), 2u);
  EXPECT_EQ(registry.GetAllSDK<ThinkingDataSDK>().front(), first);
  EXPECT_EQ(ThinkingDataSDK::Inst(), first);
  // Index 3 is the entry from the first call; its twin from the second call sits at index 7 and is
  // not returned by a single look-up.
  EXPECT_EQ(registry.GetSDK<AppsFlyerSDK>(), registry.GetAllSDK<IThirdSDK>()[3]);
  int successLines = 0;
  for (const auto& line : InfoLines()) successLines += line.find("Init Success!") != std::string::npos;
  EXPECT_EQ(successLines, 8) << "every entry, the first four included, was set up again";
}

TEST_F(ThirdSDKTest, AnAttributionErrorLeavesSetupAndThePassOpen) {
  // Makes the last wrapper in the order throw, after the other three have answered: 3 of 4 answers
  // leave the pass open.
  appsFlyer->initError = "AppsFlyer cannot start";
  bool called = false;
  auto& registry = ThirdSDK::Inst();
  EXPECT_THROW(registry.Setup([&](SDKActionStatus, const SDKException*) { called = true; }), std::runtime_error);
  EXPECT_FALSE(called);
  EXPECT_FALSE(registry.isReady());
  // The failed start is still recorded, and startSDK is not reached.
  EXPECT_EQ(calls->back(), "initSDK(" + Ostrel::Settings::Current().attributionDevKey + ",,null)");
}

TEST_F(ThirdSDKTest, AttributionSetupWithoutCallbackAndItsDispatcher) {
  // Built by hand and not registered, so the wrapper is tested without a pass around it and with
  // an empty callback.
  AppsFlyerSDK appsFlyerSdk;
  appsFlyerSdk.Setup(nullptr);
  EXPECT_EQ(*calls, (std::vector<std::string>{"setIsDebug(false)",
                                              "initSDK(" + Ostrel::Settings::Current().attributionDevKey + ",,null)",
                                              "startSDK()"}));
  EXPECT_EQ(InfoLines(), std::vector<std::string>{"appsFlyer--注册sdk"});
  // Setup alone does not make it ready; the flag changes through the overload that takes a value.
  EXPECT_FALSE(appsFlyerSdk.isReady());
  appsFlyerSdk.isReady(true);
  EXPECT_TRUE(appsFlyerSdk.isReady());
  EXPECT_EQ(&AppsFlyerSdkMgr::Inst(), &AppsFlyerSdkMgr::Inst());
}

TEST_F(ThirdSDKTest, EachEmptySettingIsNamedOnceWithoutItsValue) {
  Ostrel::Settings::Reset();
  auto& registry = ThirdSDK::Inst();
  registry.Setup(nullptr);
  // Every Setup runs again over the longer list, yet five warnings are expected in total, not one
  // set for each run.
  registry.Setup(nullptr);
  // The order follows registration: the analytics settings, then the Google one, then the
  // attribution key.
  const std::vector<std::string> expected = {
      "Setting \"analyticsAppId\" is empty",   "Setting \"analyticsReceiverUrl\" is empty",
      "Setting \"analyticsSignKey\" is empty", "Setting \"googleWebClientId\" is empty",
      "Setting \"attributionDevKey\" is empty",
  };
  EXPECT_EQ(Log().Texts(LogLevel::Warning), expected);
  EXPECT_TRUE(registry.isReady()) << "the wrappers still set up";

  // A filled setting is not named.
  testing_support::ResetAll();
  engine::SetLogSink(&Log());
  Log().Clear();
  Ostrel::Settings::Current().analyticsSignKey = sdk_testing::kSignKey;
  ThirdSDK::Inst().Setup(nullptr);
  // Looks for this one name only; warnings about other settings do not fail the check.
  for (const auto& w : Log().Texts(LogLevel::Warning)) EXPECT_EQ(w.find("analyticsSignKey"), std::string::npos);
}

TEST_F(ThirdSDKTest, EnumerationNamesAndTheErrorType) {
  EXPECT_EQ(ToString(SDKID::GoogleSignin), "GoogleSignin");
  EXPECT_EQ(ToString(SDKID::FacebookSignin), "FacebookSignin");
  // A value without a name is printed as its number.
  EXPECT_EQ(ToString(static_cast<SDKID>(3)), "3");
  EXPECT_EQ(ToString(SDKActionStatus::Canceled), "Canceled");
  EXPECT_EQ(ToString(ErrorCode::UNKNOWN_ERROR), "UNKNOWN_ERROR");
  SDKException error(ErrorCode::SDK_NOT_SIGNED_IN, "not signed in");
  // The code can be changed after construction, and the message stays as it was.
  error.errorCode = ErrorCode::SDK_NOT_INITIALIZED;
  EXPECT_EQ(error.errorCode, ErrorCode::SDK_NOT_INITIALIZED);
  EXPECT_EQ(error.errorMessage(), "not signed in");
  EXPECT_STREQ(error.what(), "not signed in");
}

TEST_F(ThirdSDKTest, DestroyingTheRegistryTearsDownEveryWrapperInOrder) {
  {
    // A local registry instead of the shared one, so its destructor runs at the closing brace and
    // the trace can be read right after.
    ThirdSDK registry;
    std::vector<std::unique_ptr<IThirdSDK>> wrappers;
    wrappers.push_back(std::make_unique<ScriptedSDK>(SDKID::AppsFlyer, ScriptedSDK::Answer::Succeed, trace));
    // Never answers, so the pass is still open at destruction; teardown reaches this wrapper all
    // the same.
    wrappers.push_back(std::make_unique<ScriptedSDK>(SDKID::GoogleSignin, ScriptedSDK::Answer::Never, trace));
    registry.SetupWith(nullptr, std::move(wrappers));
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"Setup AppsFlyer", "Setup GoogleSignin", "OnTeardown AppsFlyer",
                                             "OnTeardown GoogleSignin"}));
}

}  // namespace
