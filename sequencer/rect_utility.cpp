/*
 * Works on minimum and maximum edges: the bounding, margin and mapping functions read a
 * rectangle's edges, move or widen them, and rebuild it with Rect::MinMaxRect. Both bounding
 * overloads feed one accumulator, and the camera projection ends in the point overload once it has
 * its corners. No state is kept between calls.
 */
#include "sequencer/rect_utility.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Ostrel::ActionSequencer {

using engine::Rect;
using engine::Vector2;
using engine::Vector3;

namespace {

// Edges of a bounding rectangle, widened point by point from an empty start.
struct BoundEdges {
  // Opposite infinities let the first Widen replace all four edges without a first-item flag;
  // starting at 0 would pull the origin into the result.
  float xMin = std::numeric_limits<float>::infinity();
  float yMin = std::numeric_limits<float>::infinity();
  float xMax = -std::numeric_limits<float>::infinity();
  float yMax = -std::numeric_limits<float>::infinity();

  void Widen(float left, float bottom, float right, float top) {
    xMin = std::min(xMin, left);
    yMin = std::min(yMin, bottom);
    xMax = std::max(xMax, right);
    yMax = std::max(yMax, top);
  }
  Rect ToRect() const { return Rect::MinMaxRect(xMin, yMin, xMax, yMax); }
};

// Edge e of the old span [oldMin, oldMax] placed at the same clamped fraction of the new span.
float MapEdge(float e, float oldMin, float oldMax, float newMin, float newMax) {
  // The test avoids dividing by zero. Edge 2 of [0, 10] gives t = 0.2, which lands at 104 in [100,
  // 120].
  const float t = oldMin == oldMax ? 0.0f : (e - oldMin) / (oldMax - oldMin);
  return newMin + (newMax - newMin) * engine::Clamp01(t);
}

}  // namespace

Rect RectUtility::GetBoundRect(std::span<const Rect> rects) {
  BoundEdges edges;
  for (const Rect& r : rects) edges.Widen(r.xMin(), r.yMin(), r.xMax(), r.yMax());
  return edges.ToRect();
}

Rect RectUtility::GetBoundRect(std::span<const Vector2> positions) {
  BoundEdges edges;
  for (const Vector2& p : positions) edges.Widen(p.x, p.y, p.x, p.y);
  return edges.ToRect();
}

bool RectUtility::Encapsulates(const Rect& a, const Rect& b) {
  // Without this test, {-1, -1, 2, 2} would contain the zero rectangle that ToViewRect returns for
  // a box behind the camera.
  if (a == Rect{} || b == Rect{}) return false;
  return a.x < b.x && a.xMax() > b.xMax() && a.y < b.y && a.yMax() > b.yMax();
}

Rect RectUtility::ExpandBy(const Rect& rect, float margin) { return ExpandBy(rect, margin, margin); }

Rect RectUtility::ExpandBy(const Rect& rect, float xMargin, float yMargin) {
  return Rect::MinMaxRect(rect.xMin() - xMargin, rect.yMin() - yMargin, rect.xMax() + xMargin, rect.yMax() + yMargin);
}

Rect RectUtility::TransformSpace(const Rect& rect, const Rect& oldContainer, const Rect& newContainer) {
  const Rect& o = oldContainer;
  const Rect& n = newContainer;
  const float xMin = MapEdge(rect.xMin(), o.xMin(), o.xMax(), n.xMin(), n.xMax());
  const float xMax = MapEdge(rect.xMax(), o.xMin(), o.xMax(), n.xMin(), n.xMax());
  const float yMin = MapEdge(rect.yMin(), o.yMin(), o.yMax(), n.yMin(), n.yMax());
  const float yMax = MapEdge(rect.yMax(), o.yMin(), o.yMax(), n.yMin(), n.yMax());
  return Rect::MinMaxRect(xMin, yMin, xMax, yMax);
}

Rect RectUtility::ToViewRect(const engine::Bounds& b, const engine::Camera& cam) {
  if (cam.WorldToViewportPoint(b.center).z < 0) return Rect{};
  std::array<Vector2, 8> corners;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the side on x, y and z, so i = 5 gives (1, -1, 1).
    const Vector3 sign{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
    const Vector3 view = cam.WorldToViewportPoint(b.center + Vector3::Scale(sign, b.extents));
    corners[i] = {view.x, 1 - view.y};
  }
  return GetBoundRect(corners);
}

}  // namespace Ostrel::ActionSequencer
