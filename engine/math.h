#pragma once
// The engine's math value types, all single precision: 2D and 3D vectors, RGBA colours,
// rectangles, axis-aligned boxes and rotations, with the clamp and near-equality helpers that
// curve code relies on. Plain values without state; comparisons with == are exact.

#include <cmath>

#include "engine/type.h"

namespace engine {

// v clamped to [lo, hi]: lo when v < lo, else hi when v > hi, else v. The lower bound is
// tested first, so hi < lo is allowed (unlike std::clamp): then every v >= lo gives hi.
template <class T>
constexpr T Clamp(T v, T lo, T hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

constexpr float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

// Near-equality of floats: |b - a| < max(1e-6 * max(|a|, |b|), 8 * eps), where eps is the
// smallest positive subnormal float, or the smallest positive normal float when the processor
// flushes subnormals to zero (tested once, at the first call).
bool Approximately(float a, float b);

struct Vector2 {
  float x = 0;
  float y = 0;

  friend constexpr Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vector2 operator*(Vector2 v, float k) { return {v.x * k, v.y * k}; }
  friend constexpr bool operator==(Vector2, Vector2) = default;
};

struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;

  float SqrMagnitude() const { return x * x + y * y + z * z; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }

  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  // Component by component product.
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Distance(Vector3 a, Vector3 b) { return (b - a).Magnitude(); }

  friend constexpr Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend constexpr Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend constexpr Vector3 operator-(Vector3 v) { return {-v.x, -v.y, -v.z}; }
  friend constexpr Vector3 operator*(Vector3 v, float k) { return {v.x * k, v.y * k, v.z * k}; }
  friend constexpr Vector3 operator*(float k, Vector3 v) { return v * k; }
  friend constexpr bool operator==(Vector3, Vector3) = default;
};

// Red, green, blue and alpha channels, nominally 0 to 1 (not clamped).
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  friend constexpr Color operator+(Color p, Color q) { return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a}; }
  friend constexpr Color operator-(Color p, Color q) { return {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a}; }
  friend constexpr Color operator*(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }
  friend constexpr bool operator==(Color, Color) = default;
};

// x, y of the lower corner with width and height; a negative width or height is kept as is.
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  constexpr float xMin() const { return x; }
  constexpr float yMin() const { return y; }
  constexpr float xMax() const { return x + width; }
  constexpr float yMax() const { return y + height; }

  // The rectangle with these edges: x = xmin, width = xmax - xmin, and so on.
  static constexpr Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
    return {xmin, ymin, xmax - xmin, ymax - ymin};
  }

  friend constexpr bool operator==(Rect, Rect) = default;
};

// An axis-aligned box: its centre and its half sizes on the three axes.
struct Bounds {
  Vector3 center;
  Vector3 extents;

  constexpr Vector3 Min() const { return center - extents; }
  constexpr Vector3 Max() const { return center + extents; }

  friend constexpr bool operator==(Bounds, Bounds) = default;
};

// A rotation as a unit quaternion; the default is the identity.
struct Quaternion {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1;

  // The rotation by `degrees` about `axis` (any length but zero; the zero axis gives the
  // identity).
  static Quaternion AngleAxis(float degrees, Vector3 axis);
  static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // The opposite rotation (the conjugate divided by the squared norm); the identity for the
  // zero quaternion.
  static Quaternion Inverse(Quaternion q);
  // q scaled to unit length; the identity when q is zero or not finite.
  static Quaternion Normalize(Quaternion q);

  // Interpolation by k without clamping: b is negated when Dot(a, b) < 0 so that the blend
  // takes the shorter arc, the components are blended as a + (b - a) * k, and the result is
  // normalised. k outside [0, 1] extrapolates along the same arc. The result is never NaN:
  // a blend that is zero or not finite (zero inputs, infinite or NaN k) gives the identity.
  static Quaternion LerpUnclamped(Quaternion a, Quaternion b, float k);

  // Composition: rotates by b first, then by a.
  friend constexpr Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  // The point v rotated by q (q taken as a unit quaternion).
  friend constexpr Vector3 operator*(Quaternion q, Vector3 v) {
    const Vector3 u{q.x, q.y, q.z};
    const Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * q.w + Vector3::Cross(u, t);
  }
  friend constexpr bool operator==(Quaternion, Quaternion) = default;
};

}  // namespace engine

ENGINE_DECLARE_TYPE(engine::Vector2, "Engine.Vector2", void);
ENGINE_DECLARE_TYPE(engine::Vector3, "Engine.Vector3", void);
ENGINE_DECLARE_TYPE(engine::Color, "Engine.Color", void);
ENGINE_DECLARE_TYPE(engine::Rect, "Engine.Rect", void);
ENGINE_DECLARE_TYPE(engine::Quaternion, "Engine.Quaternion", void);
