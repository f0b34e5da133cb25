/*
 * Finds the label of an integer constant by scanning a class's reflected static fields, with a
 * cache per class in front of the scan.
 */
#include "sequencer/attributes_utility.h"

#include <typeinfo>

#include "sequencer/attributes.h"

namespace Ostrel::ActionSequencer {

AttributesUtility::MenuNameCache& AttributesUtility::CacheMenuName() {
  static MenuNameCache cache;
  return cache;
}

std::string AttributesUtility::GetMenuName(std::int32_t index, const engine::TypeInfo* type) {
  if (type == nullptr) return std::to_string(index);
  auto& labels = CacheMenuName()[type];
  if (const auto it = labels.find(index); it != labels.end()) return it->second;

  const engine::TypeInfo* int32 = engine::TypeRegistry::Find<std::int32_t>();
  constexpr auto kPublic = engine::BindingFlags::Public | engine::BindingFlags::Static | engine::BindingFlags::Instance;
  for (const auto& field : type->GetFields(kPublic)) {
    if (!field->IsStatic()) continue;
    // An empty box stands for "no object", which suits static fields only; hence the check above.
    const engine::Box value = field->GetValue(engine::Box());
    if (value.Type() != int32 || value.As<std::int32_t>() != index) continue;
    for (const auto& attribute : field->Attributes()) {
      const engine::Attribute& object = *attribute;
      // Compares the exact class, so a derived attribute is passed over; this also makes the
      // downcast below valid.
      if (typeid(object) != typeid(MenuNameAttribute)) continue;
      const auto& label = static_cast<const MenuNameAttribute&>(object).showName;
      return labels.emplace(index, label).first->second;
    }
  }
  return std::to_string(index);
}

}  // namespace Ostrel::ActionSequencer
