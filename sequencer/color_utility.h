#pragma once
// Colour helpers of the sequencer's editor code. Pure functions.

#include "engine/math.h"

namespace Ostrel::ActionSequencer {

struct ColorUtility {
  // (value, value, value, 1).
  static constexpr engine::Color Grey(float value) { return {value, value, value, 1}; }
  // r, g, b of `color` with the given alpha.
  static constexpr engine::Color WithAlpha(engine::Color color, float alpha) {
    return {color.r, color.g, color.b, alpha};
  }
};

}  // namespace Ostrel::ActionSequencer
