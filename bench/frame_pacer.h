#pragma once
// Pacing of benchmark frame loops at a target frame rate, as an engine paces its frames: each
// frame starts on the next tick; a frame that overran a whole tick is followed by the next one
// at once, and the ticks count on from there. It never runs a burst of frames back to back
// to make up for a long one. Benchmarks only.

#include <chrono>
#include <thread>

namespace bench {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(Clock::duration tick = std::chrono::microseconds(1000000 / 30))
      : _tick(tick), _next(Clock::now() + tick) {}

  // Sleeps until the next frame is due.
  void WaitForNextFrame() {
    std::this_thread::sleep_until(_next);
    const auto now = Clock::now();
    _next = (now - _next > _tick ? now : _next) + _tick;
  }

 private:
  Clock::duration _tick;
  Clock::time_point _next;
};

}  // namespace bench
