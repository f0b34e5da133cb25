#pragma once
// Haptics on Android's vibrator service, reached through platform::android::Bridge(): one-shot
// vibrations (with an amplitude from API level 26 on), waveforms, and the fixed patterns of
// the success, warning and failure kinds. Main thread only; calls never block.
//
// First use of any call builds the three patterns from the settings and obtains, in this
// order, the player class, its "currentActivity" and the activity's "vibrator" service. When
// that fails the failure is logged once and every call does nothing, as without a vibrator.
// The API level is read once from the engine's operating-system description.

#include <cstdint>
#include <vector>

#include "haptics/vibration_types.h"

namespace Ostrel {

class AndroidVibration {
 public:
  AndroidVibration() = delete;

  // One-shot durations (milliseconds) and amplitudes (Android's scale, 1 to 255) of the light,
  // medium and heavy kinds. One-shots read them at each call; the patterns take them once,
  // at first use. Restored by a test reset.
  static inline int64_t LightDuration = 20;
  static inline int64_t MediumDuration = 40;
  static inline int64_t HeavyDuration = 80;
  static inline int32_t LightAmplitude = 40;
  static inline int32_t MediumAmplitude = 120;
  static inline int32_t HeavyAmplitude = 255;

  // Plays `type` (Selection, Light, Medium, Heavy as one-shots; Success, Warning, Failure as
  // their patterns, played once); other kinds do nothing. A MissingJavaObject raised while
  // playing is written to the engine log as one line and ends the call; any other failure
  // reaches the caller.
  static void Haptic(VibrationTypes type);
  // A plain vibration of MediumDuration.
  static void Vibrate();

  // vibrate(long) on the vibrator.
  static void AndroidVibrate(int64_t milliseconds);
  // From API level 26 a one-shot effect with `amplitude`; otherwise, or when no effect can be
  // made, the plain vibration of `milliseconds`.
  static void AndroidVibrate(int64_t milliseconds, int32_t amplitude);
  // A waveform: `pattern` holds segment durations (ms), `amplitudes` one value per segment,
  // `repeat` the index to repeat from or -1 to play once. From API level 26 an effect (none
  // made: nothing plays); below it vibrate(long[], int) without the amplitudes.
  static void AndroidVibrate(const std::vector<int64_t>& pattern, const std::vector<int32_t>& amplitudes,
                             int32_t repeat);
  // The same waveform without amplitudes.
  static void AndroidVibrate(const std::vector<int64_t>& pattern, int32_t repeat);
  static void AndroidCancelVibrations();

  // The API level: the three characters after the first "-" of the operating-system
  // description, read as a number with blanks around it ("API-29 (QKQ1)" gives 29). Read
  // once; an unreadable description gives 0 (the calls of old devices) and one log line.
  static int32_t AndroidSDKVersion();
};

}  // namespace Ostrel
