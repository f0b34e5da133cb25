/*
 * Projects a world point by undoing the camera's position and rotation, then dividing by half the
 * view's size at the point's depth.
 */
#include "engine/camera.h"

#include <cmath>
#include <limits>

namespace engine {

Vector3 Camera::WorldToViewportPoint(Vector3 point) const {
  const Transform& placement = transform();
  const Vector3 view = Quaternion::Inverse(placement.rotation()) * (point - placement.position());
  const float depth = view.z == 0.0f ? std::numeric_limits<float>::min() : view.z;
  const float halfHeight = depth * std::tan(fieldOfView * (3.14159265f / 180.0f) * 0.5f);
  const float halfWidth = halfHeight * aspect;
  // With a 90 degree field of view and aspect 1, view point (1, 0, 2) has half sizes of 2 and
  // gives (0.75, 0.5, 2).
  return {0.5f + 0.5f * view.x / halfWidth, 0.5f + 0.5f * view.y / halfHeight, view.z};
}

}  // namespace engine
