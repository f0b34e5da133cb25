#pragma once
// The attribute classes with which the game's clip, track and parameter classes describe
// themselves to a sequence editor: display names, categories, icons, colours, the element
// a clip attaches to, option lists for fields. Each constructor stores its arguments and
// does nothing else; what the values mean is the editor's. Inside the system only these
// are read: `NameAttribute` (a clip's display text, inherited from base classes),
// `AttachableAttribute` (on `ActionClip`) and `MenuNameAttribute` (labels of integer
// constants, never inherited). Attach them with the registry's `Attr<A>(...)`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset_object.h"
#include "engine/handle.h"
#include "engine/math.h"
#include "engine/type_registry.h"

namespace Ostrel::ActionSequencer {

// Any member or type: an ordering key.
class OrderAttribute : public engine::Attribute {
 public:
  explicit OrderAttribute(std::int32_t order) : Order(order) {}
  std::int32_t Order;
};

// Any member or type: a display label. Not inherited by subclasses.
class MenuNameAttribute : public engine::Attribute {
 public:
  explicit MenuNameAttribute(std::string name) : showName(std::move(name)) {}
  std::string showName;
};

// Fields: the class whose values a field offers.
class OptionParamAttribute : public engine::Attribute {
 public:
  explicit OptionParamAttribute(const engine::TypeInfo* type) : classType(type) {}
  const engine::TypeInfo* classType;
};

// Fields: a sort key among the options.
class OptionSortAttribute : public engine::Attribute {
 public:
  explicit OptionSortAttribute(std::int32_t sort) : sort(sort) {}
  std::int32_t sort;
};

// Fields: a parameter name and the values of that parameter the field relates to.
class OptionRelateParamAttribute : public engine::Attribute {
 public:
  OptionRelateParamAttribute(std::string name, std::vector<engine::Box> values)
      : argsName(std::move(name)), argsValue(std::move(values)) {}
  std::string argsName;
  std::vector<engine::Box> argsValue;
};

// Classes: the class an editor inspector is for, and whether it also covers classes
// derived from it.
class CustomInspectors : public engine::Attribute {
 public:
  explicit CustomInspectors(const engine::TypeInfo* inspectedType, bool editorForChildClasses = false)
      : _inspectedType(inspectedType), _editorForChildClasses(editorForChildClasses) {}
  const engine::TypeInfo* _inspectedType;
  bool _editorForChildClasses;
};

// Classes: the display name of the class.
class NameAttribute : public engine::Attribute {
 public:
  explicit NameAttribute(std::string name) : name(std::move(name)) {}
  std::string name;
};

class CategoryAttribute : public engine::Attribute {
 public:
  explicit CategoryAttribute(std::string category) : category(std::move(category)) {}
  std::string category;
};

class DescriptionAttribute : public engine::Attribute {
 public:
  explicit DescriptionAttribute(std::string description) : description(std::move(description)) {}
  std::string description;
};

// Classes: an icon, given by a texture, an icon name or a class to take it from; each
// constructor sets only its own field.
class ShowIconAttribute : public engine::Attribute {
 public:
  explicit ShowIconAttribute(engine::Handle<engine::Texture2D> texture) : texture(std::move(texture)) {}
  explicit ShowIconAttribute(std::string iconName) : iconName(std::move(iconName)) {}
  explicit ShowIconAttribute(const engine::TypeInfo* fromType) : fromType(fromType) {}
  const std::optional<std::string> iconName;
  const engine::TypeInfo* const fromType = nullptr;
  const engine::Handle<engine::Texture2D> texture;
};

// Classes: a display colour.
class ColorAttribute : public engine::Attribute {
 public:
  ColorAttribute(float r, float g, float b, float a) : Color{r, g, b, a} {}
  const engine::Color Color;
};

// Classes: the element classes the marked class may be attached to.
class AttachableAttribute : public engine::Attribute {
 public:
  explicit AttachableAttribute(std::vector<const engine::TypeInfo*> types) : Types(std::move(types)) {}
  const std::vector<const engine::TypeInfo*> Types;
};

// Classes: the marked class may occur only once.
class UniqueElementAttribute : public engine::Attribute {};

// Classes: the class that previews the marked one.
class CustomPreviewAttribute : public engine::Attribute {
 public:
  explicit CustomPreviewAttribute(const engine::TypeInfo* type) : PreviewType(type) {}
  const engine::TypeInfo* PreviewType;
};

// Fields: the field must be set.
class RequiredAttribute : public engine::PropertyAttribute {};

}  // namespace Ostrel::ActionSequencer

ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::OrderAttribute, "Ostrel.ActionSequencer.OrderAttribute", engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::MenuNameAttribute, "Ostrel.ActionSequencer.MenuNameAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::OptionParamAttribute, "Ostrel.ActionSequencer.OptionParamAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::OptionSortAttribute, "Ostrel.ActionSequencer.OptionSortAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::OptionRelateParamAttribute,
                    "Ostrel.ActionSequencer.OptionRelateParamAttribute", engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::CustomInspectors, "Ostrel.ActionSequencer.CustomInspectors",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::NameAttribute, "Ostrel.ActionSequencer.NameAttribute", engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::CategoryAttribute, "Ostrel.ActionSequencer.CategoryAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::DescriptionAttribute, "Ostrel.ActionSequencer.DescriptionAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::ShowIconAttribute, "Ostrel.ActionSequencer.ShowIconAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::ColorAttribute, "Ostrel.ActionSequencer.ColorAttribute", engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::AttachableAttribute, "Ostrel.ActionSequencer.AttachableAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::UniqueElementAttribute, "Ostrel.ActionSequencer.UniqueElementAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::CustomPreviewAttribute, "Ostrel.ActionSequencer.CustomPreviewAttribute",
                    engine::Attribute);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::RequiredAttribute, "Ostrel.ActionSequencer.RequiredAttribute",
                    engine::PropertyAttribute);
