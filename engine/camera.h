#pragma once
// A perspective camera: a component whose object's transform places it. It looks along its
// object's local +z axis with local +y up; only the projection of world points to view
// coordinates is modelled (nothing is rendered). Main thread only.

#include "engine/math.h"
#include "engine/object.h"

namespace engine {

class Camera : public Component {
 public:
  // Vertical field of view in degrees.
  float fieldOfView = 60;
  // Width over height of the view.
  float aspect = 1;

  // The view coordinates of world point `point`: x and y from 0 to 1 across the view (0.5 at
  // its centre, y upwards), z the distance in front of the camera along its view axis
  // (negative behind it, where x and y come out mirrored as a projection gives them). A point
  // in the camera's own plane (z = 0) is taken as just in front of it, so with a positive field of
  // view and aspect the result is never NaN for a finite point.
  // The object's scale does not affect the view.
  Vector3 WorldToViewportPoint(Vector3 point) const;
};

}  // namespace engine
