#pragma once
// A share of each frame's time for one kind of sliced engine work (shipped copies, file
// digests, bundle reads), so that no file size makes a frame long. The share is spent by
// everyone doing that kind of work in the frame together: work asks `Left()` before each
// slice. The first `granted` slices of a frame are always given, so that work moves on in
// every frame however slow the machine is, and small files (one slice each) finish in the
// frame they are due whatever the load; further slices run while the time since the
// frame's first slice is within the share. Main thread only.

#include <chrono>

namespace engine {

class FrameBudget {
 public:
  using Clock = std::chrono::steady_clock;

  FrameBudget(std::chrono::microseconds perFrame, int granted) : _perFrame(perFrame), _granted(granted) {}

  // True when one more slice may run in this frame.
  bool Left();

  // Test seam: at most `slices` slices per frame for every budget (0: no such cap), so that
  // a test sees work span frames whatever the machine's speed. Cleared at a test reset.
  static void SetSlicesPerFrameForTests(int slices);

 private:
  int _slices = 0;  // granted in this frame
  std::chrono::microseconds _perFrame;
  int _granted;
  long long _frame = -1;
  Clock::time_point _start{};
};

}  // namespace engine
