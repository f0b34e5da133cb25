/*
 * Drives Vibration and AndroidVibration against a scripted fake of the Android bridge and compares
 * what reached it, as text and in order. A test calls Start for a fresh process and a new fake,
 * changes answers or settings, makes its calls, then checks Recorded and the log. Start has to
 * come first, because it resets the settings and replaces the fake. The desktop test leaves Start
 * out and so has no fake bridge.
 */
#include "haptics/vibration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/handheld.h"
#include "haptics/android_vibration.h"
#include "platform/android/fake_android_bridge.h"
#include "testing/engine_harness.h"

namespace Ostrel {
namespace {

using namespace platform::android;
using engine::LogLevel;
using Calls = std::vector<std::string>;

// The tests choose the expected path by the number after "API-": 29 leads to VibrationEffect
// objects, 25 to the plain vibrate calls.
constexpr const char* kApi29 = "Android OS 10 / API-29 (QKQ1.190910.002/V12.0.3.0)";
constexpr const char* kApi25 = "Android OS 7.1.2 / API-25 (N2G47H/7.12.21)";
constexpr const char* kEffect = "android.os.VibrationEffect";

template <class T>
std::string Join(const std::vector<T>& values) {
  // The comma goes before every element but the first, so 0, 20 gives "{0,20}" and an empty vector
  // gives "{}".
  std::string out = "{";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out + "}";
}

// Puts the Java type before the value so that a wrong overload fails the comparison: "long 20" and
// "int 20" differ. An object shows its class name, a null reference the word null, and a type
// without a branch here only its type name.
std::string Show(const JavaValue& value) {
  std::string type(JavaTypeName(TypeOf(value)));
  if (const auto* v = std::get_if<int32_t>(&value)) return type + " " + std::to_string(*v);
  if (const auto* v = std::get_if<int64_t>(&value)) return type + " " + std::to_string(*v);
  if (const auto* v = std::get_if<std::string>(&value)) return type + " " + *v;
  if (const auto* v = std::get_if<JavaRef>(&value)) return type + " " + (*v ? (*v)->className : "null");
  if (const auto* v = std::get_if<std::vector<int32_t>>(&value)) return type + " " + Join(*v);
  if (const auto* v = std::get_if<std::vector<int64_t>>(&value)) return type + " " + Join(*v);
  return type;
}

// One recorded call as text: "android.os.Vibrator.vibrate(long 20) -> void".
std::string Describe(const RecordedCall& call) {
  // Class lookups and static field reads return early because they have no argument list to print.
  if (call.kind == JavaCallKind::FindClass) return "FindClass " + call.className;
  if (call.kind == JavaCallKind::GetStaticField) {
    return call.className + "." + call.member + " : " + std::string(JavaTypeName(call.returnType));
  }
  std::string args;
  for (size_t i = 0; i < call.args.size(); ++i) args += (i ? ", " : "") + Show(call.args[i]);
  // The "static " prefix separates a class's factory call from a call on an object, as in "static
  // android.os.VibrationEffect.createOneShot(long 20, int 40) -> Object".
  return std::string(call.kind == JavaCallKind::CallStatic ? "static " : "") + call.className + "." + call.member +
         "(" + args + ") -> " + std::string(JavaTypeName(call.returnType));
}

class VibrationTest : public testing_support::EngineTest {
 public:  // the case tables script the fake through the fixture
  // A fresh process state on a fake Android at the API level that `os` names, with the
  // player class, activity and vibrator already taken unless `warm` is false.
  void Start(const char* os, bool warm = true) {
    // The reset comes before everything else here, so the sink, system description and fake set
    // below belong to the new state. Tests that loop call Start many times, and clearing the log
    // keeps one case's entries out of the next.
    testing_support::ResetAll();
    engine::SetLogSink(&Log());
    Log().Clear();
    engine::Application::SetOperatingSystem(os);
    fake = InstallFakeBridge();
    // The answers capture the fixture and not the shared pointer; a fake holding a pointer to
    // itself would never be freed. The class name given here is the one that shows up in the
    // expected text "Activity.getSystemService(String vibrator)".
    fake->On("currentActivity", [this](const RecordedCall&) -> JavaValue { return fake->MakeObject("Activity"); });
    fake->On("getSystemService",
             [this](const RecordedCall&) -> JavaValue { return fake->MakeObject("android.os.Vibrator"); });
    // Both factories return an object of the effect class, which is why kPlayEffect fits one-shots
    // and waveforms alike.
    for (const char* factory : {"createOneShot", "createWaveform"}) {
      fake->On(factory, [this](const RecordedCall&) -> JavaValue { return fake->MakeObject(kEffect); });
    }
    if (!warm) return;
    // Asking for the level triggers the first-use lookups, and ClearCalls then drops them from the
    // record. The effect class is not part of this warm-up, so warm tests still expect kFindEffect
    // before their first effect.
    AndroidVibration::AndroidSDKVersion();
    fake->ClearCalls();
  }

  Calls Recorded() const {
    Calls out;
    for (const auto& call : fake->Calls()) out.push_back(Describe(call));
    return out;
  }

  // Replaces the answer Start gave for `member`, so it must be called after Start. The call is
  // still recorded; only its result is a null reference.
  void AnswerNull(const std::string& member) {
    fake->On(member, [](const RecordedCall&) -> JavaValue { return JavaRef{}; });
  }

  // Null until Start runs, and a new object after each Start.
  std::shared_ptr<FakeAndroidBridge> fake;
};

const std::string kFindEffect = std::string("FindClass ") + kEffect;
const std::string kPlayEffect = "android.os.Vibrator.vibrate(Object android.os.VibrationEffect) -> void";

// The duration is a Java long and the amplitude an int: OneShot(20, 40) expects
// "createOneShot(long 20, int 40)".
std::string OneShot(int ms, int amplitude) {
  return "static android.os.VibrationEffect.createOneShot(long " + std::to_string(ms) + ", int " +
         std::to_string(amplitude) + ") -> Object";
}
// The last argument is the repeat index; -1 plays the pattern once.
std::string Waveform(const std::string& durations, const std::string& amplitudes) {
  return "static android.os.VibrationEffect.createWaveform(long[] " + durations + ", int[] " + amplitudes +
         ", int -1) -> Object";
}
// Expected where no effect object is used. This form has no amplitude, so only the duration can be
// checked.
std::string Plain(int ms) { return "android.os.Vibrator.vibrate(long " + std::to_string(ms) + ") -> void"; }
std::string PlainPattern(const std::string& durations) {
  return "android.os.Vibrator.vibrate(long[] " + durations + ", int -1) -> void";
}

// Entries alternate between pause and vibration in milliseconds, starting with a pause. Success is
// no wait, 20 on, 20 off, 80 on, 120 ms in total. The amplitude lists have one entry per duration
// and 0 for each pause, so {0,20,20,80} goes with {0,40,0,255}.
const std::string kSuccess = "{0,20,20,80}", kWarning = "{0,80,20,40}", kFailure = "{0,40,20,40,20,80,20,20}";

TEST_F(VibrationTest, EachKindAtApiLevels25And29) {
  struct Case {
    VibrationTypes type;
    Calls at29;
    Calls at25;
  };
  // Vibrate expects the plain 40 ms call even at level 29, without looking up the effect class.
  // Default expects no bridge call, since it goes to engine::Handheld.
  const std::vector<Case> cases = {
      {VibrationTypes::Selection, {kFindEffect, OneShot(20, 40), kPlayEffect}, {Plain(20)}},
      {VibrationTypes::Success, {kFindEffect, Waveform(kSuccess, "{0,40,0,255}"), kPlayEffect}, {PlainPattern(kSuccess)}},
      {VibrationTypes::Warning, {kFindEffect, Waveform(kWarning, "{0,255,0,120}"), kPlayEffect}, {PlainPattern(kWarning)}},
      {VibrationTypes::Failure,
       {kFindEffect, Waveform(kFailure, "{0,120,0,120,0,255,0,40}"), kPlayEffect},
       {PlainPattern(kFailure)}},
      {VibrationTypes::Light, {kFindEffect, OneShot(20, 40), kPlayEffect}, {Plain(20)}},
      {VibrationTypes::Medium, {kFindEffect, OneShot(40, 120), kPlayEffect}, {Plain(40)}},
      {VibrationTypes::Heavy, {kFindEffect, OneShot(80, 255), kPlayEffect}, {Plain(80)}},
      {VibrationTypes::Vibrate, {Plain(40)}, {Plain(40)}},
      {VibrationTypes::Default, {}, {}},
  };
  for (const auto& c : cases) {
    for (const auto& [os, expected] : {std::pair{kApi29, c.at29}, std::pair{kApi25, c.at25}}) {
      // Each pair of kind and level starts afresh, so every effect row expects its own class
      // lookup and the vibration count begins at zero.
      Start(os);
      Vibration::Once(c.type);
      EXPECT_EQ(Recorded(), expected) << static_cast<int>(c.type) << " on " << os;
      EXPECT_EQ(engine::Handheld::VibrationCount(), c.type == VibrationTypes::Default ? 1 : 0);
      EXPECT_TRUE(Log().Entries().empty());
    }
  }
}

// Starts cold on purpose: a gate placed after the first-use lookups would leave calls in the
// record, and the empty list rules that out.
TEST_F(VibrationTest, GatesMakeNoBridgeCallAtAll) {
  struct Gate {
    const char* name;
    bool vibrationOn;
    bool editor;
  };
  // The editor row keeps the switch on, so only the editor check can stop its calls.
  for (const auto& gate : {Gate{"switched off", false, false}, Gate{"editor", true, true}}) {
    Start(kApi29, false);
    // Set after Start, because the reset inside it turns the switch back on.
    Vibration::VibrationOn = gate.vibrationOn;
    engine::Application::SetIsEditor(gate.editor);
    for (int kind = 0; kind <= 8; ++kind) Vibration::Once(static_cast<VibrationTypes>(kind));
    EXPECT_TRUE(fake->Calls().empty()) << gate.name;
    EXPECT_EQ(engine::Handheld::VibrationCount(), 0) << gate.name;
  }
  Start(kApi29, false);
  // The enum has a fixed underlying type, so casting these numbers is well defined; they match
  // none of the nine kinds.
  for (int outside : {9, -1, 1000}) Vibration::Once(static_cast<VibrationTypes>(outside));
  Vibration::Many();
  EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(VibrationTest, FirstUseTakesTheThreeHandlesInOrderAndTheEffectClassOnce) {
  Start(kApi29, false);
  Vibration::Once(VibrationTypes::Light);
  Vibration::Once(VibrationTypes::Success);
  engine::Application::SetOperatingSystem(kApi25);  // read once: still level 29
  Vibration::Once(VibrationTypes::Heavy);
  // Ten calls: three lookups, then class, one-shot and play for Light, and two calls each for
  // Success and Heavy. Had the level been read again as 25, Heavy would appear as a plain 80 ms
  // call.
  EXPECT_EQ(Recorded(), (Calls{"FindClass org.ostrel.player.OstrelPlayerActivity",
                               "org.ostrel.player.OstrelPlayerActivity.currentActivity : Object",
                               "Activity.getSystemService(String vibrator) -> Object", kFindEffect, OneShot(20, 40),
                               kPlayEffect, Waveform(kSuccess, "{0,40,0,255}"), kPlayEffect, OneShot(80, 255),
                               kPlayEffect}));
  EXPECT_EQ(AndroidVibration::AndroidSDKVersion(), 29);
}

// Success is built from the Light and Heavy values. With HeavyDuration at 100 and LightDuration at
// 30 it still expects {0,20,20,80}, while the Light one-shot follows the new 30 and 50.
TEST_F(VibrationTest, OneShotsReadTheSettingsAtCallTimePatternsKeepTheirFirstValues) {
  Start(kApi29);
  AndroidVibration::LightDuration = 30;
  AndroidVibration::LightAmplitude = 50;
  AndroidVibration::HeavyDuration = 100;
  Vibration::Once(VibrationTypes::Light);
  Vibration::Once(VibrationTypes::Success);
  EXPECT_EQ(Recorded(), (Calls{kFindEffect, OneShot(30, 50), kPlayEffect, Waveform(kSuccess, "{0,40,0,255}"),
                               kPlayEffect}));

  // Switched off first so that the check after the reset proves the reset restored it.
  Vibration::VibrationOn = false;
  testing_support::ResetAll();
  EXPECT_TRUE(Vibration::VibrationOn);
  EXPECT_EQ(AndroidVibration::LightDuration, 20);
  EXPECT_EQ(AndroidVibration::LightAmplitude, 40);
  EXPECT_EQ(AndroidVibration::HeavyDuration, 80);
}

TEST_F(VibrationTest, TheOtherCallsAtBothLevels) {
  const std::vector<int64_t> pattern{0, 30, 10, 30};
  Start(kApi29);
  // The pattern without amplitudes uses the two-argument createWaveform, and the repeat index 1 is
  // passed on unchanged.
  AndroidVibration::AndroidVibrate(pattern, 1);
  AndroidVibration::AndroidCancelVibrations();
  EXPECT_EQ(Recorded(), (Calls{kFindEffect, "static android.os.VibrationEffect.createWaveform(long[] {0,30,10,30}, int 1) -> Object",
                               kPlayEffect, "android.os.Vibrator.cancel() -> void"}));
  Start(kApi25);
  AndroidVibration::AndroidVibrate(pattern, 1);
  // At level 25 the amplitudes {0,9,0,9} and, in the next call, 99 are dropped; durations and
  // repeat index still arrive.
  AndroidVibration::AndroidVibrate(pattern, {0, 9, 0, 9}, 2);
  AndroidVibration::AndroidVibrate(15, 99);
  EXPECT_EQ(Recorded(), (Calls{"android.os.Vibrator.vibrate(long[] {0,30,10,30}, int 1) -> void",
                               "android.os.Vibrator.vibrate(long[] {0,30,10,30}, int 2) -> void", Plain(15)}));
}

// A null vibrator is a normal answer, not a failure, so nothing is logged. The remaining calls go
// through the one-shot, pattern and cancel entry points, with and without amplitudes.
TEST_F(VibrationTest, NoVibratorMeansNoCallAfterTheLookups) {
  Start(kApi29, false);
  AnswerNull("getSystemService");
  for (int kind = 0; kind <= 8; ++kind) Vibration::Once(static_cast<VibrationTypes>(kind));
  AndroidVibration::AndroidVibrate(10);
  AndroidVibration::AndroidVibrate(10, 10);
  AndroidVibration::AndroidVibrate({0, 10}, {0, 10}, -1);
  AndroidVibration::AndroidVibrate({0, 10}, -1);
  AndroidVibration::AndroidCancelVibrations();
  // Still three after all those calls: the lookups are not repeated, and the effect class is not
  // looked up even at level 29.
  EXPECT_EQ(fake->Calls().size(), 3u);  // player class, activity, getSystemService
  EXPECT_TRUE(Log().Entries().empty());
}

TEST_F(VibrationTest, DesktopHasNoVibratorAndCountsTheDefaultVibration) {
  for (int kind = 0; kind <= 8; ++kind) Vibration::Once(static_cast<VibrationTypes>(kind));
  AndroidVibration::AndroidCancelVibrations();
  // Of the nine kinds only Default, the last in the loop, reaches the engine's vibration, hence 1.
  EXPECT_EQ(engine::Handheld::VibrationCount(), 1);
  EXPECT_TRUE(Log().Entries().empty());
}

TEST_F(VibrationTest, AFailedFirstUseIsLoggedOnceAndLeavesNoVibrator) {
  struct Case {
    const char* name;
    // Runs after Start, since it changes answers on the fake that Start has just installed.
    std::function<void(VibrationTest&)> script;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"no player class", [](VibrationTest& t) { t.fake->MissingClass(std::string(kPlayerClassName)); },
       "Vibration unavailable: java.lang.ClassNotFoundException: org.ostrel.player.OstrelPlayerActivity"},
      {"no activity", [](VibrationTest& t) { t.AnswerNull("currentActivity"); },
       "Vibration unavailable: java.lang.NullPointerException: getSystemService on a null handle"},
      {"getSystemService raises",
       [](VibrationTest& t) {
         t.fake->On("getSystemService", [](const RecordedCall&) -> JavaValue {
           throw JavaException("java.lang.SecurityException: denied");
         });
       },
       "Vibration unavailable: java.lang.SecurityException: denied"},
  };
  for (const auto& c : cases) {
    Start(kApi29, false);
    c.script(*this);
    // The second round shows that the failure is remembered: 18 calls per case, yet a single
    // warning is expected below. Default is left out because it does not go through
    // AndroidVibration.
    for (int round = 0; round < 2; ++round) {
      for (int kind = 0; kind <= 7; ++kind) EXPECT_NO_THROW(Vibration::Once(static_cast<VibrationTypes>(kind)));
      EXPECT_NO_THROW(AndroidVibration::AndroidCancelVibrations());
    }
    // Looks only for vibrate, because the lookups made before the failure may be in the record.
    for (const auto& call : fake->Calls()) EXPECT_NE(call.member, "vibrate") << c.name;
    EXPECT_EQ(Log().Texts(LogLevel::Warning), Calls{c.logged}) << c.name;
  }
}

TEST_F(VibrationTest, MissingEffectsFallBackForOneShotsAndStopWaveforms) {
  Start(kApi29);
  AnswerNull("createOneShot");
  AnswerNull("createWaveform");
  Vibration::Once(VibrationTypes::Medium);
  Vibration::Once(VibrationTypes::Warning);
  // A null one-shot effect falls back to the plain 40 ms call. A null waveform has no such
  // fallback, so the list ends with the factory call and no vibration follows.
  EXPECT_EQ(Recorded(), (Calls{kFindEffect, OneShot(40, 120), Plain(40), Waveform(kWarning, "{0,255,0,120}")}));

  Start(kApi29);
  fake->MissingClass(kEffect);
  for (int round = 0; round < 2; ++round) {
    Vibration::Once(VibrationTypes::Heavy);
    Vibration::Once(VibrationTypes::Failure);
  }
  // Four requests leave three calls: one failed lookup and a plain 80 ms call for each Heavy. The
  // two Failure patterns play nothing.
  EXPECT_EQ(Recorded(), (Calls{kFindEffect, Plain(80), Plain(80)}));  // looked up once, not retried
  EXPECT_EQ(Log().Texts(LogLevel::Warning),
            Calls{"No vibration effects: java.lang.ClassNotFoundException: android.os.VibrationEffect"});
}

TEST_F(VibrationTest, HapticCatchesAMissingObjectAndPassesOtherFailures) {
  Start(kApi29);
  // The failure is raised by the vibrate call itself, after the lookups and the effect have
  // succeeded.
  fake->On("vibrate", [](const RecordedCall&) -> JavaValue {
    throw MissingJavaObject("java.lang.NullPointerException: vibrator gone");
  });
  EXPECT_NO_THROW(AndroidVibration::Haptic(VibrationTypes::Light));
  EXPECT_EQ(Log().Texts(LogLevel::Exception),
            Calls{"platform::android::MissingJavaObject: java.lang.NullPointerException: vibrator gone"});
  EXPECT_THROW(AndroidVibration::AndroidVibrate(20), MissingJavaObject);  // only Haptic catches

  fake->On("vibrate", [](const RecordedCall&) -> JavaValue { throw JavaException("java.lang.IllegalStateException"); });
  // A plain JavaException passes through Haptic, and through Once as well, which has no handler of
  // its own. Callers of Once can therefore see it.
  EXPECT_THROW(AndroidVibration::Haptic(VibrationTypes::Success), JavaException);
  EXPECT_THROW(Vibration::Once(VibrationTypes::Heavy), JavaException);
}

TEST_F(VibrationTest, ApiLevelFromTheOperatingSystemDescription) {
  struct Case {
    const char* os;
    int32_t level;
    bool logged;
  };
  // In the rows that give a level, the three characters after "API-" hold digits with optional
  // spaces around them: "29 ", " 9 ", "100". "API-9" has only one character there and gives 0; an
  // inner space or a sign gives 0 too.
  for (const auto& c : std::vector<Case>{{kApi29, 29, false},
                                         {"Android OS 7.1.2 / API-25 ", 25, false},
                                         {"API- 9 ", 9, false},
                                         {"API-100", 100, false},
                                         {"API-9", 0, true},
                                         {"Android OS 10", 0, true},
                                         {"API-abc", 0, true},
                                         {"API-2 9", 0, true},
                                         {"API-+29", 0, true},
                                         {"Linux 6.1.0-18-amd64 x86_64", 0, true},
                                         {"", 0, true}}) {
    Start(c.os, false);
    EXPECT_EQ(AndroidVibration::AndroidSDKVersion(), c.level) << c.os;
    // A different description after the first read must change nothing. This holds for a failed
    // read as well: 0 is kept, and the second query adds no second warning.
    engine::Application::SetOperatingSystem(kApi29);
    EXPECT_EQ(AndroidVibration::AndroidSDKVersion(), c.level) << c.os << " (cached)";
    EXPECT_EQ(Log().Texts(LogLevel::Warning).size(), c.logged ? 1u : 0u) << c.os;
  }
  Start("Android OS 10", false);
  AndroidVibration::AndroidSDKVersion();
  EXPECT_EQ(Log().Texts(LogLevel::Warning), Calls{"No Android API level in the operating system \"Android OS 10\"; using 0"});
}

}  // namespace
}  // namespace Ostrel
