/*
 * Edits a chain of path points and evaluates positions along it. Point handles are stored as local
 * offsets and converted through the owning path's transform only by the global accessors. Segment
 * evaluation chooses a curve by the handles that are set, while polyline evaluation measures the
 * whole chain first and then walks it to the wanted fraction.
 */
#include "sequencer/paths/path.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Ostrel::ActionSequencer::Paths {

using engine::Vector3;

PathPointData::PathPointData(engine::Handle<Path> path, Vector3 position)
    : position(position), _path(std::move(path)) {}

// Shared by the four global handle accessors, so a missing path and a destroyed one fail in the
// same way.
const engine::Transform& PathPointData::PathTransform() const {
  const Path* path = _path.Get();
  if (!path) throw std::logic_error("The path point has no path: set its path before using its global handles.");
  return path->transform();
}

Vector3 PathPointData::globalHandle1() const { return PathTransform().TransformPoint(position + handle1); }

// The exact reverse of the read: back to local space first, then subtract. The offset is relative
// to the current position, so moving the point later carries the handle along.
void PathPointData::globalHandle1(Vector3 value) { handle1 = PathTransform().InverseTransformPoint(value) - position; }

Vector3 PathPointData::globalHandle2() const { return PathTransform().TransformPoint(position + handle2); }

void PathPointData::globalHandle2(Vector3 value) { handle2 = PathTransform().InverseTransformPoint(value) - position; }

// Compares squared lengths to avoid a square root: a length of 1e-6 squares to 1e-12 and counts as
// absent.
bool PathPointData::HasHandle(Vector3 handle) { return handle.SqrMagnitude() >= 9.99999944e-11f; }

std::shared_ptr<PathPointData> Path::AddPointAt(Vector3 position, int index) {
  // Checked before anything is created, so a throw leaves the points unchanged. An index equal to
  // the size is allowed and appends.
  if (index != -1 && (index < 0 || static_cast<std::size_t>(index) > points.size()))
    throw std::out_of_range("AddPointAt: index " + std::to_string(index) + " is outside 0.." +
                            std::to_string(points.size()));
  auto self = engine::Handle<Path>(std::static_pointer_cast<Path>(shared_from_this()));
  auto point = std::make_shared<PathPointData>(std::move(self), position);
  points.insert(index == -1 ? points.end() : points.begin() + index, point);
  return point;
}

// The removed point keeps its path handle, and later duplicates of it stay in the list.
void Path::RemovePoint(const std::shared_ptr<PathPointData>& point) {
  if (auto it = std::find(points.begin(), points.end(), point); it != points.end()) points.erase(it);
}

// Do not feed the result straight to AddPointAt: -1 for an absent point would mean append there.
int Path::GetPointIndex(const std::shared_ptr<PathPointData>& point) const {
  auto it = std::find(points.begin(), points.end(), point);
  return it == points.end() ? -1 : static_cast<int>(it - points.begin());
}

Vector3 Path::GetPoint(const PathPointData& p1, const PathPointData& p2, float t) {
  const bool outgoing = PathPointData::HasHandle(p1.handle2);
  const bool incoming = PathPointData::HasHandle(p2.handle1);
  const Vector3 h2 = p1.position + p1.handle2;
  const Vector3 h1 = p2.position + p2.handle1;
  // Both handles must be tested first, or a segment with two would be drawn as quadratic.
  if (outgoing && incoming) return GetCubicCurvePoint(p1.position, h2, h1, p2.position, t);
  if (outgoing) return GetQuadraticCurvePoint(p1.position, h2, p2.position, t);
  if (incoming) return GetQuadraticCurvePoint(p1.position, h1, p2.position, t);
  return GetLinearPoint(p1.position, p2.position, t);
}

Vector3 Path::GetCubicCurvePoint(Vector3 p1, Vector3 p2, Vector3 p3, Vector3 p4, float t) {
  t = engine::Clamp01(t);
  const float u = 1 - t;
  // The weights add up to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
  return p1 * (u * u * u) + p2 * (3 * u * u * t) + p3 * (3 * u * t * t) + p4 * (t * t * t);
}

Vector3 Path::GetQuadraticCurvePoint(Vector3 p1, Vector3 p2, Vector3 p3, float t) {
  t = engine::Clamp01(t);
  const float u = 1 - t;
  return p1 * (u * u) + p2 * (2 * u * t) + p3 * (t * t);
}

Vector3 Path::GetLinearPoint(Vector3 p1, Vector3 p2, float t) { return p1 + (p2 - p1) * t; }

Vector3 Path::GetPoint(float t, std::span<const Vector3> path) {
  if ((t <= 0 || t >= 1) && path.empty()) throw std::out_of_range("GetPoint: the path has no points");
  if (t <= 0) return path.front();
  if (t >= 1) return path.back();
  if (path.empty()) return {};

  // Walks the chain twice, once for the total and once for the segment. A total of 0 skips the
  // division below.
  const float total = GetLength(path);
  if (total > 0) {
    float acc = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const Vector3 step = path[i + 1] - path[i];
      const float share = step.Magnitude() / total;
      // acc never exceeds t here, so a zero-length segment fails the strict test and its share of
      // 0 is never a divisor. With segments of 5 and 12, t = 0.5 lands (0.5 - 0.294) / 0.706 =
      // 0.29 along the second.
      if (acc + share > t) return path[i] + step * engine::Clamp01((t - acc) / share);
      acc += share;
    }
  }
  return path.back();
}

float Path::GetLength(std::span<const Vector3> path) {
  float length = 0;
  // Written as i + 1 < size because size - 1 would wrap around on an empty span.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) length += Vector3::Distance(path[i], path[i + 1]);
  return length;
}

}  // namespace Ostrel::ActionSequencer::Paths
