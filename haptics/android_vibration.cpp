/*
 * Turns haptic kinds and raw durations into calls on a Java vibrator object, with one process-wide
 * state holding the handles, the patterns and the API level. Public calls go through SetUp, which
 * fills that state once; the vibrating ones then give up if the vibrator handle is null. The API
 * level decides the rest: newer systems get an effect object built by a static Java factory, older
 * ones get the duration or pattern directly. Haptic only maps a kind to an AndroidVibrate
 * overload. A reset hook registered at program start empties the state, so the next call sets up
 * afresh.
 */
#include "haptics/android_vibration.h"

#include <optional>
#include <string>
#include <string_view>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/reset.h"
#include "haptics/vibration.h"
#include "platform/android/android_bridge.h"

namespace Ostrel {
namespace {

namespace android = platform::android;
using android::JavaRef;

constexpr std::string_view kEffectClassName = "android.os.VibrationEffect";
constexpr int64_t kPatternGap = 20;  // ms of stillness between the segments of a pattern
constexpr int32_t kLastLegacyApiLevel = 25;  // VibrationEffect exists from API level 26

// The two lists run in parallel: entry i of amplitudes is the strength of segment i of durations.
// SetUp keeps stillness at the even indexes, with amplitude 0, and the buzzes at the odd ones.
struct Waveform {
  std::vector<int64_t> durations;
  std::vector<int32_t> amplitudes;
};

struct HapticsState {
  // Set on entry to SetUp, not on success, so a failed setup is not tried again until a reset.
  bool setUp = false;
  Waveform success, warning, failure;
  JavaRef PlayerClass;
  JavaRef CurrentActivity;
  JavaRef AndroidVibrator;  // null: no vibrator, every call does nothing
  bool effectClassLookedUp = false;
  JavaRef VibrationEffectClass;
  JavaRef VibrationEffect;  // the effect created last
  // -1 means not read yet. ParseLevel accepts no sign, so a read can never produce it.
  int32_t _sdkVersion = -1;
};

HapticsState& State() {
  static HapticsState state;
  return state;
}

// The public switches as the program started; a test reset puts them back with the state.
const struct {
  // Filled during static initialization, and defined above kResetHooked so that the values are
  // taken before the hook is registered.
  bool vibrationOn;
  int64_t light, medium, heavy;
  int32_t lightAmplitude, mediumAmplitude, heavyAmplitude;
} kStartSettings = {Vibration::VibrationOn,           AndroidVibration::LightDuration,
                    AndroidVibration::MediumDuration, AndroidVibration::HeavyDuration,
                    AndroidVibration::LightAmplitude, AndroidVibration::MediumAmplitude,
                    AndroidVibration::HeavyAmplitude};

// Assigns in place, so references handed out by State() stay valid. With the flags cleared, the
// next call rebuilds the patterns from the restored settings and obtains the handles and the API
// level again.
void ResetHaptics() {
  State() = HapticsState{};
  Vibration::VibrationOn = kStartSettings.vibrationOn;
  AndroidVibration::LightDuration = kStartSettings.light;
  AndroidVibration::MediumDuration = kStartSettings.medium;
  AndroidVibration::HeavyDuration = kStartSettings.heavy;
  AndroidVibration::LightAmplitude = kStartSettings.lightAmplitude;
  AndroidVibration::MediumAmplitude = kStartSettings.mediumAmplitude;
  AndroidVibration::HeavyAmplitude = kStartSettings.heavyAmplitude;
}

// The comma expression registers the hook while this variable is being initialized; the value
// itself carries nothing.
[[maybe_unused]] const bool kResetHooked = (engine::AddResetHook(&ResetHaptics), true);

// Patterns first, then the three handles in order. A failed lookup leaves the later handles
// null, so the failure is logged here once and the calls find no vibrator from then on.
HapticsState& SetUp() {
  auto& s = State();
  if (s.setUp) return s;
  s.setUp = true;
  const int64_t light = AndroidVibration::LightDuration, medium = AndroidVibration::MediumDuration,
                heavy = AndroidVibration::HeavyDuration;
  const int32_t lightAmp = AndroidVibration::LightAmplitude, mediumAmp = AndroidVibration::MediumAmplitude,
                heavyAmp = AndroidVibration::HeavyAmplitude;
  // The leading 0 is a still segment of no length: without amplitudes Android reads a pattern as
  // off, on, off, on, so the first buzz has to sit at index 1. With the default settings success
  // is 20 ms at amplitude 40, 20 ms of stillness, then 80 ms at 255.
  s.success = {{0, light, kPatternGap, heavy}, {0, lightAmp, 0, heavyAmp}};
  s.warning = {{0, heavy, kPatternGap, medium}, {0, heavyAmp, 0, mediumAmp}};
  s.failure = {{0, medium, kPatternGap, medium, kPatternGap, heavy, kPatternGap, light},
               {0, mediumAmp, 0, mediumAmp, 0, heavyAmp, 0, lightAmp}};
  try {
    // Each lookup starts from the handle before it. The vibrator comes last, so a null test on it
    // alone covers all three.
    s.PlayerClass = android::FindClass(std::string(android::kPlayerClassName));
    s.CurrentActivity = android::GetStatic<JavaRef>(s.PlayerClass, "currentActivity");
    s.AndroidVibrator = android::Call<JavaRef>(s.CurrentActivity, "getSystemService", "vibrator");
  } catch (const android::JavaException& error) {
    engine::Debug::LogWarning(std::string("Vibration unavailable: ") + error.what());
  }
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Digits with optional blanks around them, nothing else.
std::optional<int32_t> ParseLevel(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Blanks alone count as unreadable, not as level 0.
  if (text.empty()) return std::nullopt;
  int32_t level = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Cannot overflow: ReadApiLevel passes three characters, so 999 is the highest result.
    level = level * 10 + (c - '0');
  }
  return level;
}

int32_t ReadApiLevel() {
  const std::string& os = engine::Application::OperatingSystem();
  const auto dash = os.find('-');
  // At least three characters must follow the dash. In "API-29 (QKQ1)" the dash is at index 3, the
  // slice is "29 ", and cutting the blank leaves 29.
  if (dash != std::string::npos && os.size() - dash > 3) {
    if (const auto level = ParseLevel(std::string_view(os).substr(dash + 1, 3))) return *level;
  }
  engine::Debug::LogWarning("No Android API level in the operating system \"" + os + "\"; using 0");
  return 0;
}

// Looked up at the first effect only; a failed lookup counts as no effect class for good.
const JavaRef& EffectClass(HapticsState& s) {
  if (s.effectClassLookedUp) return s.VibrationEffectClass;
  s.effectClassLookedUp = true;
  try {
    s.VibrationEffectClass = android::FindClass(std::string(kEffectClassName));
  } catch (const android::JavaException& error) {
    engine::Debug::LogWarning(std::string("No vibration effects: ") + error.what());
  }
  return s.VibrationEffectClass;
}

// Creates an effect with the static `factory` of VibrationEffect and plays it. False when
// there is no effect class or the factory made no effect.
template <class... Args>
bool PlayEffect(HapticsState& s, const char* factory, const Args&... args) {
  const auto& effectClass = EffectClass(s);
  if (!effectClass) return false;
  // Kept in the state, where it replaces the previous effect, so the handle outlives this call.
  s.VibrationEffect = android::CallStatic<JavaRef>(effectClass, factory, args...);
  if (!s.VibrationEffect) return false;
  android::Call<void>(s.AndroidVibrator, "vibrate", s.VibrationEffect);
  return true;
}

// Level 25 takes the old calls and 26 the effects. An unreadable level is 0 and so takes the old
// calls too.
bool HasEffects() { return AndroidVibration::AndroidSDKVersion() > kLastLegacyApiLevel; }

}  // namespace

void AndroidVibration::Haptic(VibrationTypes type) {
  try {
    auto& s = SetUp();
    switch (type) {
      case VibrationTypes::Selection:
      case VibrationTypes::Light: AndroidVibrate(LightDuration, LightAmplitude); return;
      case VibrationTypes::Medium: AndroidVibrate(MediumDuration, MediumAmplitude); return;
      case VibrationTypes::Heavy: AndroidVibrate(HeavyDuration, HeavyAmplitude); return;
      case VibrationTypes::Success: AndroidVibrate(s.success.durations, s.success.amplitudes, -1); return;
      case VibrationTypes::Warning: AndroidVibrate(s.warning.durations, s.warning.amplitudes, -1); return;
      case VibrationTypes::Failure: AndroidVibrate(s.failure.durations, s.failure.amplitudes, -1); return;
      default: return;
    }
  } catch (const android::MissingJavaObject& error) {
    engine::Debug::LogException(error);
  }
}

// Picks the plain overload, so neither an amplitude nor the API level plays a part.
void AndroidVibration::Vibrate() { AndroidVibrate(MediumDuration); }

void AndroidVibration::AndroidVibrate(int64_t milliseconds) {
  auto& s = SetUp();
  if (s.AndroidVibrator) android::Call<void>(s.AndroidVibrator, "vibrate", milliseconds);
}

void AndroidVibration::AndroidVibrate(int64_t milliseconds, int32_t amplitude) {
  auto& s = SetUp();
  if (!s.AndroidVibrator) return;
  // The level is tested first, so old systems never look up the effect class. When PlayEffect
  // returns false, control falls through to the plain call, whose own SetUp returns at once.
  if (HasEffects() && PlayEffect(s, "createOneShot", milliseconds, amplitude)) return;
  AndroidVibrate(milliseconds);
}

void AndroidVibration::AndroidVibrate(const std::vector<int64_t>& pattern, const std::vector<int32_t>& amplitudes,
                                      int32_t repeat) {
  auto& s = SetUp();
  if (!s.AndroidVibrator) return;
  if (HasEffects()) {
    // The result is ignored, in contrast to the one-shot overload: once the level allows effects,
    // the old call is not tried as a second way.
    PlayEffect(s, "createWaveform", pattern, amplitudes, repeat);
    return;
  }
  android::Call<void>(s.AndroidVibrator, "vibrate", pattern, repeat);
}

void AndroidVibration::AndroidVibrate(const std::vector<int64_t>& pattern, int32_t repeat) {
  auto& s = SetUp();
  if (!s.AndroidVibrator) return;
  if (HasEffects()) {
    PlayEffect(s, "createWaveform", pattern, repeat);
    return;
  }
  android::Call<void>(s.AndroidVibrator, "vibrate", pattern, repeat);
}

void AndroidVibration::AndroidCancelVibrations() {
  auto& s = SetUp();
  if (s.AndroidVibrator) android::Call<void>(s.AndroidVibrator, "cancel");
}

// Runs the whole setup, so merely asking for the level also looks up the Java handles. The 0 of a
// failed read is stored like any other level, which keeps the warning from repeating.
int32_t AndroidVibration::AndroidSDKVersion() {
  auto& s = SetUp();
  if (s._sdkVersion == -1) s._sdkVersion = ReadApiLevel();
  return s._sdkVersion;
}

}  // namespace Ostrel
