// Haptics over the JNI bridge on a real JVM: what the stand-in vibrator receives.
#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/handheld.h"
#include "haptics/android_vibration.h"
#include "haptics/vibration.h"
#include "platform/android/jni/jni_test_vm.h"

namespace platform::android {
namespace {

using Ostrel::AndroidVibration;
using Ostrel::Vibration;
using Ostrel::VibrationTypes;

constexpr const char* kApi29 = "Android OS 10 / API-29 (QKQ1.190910.002/V12.0.3.0)";
constexpr const char* kApi25 = "Android OS 7.1.2 / API-25 (N2G47H/7.12.21)";

class JniHapticsTest : public testing::JniTest {
 protected:
  // A fresh process state at the API level that `os` names, the JNI bridge installed.
  void Start(const char* os) {
    // The reset comes first because the log sink, the system name and the bridge set below are
    // process state that it may clear.
    testing_support::ResetAll();
    engine::SetLogSink(&Log());
    engine::Application::SetOperatingSystem(os);
    Reinstall();
    Seen();
  }

  // What the stand-ins received since the last call, one line each.
  std::string Seen() { return CallStatic<std::string>(FindClass("org.ostrel.test.Seen"), "take"); }
};

TEST_F(JniHapticsTest, EachKindAsTheVibratorSawItAtApiLevels25And29) {
  struct Case {
    VibrationTypes type;
    std::string at29;
    std::string at25;
  };
  // A waveform pairs each duration in milliseconds with a strength: Success waits 0, runs 20 at
  // 40, pauses 20 at 0 and runs 80 at 255; the final -1 means no repeat. Level 25 receives the
  // same durations without strengths. Default reaches the vibrator at neither level and is counted
  // by Handheld instead.
  const std::vector<Case> cases = {
      {VibrationTypes::Selection, "vibrate(oneShot(20, 40))", "vibrate(long 20)"},
      {VibrationTypes::Success, "vibrate(waveform([0, 20, 20, 80], [0, 40, 0, 255], -1))",
       "vibrate(long[] [0, 20, 20, 80], int -1)"},
      {VibrationTypes::Warning, "vibrate(waveform([0, 80, 20, 40], [0, 255, 0, 120], -1))",
       "vibrate(long[] [0, 80, 20, 40], int -1)"},
      {VibrationTypes::Failure,
       "vibrate(waveform([0, 40, 20, 40, 20, 80, 20, 20], [0, 120, 0, 120, 0, 255, 0, 40], -1))",
       "vibrate(long[] [0, 40, 20, 40, 20, 80, 20, 20], int -1)"},
      {VibrationTypes::Light, "vibrate(oneShot(20, 40))", "vibrate(long 20)"},
      {VibrationTypes::Medium, "vibrate(oneShot(40, 120))", "vibrate(long 40)"},
      {VibrationTypes::Heavy, "vibrate(oneShot(80, 255))", "vibrate(long 80)"},
      {VibrationTypes::Vibrate, "vibrate(long 40)", "vibrate(long 40)"},
      {VibrationTypes::Default, "", ""},
  };
  for (const auto& c : cases) {
    for (const auto& [os, expected] : {std::pair{kApi29, c.at29}, std::pair{kApi25, c.at25}}) {
      // Restarting for each pair also brings the vibration count back to zero, so Default gives 1
      // at both levels rather than 1 and then 2.
      Start(os);
      Vibration::Once(c.type);
      EXPECT_EQ(Seen(), expected) << static_cast<int>(c.type) << " on " << os;
      EXPECT_EQ(engine::Handheld::VibrationCount(), c.type == VibrationTypes::Default ? 1 : 0);
    }
  }
  Start(kApi29);
  // Repeat index 0 loops the pattern from its start until it is cancelled, hence the cancel that
  // follows.
  AndroidVibration::AndroidVibrate({0, 30}, 0);
  AndroidVibration::AndroidCancelVibrations();
  EXPECT_EQ(Seen(), "vibrate(waveform([0, 30], 0))\ncancel()");
  EXPECT_TRUE(Log().Entries().empty());
}

TEST_F(JniHapticsTest, TenThousandCallsLeaveTheCheckedJvmSilent) {
  Start(kApi29);
  const auto overloads = FindClass("org.ostrel.test.Overloads");
  const auto activity = GetStatic<JavaRef>(FindClass(std::string(kPlayerClassName)), "currentActivity");
  for (int i = 0; i < 10000; ++i) {
    switch (i % 5) {
      // In this branch i is a multiple of 5, and 5 and 9 share no factor, so the kinds run 0, 5,
      // 1, 6, 2, 7, 3, 8, 4 and all nine get their turn.
      case 0: Vibration::Once(static_cast<VibrationTypes>(i % 9)); break;
      case 1: CallStatic<std::string>(overloads, "echo", "é😀"); break;
      case 2: Call<bool>(activity, "CheckAssetExist", "ui_abc.bundle"); break;
      case 3: CallStatic<std::vector<int64_t>>(overloads, "doubled", std::vector<int64_t>{1, 2, 3}); break;
      // One call in five raises, 2000 in all, so the path through an exception is held to the same
      // silence as a normal return.
      case 4: EXPECT_THROW(CallStatic<void>(overloads, "fail", "x"), JavaException); break;
    }
    if (i % 1000 == 999) Seen();
  }
  EXPECT_EQ(VmOutputOfThisTest(), "");
}

}  // namespace
}  // namespace platform::android
