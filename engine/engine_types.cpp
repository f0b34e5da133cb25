// The engine module of the type registry: engine objects, the math value types and the
// attribute base of inspector fields.

#include "engine/asset_object.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/type_registry.h"

namespace engine::detail {

// Each field pairs a name string with a member pointer. The two are independent: renaming a C++
// member leaves the registered name as it was, and a member added to one of these structs gets no
// entry until a line is added here.
void RegisterEngineTypes(ModuleBuilder& m) {
  m.Class<Object>("Engine.Object");
  m.Class<Component>("Engine.Component").Base<Object>().NoFactory();
  m.Class<AssetObject>("Engine.AssetObject").Base<Object>();
  // Unlike Object above, the base named here gets no entry of its own in this function.
  m.Class<PropertyAttribute>("Engine.PropertyAttribute").Base<Attribute>().Abstract();

  // The builder is kept in a local so that several fields can be added to the same entry.
  auto vector2 = m.Struct<Vector2>("Engine.Vector2");
  vector2.Field("x", &Vector2::x);
  vector2.Field("y", &Vector2::y);
  auto vector3 = m.Struct<Vector3>("Engine.Vector3");
  vector3.Field("x", &Vector3::x);
  vector3.Field("y", &Vector3::y);
  vector3.Field("z", &Vector3::z);
  auto color = m.Struct<Color>("Engine.Color");
  color.Field("r", &Color::r);
  color.Field("g", &Color::g);
  color.Field("b", &Color::b);
  color.Field("a", &Color::a);
  auto rect = m.Struct<Rect>("Engine.Rect");
  rect.Field("x", &Rect::x);
  rect.Field("y", &Rect::y);
  rect.Field("width", &Rect::width);
  rect.Field("height", &Rect::height);
  auto rotation = m.Struct<Quaternion>("Engine.Quaternion");
  rotation.Field("x", &Quaternion::x);
  rotation.Field("y", &Quaternion::y);
  rotation.Field("z", &Quaternion::z);
  rotation.Field("w", &Quaternion::w);
}

}  // namespace engine::detail
