#pragma once
// The fixture of the SDK tests: a fresh engine, the four vendor layers replaced by their
// recording fakes (sharing one call log, so the order across layers shows), the SDK
// settings filled, and a check after every test that no secret reached the log: the
// signing constant, the "token" preference, the Facebook access token and the Google ID
// token that the tests use.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "sdk/apps_flyer/fake_apps_flyer.h"
#include "sdk/facebook/fake_facebook.h"
#include "sdk/google/fake_google_sign_in.h"
#include "sdk/thinking_data/fake_thinking_analytics.h"
#include "testing/engine_harness.h"

namespace sdk_testing {

inline constexpr char kSignKey[] = "S1gn!ngK3y#16chr";  // 16 printable characters
inline constexpr char kPrefToken[] = "tok-SECRET-pref-42";
inline constexpr char kFacebookToken[] = "EAAB-SECRET-facebook-token";
inline constexpr char kGoogleIdToken[] = "eyJ-SECRET-google-id-token";

class SdkTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Ostrel::Log::Open = true;
    calls = std::make_shared<std::vector<std::string>>();
    analytics = vendor::thinking_analytics::InstallFakeAnalytics(calls);
    appsFlyer = vendor::appsflyer::InstallFakeAppsFlyer(calls);
    facebook = vendor::facebook::InstallFakeFacebook(calls);
    google = vendor::google_sign_in::InstallFakeGoogleSignIn(calls);
    auto& s = Ostrel::Settings::Current();
    s.analyticsAppId = "0123456789abcdef0123456789abcdef";
    s.analyticsReceiverUrl = "https://receiver.test";
    s.analyticsSignKey = kSignKey;
    s.attributionDevKey = "DevKey0123456789abcdef";
    s.googleWebClientId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
  }

  void TearDown() override {
    for (const auto& entry : Log().Entries())
      for (const char* secret : {kSignKey, kPrefToken, kFacebookToken, kGoogleIdToken})
        EXPECT_EQ(entry.text.find(secret), std::string::npos) << "a secret reached the log: " << entry.text;
    Ostrel::Log::Open = false;
    EngineTest::TearDown();
  }

  // Info lines of the log, in order.
  std::vector<std::string> InfoLines() const { return Log().Texts(engine::LogLevel::Info); }

  std::shared_ptr<std::vector<std::string>> calls;
  std::shared_ptr<vendor::thinking_analytics::FakeThinkingAnalytics> analytics;
  std::shared_ptr<vendor::appsflyer::FakeAppsFlyer> appsFlyer;
  std::shared_ptr<vendor::facebook::FakeFacebook> facebook;
  std::shared_ptr<vendor::google_sign_in::FakeGoogleSignIn> google;
};

}  // namespace sdk_testing
