/*
 * Routes each kind to one player with a single switch and keeps no state; VibrationOn is read on
 * each call.
 */
#include "haptics/vibration.h"

#include "engine/application.h"
#include "engine/handheld.h"
#include "haptics/android_vibration.h"

namespace Ostrel {

void Vibration::Once(VibrationTypes type) {
  if (!VibrationOn || engine::Application::IsEditor()) return;
  // There is no default label: a number cast from outside 0 to 8 matches no case and plays
  // nothing.
  switch (type) {
    case VibrationTypes::Selection:
    case VibrationTypes::Success:
    case VibrationTypes::Warning:
    case VibrationTypes::Failure:
    case VibrationTypes::Light:
    case VibrationTypes::Medium:
    case VibrationTypes::Heavy: AndroidVibration::Haptic(type); return;
    case VibrationTypes::Vibrate: AndroidVibration::Vibrate(); return;
    case VibrationTypes::Default: engine::Handheld::Vibrate(); return;
  }
}

void Vibration::Many() {}

}  // namespace Ostrel
