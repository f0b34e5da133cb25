#pragma once
// The nine kinds of haptic feedback a game can ask for; the values are part of the game's
// interface (it may store or send them as numbers).

#include <cstdint>

namespace Ostrel {

enum class VibrationTypes : int32_t {
  Selection = 0,
  Success = 1,
  Warning = 2,
  Failure = 3,
  Light = 4,
  Medium = 5,
  Heavy = 6,
  Vibrate = 7,
  Default = 8,
};

}  // namespace Ostrel
