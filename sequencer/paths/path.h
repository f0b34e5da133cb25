#pragma once
// Bezier paths: a `Path` component holds a chain of points in the local space of the object it
// sits on; each `PathPointData` has an incoming and an outgoing handle. The static operations
// evaluate one segment (cubic, quadratic or straight by which handles are set) and a
// polyline of plain points by fraction of its length. The game calls them; nothing here runs
// per frame. Main thread only.

#include <memory>
#include <span>
#include <vector>

#include "engine/handle.h"
#include "engine/math.h"
#include "engine/object.h"

namespace Ostrel::ActionSequencer::Paths {

class Path;

class PathPointData {
 public:
  PathPointData(engine::Handle<Path> path, engine::Vector3 position);

  // The point, in the path's local space.
  engine::Vector3 position;
  // Incoming and outgoing handles: offsets from `position` in the path's local space; a handle
  // shorter than the tolerance of HasHandle counts as absent.
  engine::Vector3 handle1;
  engine::Vector3 handle2;

  // The path that owns the point. Not part of the point's stored data: a point read back from
  // storage has none until its owner sets it.
  const engine::Handle<Path>& path() const { return _path; }
  void path(engine::Handle<Path> value) { _path = std::move(value); }

  // The handle points position + handle in world space, through the path object's transform;
  // the writes take a world point and store its local offset from `position`. All four throw
  // std::logic_error when the point has no live path.
  engine::Vector3 globalHandle1() const;
  void globalHandle1(engine::Vector3 value);
  engine::Vector3 globalHandle2() const;
  void globalHandle2(engine::Vector3 value);

  // True when `handle` counts as set: its squared length is at least 9.99999944e-11.
  static bool HasHandle(engine::Vector3 handle);

 private:
  const engine::Transform& PathTransform() const;

  engine::Handle<Path> _path;
};

class Path : public engine::Component {
 public:
  // Sampling resolution for a computed curve (0 to 100 in an editor); nothing here reads it.
  int resolution = 30;
  // The points in order. Points are compared by identity.
  std::vector<std::shared_ptr<PathPointData>> points;

  // Closed-loop flag; nothing here reads it.
  bool closed() const { return _closed; }
  void closed(bool value) { _closed = value; }

  // A new point of this path at `position` with zero handles, appended when `index` is -1 and
  // inserted at `index` otherwise. Throws std::out_of_range for another index outside
  // 0 to points.size().
  std::shared_ptr<PathPointData> AddPointAt(engine::Vector3 position, int index);
  // Removes the first occurrence of `point`; nothing when it is absent.
  void RemovePoint(const std::shared_ptr<PathPointData>& point);
  // The index of `point` in `points`, -1 when absent.
  int GetPointIndex(const std::shared_ptr<PathPointData>& point) const;
  // Hooks for a computed curve; they do nothing.
  void SetDirty() {}
  void Compute() {}

  // The point of the segment from p1 to p2 at t, in the path's local space: cubic through
  // p1's outgoing and p2's incoming handle points when both are set, quadratic through the
  // one that is set, else straight (t not clamped). Needs no path.
  static engine::Vector3 GetPoint(const PathPointData& p1, const PathPointData& p2, float t);
  // Bezier points; t is clamped to [0, 1].
  static engine::Vector3 GetCubicCurvePoint(engine::Vector3 p1, engine::Vector3 p2, engine::Vector3 p3,
                                            engine::Vector3 p4, float t);
  static engine::Vector3 GetQuadraticCurvePoint(engine::Vector3 p1, engine::Vector3 p2, engine::Vector3 p3,
                                                float t);
  // p1 + (p2 - p1) * t, t not clamped.
  static engine::Vector3 GetLinearPoint(engine::Vector3 p1, engine::Vector3 p2, float t);

  // The point of the polyline at the fraction t of its length (constant speed; handles play no
  // part): the first point for t <= 0, the last for t >= 1, and the last point too when no
  // segment holds t (one point, all points coincident, rounding just below 1). On an empty
  // span t <= 0 and t >= 1 throw std::out_of_range and any other t gives the zero vector.
  static engine::Vector3 GetPoint(float t, std::span<const engine::Vector3> path);
  // The sum of the distances between consecutive points; 0 for an empty span.
  static float GetLength(std::span<const engine::Vector3> path);

 private:
  bool _closed = false;
};

}  // namespace Ostrel::ActionSequencer::Paths
