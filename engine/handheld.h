#pragma once
// The device's own default vibration, as the engine offers it to games: one buzz of the
// platform's choosing, with no duration or strength to set. No motor exists on the desktop,
// so each call is only counted (tests and the demo read the count). Main thread only.

namespace engine {

struct Handheld {
  static void Vibrate();
  // Calls of Vibrate since the process started or the last test reset.
  static int VibrationCount();
};

}  // namespace engine
