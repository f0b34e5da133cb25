// The engine module of the type registry: engine objects and the attribute base of
// inspector fields.

#include "engine/asset_object.h"
#include "engine/object.h"
#include "engine/type_registry.h"

namespace engine::detail {

void RegisterEngineTypes(ModuleBuilder& m) {
  m.Class<Object>("Engine.Object");
  m.Class<Component>("Engine.Component").Base<Object>().NoFactory();
  m.Class<AssetObject>("Engine.AssetObject").Base<Object>();
  m.Class<PropertyAttribute>("Engine.PropertyAttribute").Base<Attribute>().Abstract();
}

}  // namespace engine::detail
