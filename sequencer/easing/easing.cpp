/*
 * Computes the easing curves, which move a value from one endpoint to the other as t runs from 0
 * to 1, and lists them in a table where the position selects the curve. Each curve clamps t,
 * shapes it into a factor, multiplies that by the signed change from Difference and adds the
 * start. The factor is 0 at the start and 1 at the end, up to rounding; Back and Elastic leave
 * that range in between. The InOut curves join two halves at the midpoint, where both formulas
 * give 0.5.
 */
#include "sequencer/easing/easing.h"

#include <cmath>
#include <stdexcept>

namespace Ostrel::ActionSequencer {

namespace {

using engine::Approximately;
using engine::Clamp01;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// Elastic: period and shift (a quarter of the period).
constexpr float kElasticPeriod = 0.4f;
constexpr float kElasticShift = 0.1f;

// Back: the overshoot s, s + 1, and for InOut s * 1.525 and that + 1.
constexpr float kBack = 1.70158f;
constexpr float kBackPlusOne = 2.70158f;
constexpr float kBackInOut = 2.5949095f;
constexpr float kBackInOutPlusOne = 3.5949095f;

float Pow2(float exponent) { return std::exp2(exponent); }

// Penner's bounce for r in [0, 1].
float Bounce(float r) {
  // The scale is 2.75 squared, so the arcs meet at 1: the first gives 7.5625 / 7.5625 at r = 1 /
  // 2.75.
  constexpr float kScale = 7.5625f;
  if (r < 1.0f / 2.75f) return kScale * r * r;
  if (r < 2.0f / 2.75f) {
    // Moves the arc's lowest point to r = 0, where the value is 0.75; at both borders r is 0.5 /
    // 2.75 away, which adds 0.25.
    r -= 1.5f / 2.75f;
    return kScale * r * r + 0.75f;
  }
  if (r < 2.5f / 2.75f) {
    r -= 2.25f / 2.75f;
    return kScale * r * r + 0.9375f;
  }
  r -= 2.625f / 2.75f;
  return kScale * r * r + 0.984375f;
}

}  // namespace

// Checked at compile time to need no start-up code.
constinit const EaseFunction Easing::EaseFunctions[Easing::kTypeCount] = {
    &Easing::Linear,
    &Easing::SinusoidalIn, &Easing::SinusoidalOut, &Easing::SinusoidalInOut,
    &Easing::QuadraticIn, &Easing::QuadraticOut, &Easing::QuadraticInOut,
    &Easing::CubicIn, &Easing::CubicOut, &Easing::CubicInOut,
    &Easing::QuarticIn, &Easing::QuarticOut, &Easing::QuarticInOut,
    &Easing::QuinticIn, &Easing::QuinticOut, &Easing::QuinticInOut,
    &Easing::ExponentialIn, &Easing::ExponentialOut, &Easing::ExponentialInOut,
    &Easing::CircularIn, &Easing::CircularOut, &Easing::CircularInOut,
    &Easing::ElasticIn, &Easing::ElasticOut, &Easing::ElasticInOut,
    &Easing::BackIn, &Easing::BackOut, &Easing::BackInOut,
    &Easing::BounceIn, &Easing::BounceOut, &Easing::BounceInOut,
};

void Easing::ThrowTypeOutOfRange() { throw std::out_of_range(""); }

// Ignores its first argument. The result is signed, so a falling range works too: from 10 to 4
// gives -6.
float Easing::Difference(float /*f*/, float a, float b) { return b - a; }

// Every curve below: t clamped to [0, 1], c the change, b the start; the InOut curves use
// u = 2t, and v = t - 1, w = u - 2 where a formula needs them.

float Easing::Linear(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * t + from;
}

float Easing::SinusoidalIn(float from, float to, float t) {
  t = Clamp01(t);
  // A quarter of a cosine wave: t = 0.5 gives 1 - 0.707, about 0.293 of the change.
  return Difference(from, from, to) * (1 - std::cos(t * kPi * 0.5f)) + from;
}

float Easing::SinusoidalOut(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * std::sin(t * kPi * 0.5f) + from;
}

float Easing::SinusoidalInOut(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * 0.5f * (1 - std::cos(t * kPi)) + from;
}

float Easing::QuadraticIn(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * t * t + from;
}

float Easing::QuadraticOut(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * t * (2 - t) + from;
}

float Easing::QuadraticInOut(float from, float to, float t) {
  const float c = Difference(from, from, to);
  const float u = 2 * Clamp01(t);
  if (u < 1) return c * 0.5f * u * u + from;
  // With u = 1.5 the bracket is 0.5 * -1.5 - 1 = -1.75, so the factor is 0.875.
  return -0.5f * c * ((u - 1) * (u - 3) - 1) + from;
}

float Easing::CubicIn(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * t * t * t + from;
}

float Easing::CubicOut(float from, float to, float t) {
  // v runs from -1 to 0, so the cubed term rises to 0: t = 0.5 gives -0.125 + 1 = 0.875.
  const float v = Clamp01(t) - 1;
  return Difference(from, from, to) * (v * v * v + 1) + from;
}

float Easing::CubicInOut(float from, float to, float t) {
  const float c = Difference(from, from, to);
  const float u = 2 * Clamp01(t);
  if (u < 1) return c * 0.5f * u * u * u + from;
  const float w = u - 2;
  return c * 0.5f * (w * w * w + 2) + from;
}

float Easing::QuarticIn(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * t * t * t * t + from;
}

float Easing::QuarticOut(float from, float to, float t) {
  const float v = Clamp01(t) - 1;
  // An even power loses the sign of v, so it is subtracted from 1 here, where the cubic and
  // quintic curves add it.
  return Difference(from, from, to) * (1 - v * v * v * v) + from;
}

float Easing::QuarticInOut(float from, float to, float t) {
  const float c = Difference(from, from, to);
  const float u = 2 * Clamp01(t);
  if (u < 1) return c * 0.5f * u * u * u * u + from;
  const float w = u - 2;
  return -0.5f * c * (w * w * w * w - 2) + from;
}

float Easing::QuinticIn(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * t * t * t * t * t + from;
}

float Easing::QuinticOut(float from, float to, float t) {
  const float v = Clamp01(t) - 1;
  return Difference(from, from, to) * (v * v * v * v * v + 1) + from;
}

float Easing::QuinticInOut(float from, float to, float t) {
  const float c = Difference(from, from, to);
  const float u = 2 * Clamp01(t);
  if (u < 1) return c * 0.5f * u * u * u * u * u + from;
  const float w = u - 2;
  return c * 0.5f * (w * w * w * w * w + 2) + from;
}

float Easing::ExponentialIn(float from, float to, float t) {
  t = Clamp01(t);
  // The formula alone would give 2^-10 of the change at t = 0, so the start is returned directly.
  if (Approximately(t, 0)) return from;
  return Difference(from, from, to) * Pow2(10 * (t - 1)) + from;
}

float Easing::ExponentialOut(float from, float to, float t) {
  t = Clamp01(t);
  const float c = Difference(from, from, to);
  // Closes the same gap at the end, where the formula stops at 1 - 2^-10 of the change.
  if (Approximately(t, 1)) return from + c;
  return c * (1 - Pow2(-10 * t)) + from;
}

float Easing::ExponentialInOut(float from, float to, float t) {
  t = Clamp01(t);
  const float c = Difference(from, from, to);
  if (Approximately(t, 0)) return from;
  if (Approximately(t, 1)) return from + c;
  const float u = 2 * t;
  if (u < 1) return c * 0.5f * Pow2(10 * (u - 1)) + from;
  return c * 0.5f * (2 - Pow2(-10 * (u - 1))) + from;
}

float Easing::CircularIn(float from, float to, float t) {
  // The clamp also keeps the square root's argument from going negative. For t = 0.6 the factor is
  // 1 - 0.8 = 0.2.
  t = Clamp01(t);
  return Difference(from, from, to) * (1 - std::sqrt(1 - t * t)) + from;
}

float Easing::CircularOut(float from, float to, float t) {
  const float v = Clamp01(t) - 1;
  return Difference(from, from, to) * std::sqrt(1 - v * v) + from;
}

float Easing::CircularInOut(float from, float to, float t) {
  const float c = Difference(from, from, to);
  const float u = 2 * Clamp01(t);
  if (u < 1) return -0.5f * c * (std::sqrt(1 - u * u) - 1) + from;
  const float w = u - 2;
  return 0.5f * c * (std::sqrt(1 - w * w) + 1) + from;
}

float Easing::ElasticIn(float from, float to, float t) {
  t = Clamp01(t);
  const float c = Difference(from, from, to);
  if (Approximately(t, 0)) return from;
  if (Approximately(t, 1)) return from + c;
  const float v = t - 1;
  // The shift of a quarter period makes the sine 1 at v = 0, so the wave ends on the target. At t
  // = 0.8 it is 0.25 * -1, a quarter of the change below the start.
  return c * Pow2(10 * v) * std::sin((v - kElasticShift) * -kTwoPi / kElasticPeriod) + from;
}

float Easing::ElasticOut(float from, float to, float t) {
  t = Clamp01(t);
  const float c = Difference(from, from, to);
  if (Approximately(t, 0)) return from;
  if (Approximately(t, 1)) return from + c;
  // Overshoots first and then settles: t = 0.2 gives 0.25 * 1 + 1 = 1.25 of the change.
  return c * (Pow2(-10 * t) * std::sin((t - kElasticShift) * kTwoPi / kElasticPeriod) + 1) + from;
}

float Easing::ElasticInOut(float from, float to, float t) {
  t = Clamp01(t);
  const float c = Difference(from, from, to);
  if (Approximately(t, 0)) return from;
  if (Approximately(t, 1)) return from + c;
  const float u = 2 * t;
  // z is 0 at the midpoint, where the wave is -1 and both branches give 0.5.
  const float z = u - 1;
  const float wave = std::sin((z - kElasticShift) * kTwoPi / kElasticPeriod);
  if (u < 1) return c * (-0.5f * Pow2(10 * z) * wave) + from;
  return c * (0.5f * Pow2(-10 * z) * wave + 1) + from;
}

float Easing::BackIn(float from, float to, float t) {
  t = Clamp01(t);
  // The bracket is negative until t is about 0.63, which pulls the value back past the start: t =
  // 0.5 gives about -0.088.
  return Difference(from, from, to) * t * t * (kBackPlusOne * t - kBack) + from;
}

float Easing::BackOut(float from, float to, float t) {
  const float v = Clamp01(t) - 1;
  return Difference(from, from, to) * (v * v * (kBackPlusOne * v + kBack) + 1) + from;
}

float Easing::BackInOut(float from, float to, float t) {
  const float c = Difference(from, from, to);
  const float u = 2 * Clamp01(t);
  if (u < 1) return c * 0.5f * u * u * (kBackInOutPlusOne * u - kBackInOut) + from;
  const float w = u - 2;
  // At w = -1 the bracket is -1, so the half starts at 0.5 * (-1 + 2) = 0.5.
  return c * 0.5f * (w * w * (kBackInOutPlusOne * w + kBackInOut) + 2) + from;
}

float Easing::BounceIn(float from, float to, float t) {
  t = Clamp01(t);
  // BounceOut run backwards and flipped, taken over 0 to 1 so that the change is applied only
  // once.
  return Difference(from, from, to) * (1 - BounceOut(0, 1, 1 - t)) + from;
}

float Easing::BounceOut(float from, float to, float t) {
  t = Clamp01(t);
  return Difference(from, from, to) * Bounce(t) + from;
}

float Easing::BounceInOut(float from, float to, float t) {
  t = Clamp01(t);
  const float c = Difference(from, from, to);
  // Each half runs a whole curve over 0 to 1 at half height: t = 0.25 takes BounceIn at 0.5, which
  // is 0.234375, and halves it.
  if (t < 0.5f) return c * 0.5f * BounceIn(0, 1, 2 * t) + from;
  return c * (0.5f * BounceOut(0, 1, 2 * t - 1) + 0.5f) + from;
}

}  // namespace Ostrel::ActionSequencer
