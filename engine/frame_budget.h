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

  // Work done in stretches (the web pumps at the start and at the end of the frame, each
  // running libcurl's own loop) counts only the time inside its stretches against the share,
  // not the frame's other work in between: open a stretch before such work and close it
  // after; ask `Left` only inside one. Work that never opens a stretch counts from its first
  // slice of the frame.
  void BeginStretch();
  void EndStretch();

  // Test seam: at most `slices` slices per frame for every budget (0: no such cap), so that
  // a test sees work span frames whatever the machine's speed. Cleared at a test reset.
  static void SetSlicesPerFrameForTests(int slices);
  static int SlicesPerFrameForTests();

 private:
  int _slices = 0;  // granted in this frame
  std::chrono::microseconds _perFrame;
  int _granted;
  long long _frame = -1;
  Clock::time_point _start{};           // the frame's first slice, or the open stretch's start
  Clock::duration _spent{};             // closed stretches of this frame
  void StartFrame(long long frame);
};

}  // namespace engine
