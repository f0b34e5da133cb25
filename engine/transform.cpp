/*
 * Maps points and rotations through the chain of parents. Nothing is cached, so each call uses the
 * current local values, and the walks end because SetParent refuses cycles.
 */
#include "engine/transform.h"

#include <stdexcept>

#include "engine/object.h"

namespace engine {

namespace {

float InverseScale(float value, float scale) { return scale == 0.0f ? 0.0f : value / scale; }

}  // namespace

const Transform* Transform::Parent() const {
  const GameObject* object = _parent.Get();
  return object ? &object->transform() : nullptr;
}

void Transform::SetParent(Handle<GameObject> parent) {
  // Checks the whole chain above the new parent before assigning, so a refused call leaves the old
  // parent in place.
  for (const Transform* t = parent ? &parent->transform() : nullptr; t; t = t->Parent())
    if (t == this) throw std::invalid_argument("A transform cannot be parented to itself or to one of its children.");
  _parent = parent ? parent : nullptr;
}

Vector3 Transform::TransformPoint(Vector3 point) const {
  for (const Transform* t = this; t; t = t->Parent())
    point = t->localRotation * Vector3::Scale(t->localScale, point) + t->localPosition;
  return point;
}

Vector3 Transform::InverseTransformPoint(Vector3 point) const {
  // Parents are undone first, outermost to nearest, reversing the order of TransformPoint.
  if (const Transform* parent = Parent()) point = parent->InverseTransformPoint(point);
  const Vector3 p = Quaternion::Inverse(localRotation) * (point - localPosition);
  return {InverseScale(p.x, localScale.x), InverseScale(p.y, localScale.y), InverseScale(p.z, localScale.z)};
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation;
  // Each parent multiplies from the left, so the object's own rotation applies first.
  for (const Transform* t = Parent(); t; t = t->Parent()) q = t->localRotation * q;
  return q;
}

}  // namespace engine
