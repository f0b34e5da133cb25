#pragma once
// Easing curves for the game: the 31 Penner curves with the duration fixed at 1, selected by
// `EaseType`, and eased floats, vectors, rotations, colours and quadratic Bezier points.
// Single precision throughout; stateless, so any thread may call it.

#include <cstdint>

#include "engine/math.h"

namespace Ostrel::ActionSequencer {

enum class EaseType : std::int32_t {
  Linear,
  SineIn, SineOut, SineInOut,
  QuadIn, QuadOut, QuadInOut,
  CubicIn, CubicOut, CubicInOut,
  QuartIn, QuartOut, QuartInOut,
  QuintIn, QuintOut, QuintInOut,
  ExpoIn, ExpoOut, ExpoInOut,
  CircIn, CircOut, CircInOut,
  ElasticIn, ElasticOut, ElasticInOut,
  BackIn, BackOut, BackInOut,
  BounceIn, BounceOut, BounceInOut,
};

// A curve: the value between `from` and `to` at `t`.
using EaseFunction = float (*)(float from, float to, float t);

class Easing {
 public:
  Easing() = delete;

  static constexpr int kTypeCount = 31;

  // The curve of `type`. Throws std::out_of_range for a value outside 0 to 30.
  static EaseFunction Function(EaseType type) {
    const auto index = static_cast<std::uint32_t>(type);
    if (index >= static_cast<std::uint32_t>(kTypeCount)) ThrowTypeOutOfRange();
    return EaseFunctions[index];
  }

  // b - a; the first argument is not used.
  static float Difference(float f, float a, float b);

  // `from` when t <= 0, `to` when t >= 1, otherwise the curve of `type`. The end tests come
  // first, so an invalid type throws std::out_of_range only strictly between the ends.
  static float Ease(EaseType type, float from, float to, float t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    return Function(type)(from, to, t);
  }
  // The same ends; between them each component (channel) is from + (to - from) * k, with
  // k = curve(0, 1, t) not clamped: Elastic and Back overshoot.
  static engine::Vector3 Ease(EaseType type, engine::Vector3 from, engine::Vector3 to, float t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    return from + (to - from) * Function(type)(0, 1, t);
  }
  static engine::Color Ease(EaseType type, engine::Color from, engine::Color to, float t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    return from + (to - from) * Function(type)(0, 1, t);
  }
  // The same ends; between them Quaternion::LerpUnclamped(from, to, k).
  static engine::Quaternion Ease(EaseType type, engine::Quaternion from, engine::Quaternion to, float t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    return engine::Quaternion::LerpUnclamped(from, to, Function(type)(0, 1, t));
  }

  // The quadratic Bezier point (1 - k)^2 start + 2k(1 - k) mid + k^2 end with k = curve(0, 1, t):
  // no end tests (the curve clamps t), so an invalid type always throws std::out_of_range.
  static engine::Vector3 EaseBezier(EaseType type, engine::Vector3 pointStart, engine::Vector3 pointMid,
                                    engine::Vector3 pointEnd, float t) {
    const float k = Function(type)(0, 1, t);
    const float u = 1 - k;
    return pointStart * (u * u) + pointMid * (2 * k * u) + pointEnd * (k * k);
  }

  // The curves. Each clamps t to [0, 1] first; the change is Difference(from, from, to).
  static float Linear(float from, float to, float t);
  static float SinusoidalIn(float from, float to, float t);
  static float SinusoidalOut(float from, float to, float t);
  static float SinusoidalInOut(float from, float to, float t);
  static float QuadraticIn(float from, float to, float t);
  static float QuadraticOut(float from, float to, float t);
  static float QuadraticInOut(float from, float to, float t);
  static float CubicIn(float from, float to, float t);
  static float CubicOut(float from, float to, float t);
  static float CubicInOut(float from, float to, float t);
  static float QuarticIn(float from, float to, float t);
  static float QuarticOut(float from, float to, float t);
  static float QuarticInOut(float from, float to, float t);
  static float QuinticIn(float from, float to, float t);
  static float QuinticOut(float from, float to, float t);
  static float QuinticInOut(float from, float to, float t);
  static float ExponentialIn(float from, float to, float t);
  static float ExponentialOut(float from, float to, float t);
  static float ExponentialInOut(float from, float to, float t);
  static float CircularIn(float from, float to, float t);
  static float CircularOut(float from, float to, float t);
  static float CircularInOut(float from, float to, float t);
  // Period 0.4 and shift 0.1 in all three, amplitude equal to the change.
  static float ElasticIn(float from, float to, float t);
  static float ElasticOut(float from, float to, float t);
  static float ElasticInOut(float from, float to, float t);
  // Overshoot 1.70158 (InOut: 1.70158 * 1.525).
  static float BackIn(float from, float to, float t);
  static float BackOut(float from, float to, float t);
  static float BackInOut(float from, float to, float t);
  static float BounceIn(float from, float to, float t);
  static float BounceOut(float from, float to, float t);
  static float BounceInOut(float from, float to, float t);

 private:
  [[noreturn]] static void ThrowTypeOutOfRange();

  // Entry n is the curve of EaseType value n; constant-initialised, so it exists before any
  // use and never changes.
  static const EaseFunction EaseFunctions[kTypeCount];
};

}  // namespace Ostrel::ActionSequencer
