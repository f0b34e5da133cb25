/*
 * Implements near-equality and the quaternion operations that need square roots, trigonometry or a
 * guard against degenerate input. Where a length or norm can't be divided by, the result is the
 * identity, which LerpUnclamped inherits by ending in Normalize.
 */
#include "engine/math.h"

#include <algorithm>
#include <limits>

namespace engine {

namespace {

// The smallest positive float that this processor keeps apart from zero.
float SmallestPositiveFloat() {
  volatile float normal = std::numeric_limits<float>::min();
  // volatile makes the product be computed at run time, under the processor's actual subnormal
  // mode, instead of being folded by the compiler.
  volatile float half = normal * 0.5f;  // subnormal, or 0 when subnormals are flushed
  return half == 0.0f ? std::numeric_limits<float>::min() : std::numeric_limits<float>::denorm_min();
}

}  // namespace

bool Approximately(float a, float b) {
  static const float floor = 8.0f * SmallestPositiveFloat();
  // The comparison is strict, so the positive floor is what makes two zeros equal.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), floor);
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  const float length = axis.Magnitude();
  // Written as a negated test so that a NaN length is caught too.
  if (!(length > 0.0f) || !std::isfinite(length)) return {};
  const float half = degrees * (3.14159265f / 180.0f) * 0.5f;
  const Vector3 u = axis * (std::sin(half) / length);
  return {u.x, u.y, u.z, std::cos(half)};
}

Quaternion Quaternion::Inverse(Quaternion q) {
  const float norm = Dot(q, q);
  if (!(norm > 0.0f)) return {};
  return {-q.x / norm, -q.y / norm, -q.z / norm, q.w / norm};
}

Quaternion Quaternion::Normalize(Quaternion q) {
  const float length = std::sqrt(Dot(q, q));
  if (!(length > 0.0f) || !std::isfinite(length)) return {};
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Quaternion Quaternion::LerpUnclamped(Quaternion a, Quaternion b, float k) {
  if (Dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  return Normalize({a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k, a.w + (b.w - a.w) * k});
}

}  // namespace engine
