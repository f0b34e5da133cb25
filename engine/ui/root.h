#pragma once
// The UI toolkit's root: the screen's size in pixels and the content scale factor that
// turns it into the root's own size in design units. With a design resolution set, the
// design is first turned to the screen's orientation (a portrait design on a landscape
// screen counts as landscape), then matched on width or height: the factor is the smaller
// of screen width / design width and screen height / design height, so the whole design
// fits and one side of the root equals the design's. The root's size is the screen's
// divided by the factor. Without a design resolution the factor is 1. Process-wide, reset
// between tests; main thread only.

namespace engine::ui {

class GRoot {
 public:
  static GRoot& inst();

  // The screen in pixels (750 by 1334 until set). Keeps the design resolution.
  void SetScreenSize(int screenWidth, int screenHeight);
  // Matches on width or height (see above). Sizes of zero or less switch the matching off.
  void SetContentScaleFactor(int designWidth, int designHeight);

  float ContentScaleFactor() const { return _scale; }
  float width() const { return _width; }
  float height() const { return _height; }
  int ScreenWidth() const { return _screenWidth; }
  int ScreenHeight() const { return _screenHeight; }

 private:
  void Apply();

  int _screenWidth = 750;
  int _screenHeight = 1334;
  int _designWidth = 0;
  int _designHeight = 0;
  float _scale = 1;
  float _width = 750;
  float _height = 1334;
};

}  // namespace engine::ui
