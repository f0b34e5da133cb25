#pragma once
// A small GUI style for editor drawing code: the text colour of its normal state. Plain
// data; main thread only.

#include "engine/math.h"

namespace engine {

struct GUIStyleState {
  Color textColor{0, 0, 0, 1};
};

struct GUIStyle {
  GUIStyleState normal;
};

}  // namespace engine
