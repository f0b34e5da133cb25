/*
 * Recomputes the factor and the root's size from the stored screen and design sizes whenever
 * either is set.
 */
#include "engine/ui/root.h"

#include <algorithm>
#include <utility>

#include "engine/reset.h"

namespace engine::ui {

GRoot& GRoot::inst() { return ProcessState<GRoot>(); }

void GRoot::SetScreenSize(int screenWidth, int screenHeight) {
  // At least 1, so that the factor Apply() divides by stays above zero.
  _screenWidth = std::max(screenWidth, 1);
  _screenHeight = std::max(screenHeight, 1);
  Apply();
}

void GRoot::SetContentScaleFactor(int designWidth, int designHeight) {
  _designWidth = designWidth;
  _designHeight = designHeight;
  Apply();
}

void GRoot::Apply() {
  _scale = 1;
  if (_designWidth > 0 && _designHeight > 0) {
    int w = _designWidth;
    int h = _designHeight;
    // A 400 by 500 design on a 1500 by 1000 screen turns to 500 by 400; the factor is min(3, 2.5)
    // = 2.5 and the root 600 by 400.
    if ((_screenWidth > _screenHeight) != (w > h)) std::swap(w, h);
    _scale = std::min(static_cast<float>(_screenWidth) / static_cast<float>(w),
                      static_cast<float>(_screenHeight) / static_cast<float>(h));
  }
  _width = static_cast<float>(_screenWidth) / _scale;
  _height = static_cast<float>(_screenHeight) / _scale;
}

}  // namespace engine::ui
