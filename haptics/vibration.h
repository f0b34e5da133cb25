#pragma once
// The game's entry to haptic feedback: one call per kind, behind the game's on/off switch.
// Called by the game on the main thread; it never blocks. Kinds 0 to 7 play on Android's
// vibrator through AndroidVibration, `Default` through the engine's own vibration.

#include "haptics/vibration_types.h"

namespace Ostrel {

class Vibration {
 public:
  Vibration() = delete;

  // The game's switch for all haptics; true at start (and after a test reset).
  static inline bool VibrationOn = true;

  // Plays one haptic of `type`. Does nothing when VibrationOn is false, inside the editor,
  // or for a value outside the nine kinds.
  static void Once(VibrationTypes type);
  // Reserved for a burst of haptics; does nothing.
  static void Many();
};

}  // namespace Ostrel
