#include "sequencer/framework_types.h"

#include "sequencer/attributes.h"
#include "sequencer/director_asset.h"

namespace Ostrel::ActionSequencer {
namespace {

// The framework's types in dependency order: a base class before its subclasses.
void RegisterFrameworkTypes(engine::ModuleBuilder& m) {
  m.Class<OrderAttribute>("Ostrel.ActionSequencer.OrderAttribute").Base<engine::Attribute>();
  m.Class<MenuNameAttribute>("Ostrel.ActionSequencer.MenuNameAttribute").Base<engine::Attribute>().NotInherited();
  m.Class<OptionParamAttribute>("Ostrel.ActionSequencer.OptionParamAttribute").Base<engine::Attribute>();
  m.Class<OptionSortAttribute>("Ostrel.ActionSequencer.OptionSortAttribute").Base<engine::Attribute>();
  m.Class<OptionRelateParamAttribute>("Ostrel.ActionSequencer.OptionRelateParamAttribute").Base<engine::Attribute>();
  m.Class<CustomInspectors>("Ostrel.ActionSequencer.CustomInspectors").Base<engine::Attribute>();
  m.Class<NameAttribute>("Ostrel.ActionSequencer.NameAttribute").Base<engine::Attribute>();
  m.Class<CategoryAttribute>("Ostrel.ActionSequencer.CategoryAttribute").Base<engine::Attribute>();
  m.Class<DescriptionAttribute>("Ostrel.ActionSequencer.DescriptionAttribute").Base<engine::Attribute>();
  m.Class<ShowIconAttribute>("Ostrel.ActionSequencer.ShowIconAttribute").Base<engine::Attribute>();
  m.Class<ColorAttribute>("Ostrel.ActionSequencer.ColorAttribute").Base<engine::Attribute>();
  m.Class<AttachableAttribute>("Ostrel.ActionSequencer.AttachableAttribute").Base<engine::Attribute>();
  m.Class<UniqueElementAttribute>("Ostrel.ActionSequencer.UniqueElementAttribute").Base<engine::Attribute>();
  m.Class<CustomPreviewAttribute>("Ostrel.ActionSequencer.CustomPreviewAttribute").Base<engine::Attribute>();
  m.Class<RequiredAttribute>("Ostrel.ActionSequencer.RequiredAttribute").Base<engine::PropertyAttribute>();

  m.Class<DirectorAsset>("Ostrel.ActionSequencer.DirectorAsset").Base<engine::AssetObject>();
  m.Class<PreviewParticleInfo>("Ostrel.ActionSequencer.PreviewParticleInfo").Base<engine::Component>().NoFactory();
}

}  // namespace

const engine::ModuleInfo& FrameworkModule() {
  static const engine::ModuleInfo& module =
      engine::TypeRegistry::RegisterModule(std::string(kFrameworkModuleName), &RegisterFrameworkTypes);
  return module;
}

}  // namespace Ostrel::ActionSequencer
