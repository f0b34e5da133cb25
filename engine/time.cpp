/*
 * Keeps the engine's times in one shared state, created on first use. AdvanceTime sets the frame
 * values and adds the scaled delta to an accumulator; TakeFixedSteps pays that out in whole fixed
 * steps, so it belongs after AdvanceTime in a frame. Real and wall-clock time ignore the time
 * scale and come from replaceable clocks. Nothing here locks the state.
 */
#include "engine/time.h"

#include <algorithm>
#include <chrono>

#include "engine/player.h"

namespace engine {
namespace {

struct TimeState {
  float gameTime = 0;
  float deltaTime = 0;
  float unscaledTime = 0;
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  long long frameCount = 0;
  float fixedDeltaTime = 0.02f;
  float fixedAccumulator = 0;
  std::function<double()> clock;
  std::function<std::int64_t()> unixClock;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

TimeState& State() {
  static TimeState state;
  return state;
}

}  // namespace

namespace detail {

void AdvanceTime(float dt) {
  auto& s = State();
  // A negative delta counts as 0, but the frame is counted all the same.
  dt = std::max(dt, 0.0f);
  ++s.frameCount;
  s.unscaledDeltaTime = dt;
  s.unscaledTime += dt;
  s.deltaTime = dt * s.timeScale;
  s.gameTime += s.deltaTime;
  s.fixedAccumulator += s.deltaTime;
}

int TakeFixedSteps() {
  auto& s = State();
  // A step of 0 would take nothing from the accumulator and run to the cap, so it means no fixed
  // steps.
  if (s.fixedDeltaTime <= 0) return 0;
  int steps = 0;
  // With a step of 0.02, a scaled frame of 0.05 gives two steps and leaves about 0.01 for the next
  // frame.
  while (s.fixedAccumulator >= s.fixedDeltaTime && steps < kMaxFixedStepsPerFrame) {
    s.fixedAccumulator -= s.fixedDeltaTime;
    ++steps;
  }
  // Time beyond the cap is dropped rather than replayed in later frames.
  if (steps == kMaxFixedStepsPerFrame) s.fixedAccumulator = std::min(s.fixedAccumulator, s.fixedDeltaTime);
  return steps;
}

// Assigning a fresh state also drops replaced clocks, restores the default scale and step, and
// restarts real time from now.
void ResetTime() { State() = TimeState{}; }

}  // namespace detail

float Time::GameTime() { return State().gameTime; }
float Time::DeltaTime() { return State().deltaTime; }
float Time::UnscaledTime() { return State().unscaledTime; }
float Time::UnscaledDeltaTime() { return State().unscaledDeltaTime; }
float Time::TimeScale() { return State().timeScale; }
void Time::SetTimeScale(float scale) { State().timeScale = std::max(scale, 0.0f); }
long long Time::FrameCount() { return State().frameCount; }
float Time::FixedDeltaTime() { return State().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float step) { State().fixedDeltaTime = step; }

double Time::RealtimeSinceStartup() {
  auto& s = State();
  if (s.clock) return s.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
}

void Time::SetRealtimeClock(std::function<double()> clock) { State().clock = std::move(clock); }

std::int64_t Time::UnixMilliseconds() {
  auto& s = State();
  if (s.unixClock) return s.unixClock();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void Time::SetUnixMillisecondsClock(std::function<std::int64_t()> clock) { State().unixClock = std::move(clock); }

}  // namespace engine
