/*
 * Tests the desktop bridge and the recording fake through the typed front ends, as production
 * callers use them. The desktop tests check the few members it knows and the exceptions for the
 * rest; the fake's tests check what it records and how its answers are scripted. Tests that need
 * the fake install it themselves.
 */
#include "platform/android/android_bridge.h"

#include <gtest/gtest.h>

#include "platform/android/desktop_bridge.h"
#include "platform/android/fake_android_bridge.h"
#include "testing/engine_harness.h"

namespace platform::android {
namespace {

class AndroidBridgeTest : public testing_support::EngineTest {};

// Both outside.txt cases name a file that exists, so their "false" comes from the path rules and
// not from a missing file. "." passes those rules but names a folder, which does not count as an
// asset.
TEST_F(AndroidBridgeTest, DesktopActivityAnswersFromTheShippedFolder) {
  Dir().Write("StreamingAssets/ui_abc.bundle", "x");
  Dir().Write("outside.txt", "x");
  const auto player = FindClass(std::string(kPlayerClassName));
  const auto activity = GetStatic<JavaRef>(player, "currentActivity");
  ASSERT_TRUE(activity);
  // Compares handles by pointer: the activity is created once and then handed out again.
  EXPECT_EQ(GetStatic<JavaRef>(player, "currentActivity"), activity);  // one activity

  struct Case {
    std::string name;
    bool exists;
  };
  for (const auto& c : std::vector<Case>{{"ui_abc.bundle", true},
                                         {"missing.bundle", false},
                                         {"", false},
                                         {"../outside.txt", false},
                                         {Dir() / "outside.txt", false},
                                         {".", false}}) {
    EXPECT_EQ(Call<bool>(activity, "CheckAssetExist", c.name), c.exists) << c.name;
  }
}

TEST_F(AndroidBridgeTest, DesktopRaisesForUnknownMembersAndWrongTypes) {
  const auto player = FindClass(std::string(kPlayerClassName));
  EXPECT_THROW(GetStatic<JavaRef>(player, "nothing"), JavaException);
  const auto activity = GetStatic<JavaRef>(player, "currentActivity");
  EXPECT_THROW(Call<void>(activity, "finish"), JavaException);
  // The method exists, but the requested return type is part of the match, so asking for an int
  // fails like an unknown method.
  EXPECT_THROW(Call<int32_t>(activity, "CheckAssetExist", std::string("a")), JavaException);
  EXPECT_THROW(CallStatic<void>(player, "anything", int32_t{1}), JavaException);
}

// Follows a store link from start to end: build an intent, parse an address, attach it, start the
// activity. The log line at the end shows that all three fields reached the bridge.
TEST_F(AndroidBridgeTest, DesktopActivityAnswersAStoreIntentWithALogLine) {
  const auto intent = NewObject("android.content.Intent");
  const auto action = GetStatic<std::string>(FindClass("android.content.Intent"), "ACTION_VIEW");
  // The setters return the intent itself, so the same handle comes back.
  EXPECT_EQ(Call<JavaRef>(intent, "setAction", action), intent);
  const auto uri = CallStatic<JavaRef>(FindClass("android.net.Uri"), "parse", std::string("market://details?id=a.b"));
  Call<JavaRef>(intent, "setData", uri);
  Call<JavaRef>(intent, "setPackage", std::string("com.android.vending"));
  const auto activity = GetStatic<JavaRef>(FindClass(std::string(kPlayerClassName)), "currentActivity");
  Call<void>(activity, "startActivity", intent);
  EXPECT_TRUE(Log().Contains(engine::LogLevel::Info,
                             "desktop bridge: startActivity action=android.intent.action.VIEW "
                             "data=market://details?id=a.b package=com.android.vending"));
  // startActivity takes only an object that was created as an intent; any other object handle is
  // refused.
  EXPECT_THROW(Call<void>(activity, "startActivity", NewObject("java.lang.Object")), JavaException);
  // setData wants the handle returned by "parse", not the address as text.
  EXPECT_THROW(Call<JavaRef>(intent, "setData", std::string("market://x")), JavaException);
}

// A missing service is a null result and not an exception, so callers have to test the handle.
TEST_F(AndroidBridgeTest, DesktopActivityHasNoSystemService) {
  const auto activity = GetStatic<JavaRef>(FindClass(std::string(kPlayerClassName)), "currentActivity");
  EXPECT_EQ(Call<JavaRef>(activity, "getSystemService", "vibrator"), nullptr);
}

TEST_F(AndroidBridgeTest, EveryBridgeRaisesMissingJavaObjectForANullHandle) {
  // The desktop bridge goes first, because the fake stays installed once it is in place.
  for (const bool fake : {false, true}) {
    auto recorder = fake ? InstallFakeBridge() : nullptr;
    const JavaRef none;
    EXPECT_THROW(GetStatic<JavaRef>(none, "currentActivity"), MissingJavaObject) << fake;
    EXPECT_THROW(CallStatic<JavaRef>(none, "createOneShot", int64_t{20}, int32_t{40}), MissingJavaObject) << fake;
    EXPECT_THROW(Call<void>(none, "vibrate", int64_t{20}), MissingJavaObject) << fake;
    if (recorder) {
      // The null check comes before recording, so failed calls on a null handle leave no trace.
      EXPECT_TRUE(recorder->Calls().empty());
    }
  }
}

TEST_F(AndroidBridgeTest, FakeCanScriptAMissingClass) {
  auto fake = InstallFakeBridge();
  fake->MissingClass("android.os.VibrationEffect");
  EXPECT_THROW(FindClass("android.os.VibrationEffect"), JavaException);
  EXPECT_TRUE(FindClass("android.os.Vibrator"));
  // The lookup that threw is recorded as well, which makes two.
  EXPECT_EQ(fake->Calls().size(), 2u);
}

TEST_F(AndroidBridgeTest, FakeRecordsCallsWithArgumentTypes) {
  auto fake = InstallFakeBridge();
  // The script is tied to the method name alone, so it answers here for an object that is no
  // activity.
  fake->On("CheckAssetExist", [](const RecordedCall& call) -> JavaValue {
    return std::get<std::string>(call.args.at(0)) == "yes";
  });
  const auto cls = FindClass("android.os.VibrationEffect");
  const auto effect = CallStatic<JavaRef>(cls, "createWaveform", std::vector<int64_t>{0, 50},
                                          std::vector<int32_t>{0, 255}, int32_t{-1});
  // Nothing was scripted for createWaveform, yet the fake returns an object that further calls can
  // use.
  EXPECT_TRUE(effect);
  EXPECT_TRUE(Call<bool>(effect, "CheckAssetExist", "yes"));
  EXPECT_FALSE(Call<bool>(effect, "CheckAssetExist", "no"));
  NewObject("android.content.Intent", "android.intent.action.VIEW");

  const auto& calls = fake->Calls();
  // One class lookup, one static call, two instance calls and one creation, in that order.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, JavaCallKind::FindClass);
  EXPECT_EQ(calls[1].kind, JavaCallKind::CallStatic);
  EXPECT_EQ(calls[1].className, "android.os.VibrationEffect");
  EXPECT_EQ(calls[1].returnType, JavaType::Object);
  EXPECT_EQ(calls[1].argTypes, (std::vector<JavaType>{JavaType::LongArray, JavaType::IntArray, JavaType::Int}));
  // The literal "yes" is recorded as a String because `detail::Arg` turns a const char* into
  // std::string before the variant is built.
  EXPECT_EQ(calls[2].argTypes, std::vector<JavaType>{JavaType::String});
  EXPECT_EQ(calls[2].returnType, JavaType::Boolean);
  EXPECT_EQ(calls[4].kind, JavaCallKind::NewObject);
  EXPECT_EQ(std::get<std::string>(calls[4].args.at(0)), "android.intent.action.VIEW");
  EXPECT_EQ(fake->CallsOf("CheckAssetExist").size(), 2u);
}

// The local `fake` pointer keeps the fake alive past the reset, so only its place as the current
// bridge is lost.
TEST_F(AndroidBridgeTest, ResetRestoresTheDesktopBridge) {
  auto fake = InstallFakeBridge();
  EXPECT_EQ(&Bridge(), fake.get());
  testing_support::ResetAll();
  EXPECT_NE(dynamic_cast<DesktopBridge*>(&Bridge()), nullptr);
}

}  // namespace
}  // namespace platform::android
