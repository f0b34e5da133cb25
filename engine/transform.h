#pragma once
// The placement of a game object: local position, rotation and scale, and an optional parent
// object whose placement it is relative to. Every GameObject has one (GameObject::transform()).
// Points map from the object's local space to world space and back through the whole parent
// chain. Main thread only.

#include "engine/handle.h"
#include "engine/math.h"

namespace engine {

class GameObject;

class Transform {
 public:
  Vector3 localPosition;
  Quaternion localRotation;
  Vector3 localScale{1, 1, 1};

  // The parent object, or null (also once the parent has been destroyed: the object then
  // stands in world space).
  Handle<GameObject> parent() const { return _parent; }
  // Makes `parent` (null for none) the parent. The local values stay, so the object moves
  // with its new parent. Throws std::invalid_argument when `parent` is this object or one of
  // its descendants.
  void SetParent(Handle<GameObject> parent);

  // The world point of `point` given in this object's local space: scale, then rotate, then
  // translate, then the same for each parent up the chain.
  Vector3 TransformPoint(Vector3 point) const;
  // The local point of world point `point`, the inverse of TransformPoint. An axis scaled by
  // 0 cannot be inverted; that component of the result is 0.
  Vector3 InverseTransformPoint(Vector3 point) const;

  // World position and rotation (the rotation ignores scale, exact for uniform scales).
  Vector3 position() const { return TransformPoint({}); }
  Quaternion rotation() const;

 private:
  const Transform* Parent() const;

  Handle<GameObject> _parent;
};

}  // namespace engine
