#pragma once
// Engine time. Game time and the frame delta are scaled by the time scale and advanced by
// the frame driver; real time and the wall-clock time come from clocks that tests may
// replace.

#include <cstdint>
#include <functional>

namespace engine {

struct Time {
  // Scaled seconds since start, at the beginning of the current frame.
  static float GameTime();
  // Scaled seconds of the current frame.
  static float DeltaTime();
  static float UnscaledTime();
  static float UnscaledDeltaTime();
  static float TimeScale();
  // Negative values are taken as 0.
  static void SetTimeScale(float scale);
  // Frames begun since start; 0 before the first frame.
  static long long FrameCount();
  static float FixedDeltaTime();
  static void SetFixedDeltaTime(float step);
  // Seconds of real time since start, from the clock.
  static double RealtimeSinceStartup();
  // Replaces the clock; nullptr restores the steady clock.
  static void SetRealtimeClock(std::function<double()> clock);
  // Wall-clock time as Unix time in milliseconds, from the system clock or the clock set.
  static std::int64_t UnixMilliseconds();
  // Replaces the wall clock; nullptr restores the system clock. A test reset restores it too.
  static void SetUnixMillisecondsClock(std::function<std::int64_t()> clock);
};

}  // namespace engine
