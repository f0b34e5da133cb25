#pragma once
// Rectangle arithmetic for layout on screen and in editors: bounding rectangles of rectangles
// or points, strict containment, margins, mapping between containers, and the view rectangle
// of a box seen by a camera. Stateless; the game and its tools call it.

#include <span>

#include "engine/camera.h"
#include "engine/math.h"

namespace Ostrel::ActionSequencer {

class RectUtility {
 public:
  RectUtility() = delete;

  // The smallest rectangle holding all of them, widened from xMin = yMin = +infinity and
  // xMax = yMax = -infinity: an empty span gives x, y = +infinity, width, height = -infinity.
  static engine::Rect GetBoundRect(std::span<const engine::Rect> rects);
  static engine::Rect GetBoundRect(std::span<const engine::Vector2> positions);

  // True when `a` strictly contains `b` (every edge strictly inside); false when either is the
  // all-zero rectangle.
  static bool Encapsulates(const engine::Rect& a, const engine::Rect& b);

  // The rectangle grown by the margins on each side (shrunk by negative ones; the width or
  // height may then become negative).
  static engine::Rect ExpandBy(const engine::Rect& rect, float margin);
  static engine::Rect ExpandBy(const engine::Rect& rect, float xMargin, float yMargin);

  // `rect` mapped from `oldContainer` onto `newContainer` edge by edge: each edge's fraction
  // of the old container (0 where the old container has no width or height), clamped to
  // [0, 1], placed in the new one. The result always lies inside the new container.
  static engine::Rect TransformSpace(const engine::Rect& rect, const engine::Rect& oldContainer,
                                     const engine::Rect& newContainer);

  // The bounding rectangle of the box's eight projected corners in view coordinates with y
  // downwards (0 at the top of the view); the all-zero rectangle when the box's centre is
  // behind the camera.
  static engine::Rect ToViewRect(const engine::Bounds& b, const engine::Camera& cam);
};

}  // namespace Ostrel::ActionSequencer
