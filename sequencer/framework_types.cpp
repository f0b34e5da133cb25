/*
 * Describes the sequencer's attribute, asset and component types to the engine's type registry as
 * one module. FrameworkModule hands the registry a callback that declares the types on the module
 * builder, and keeps the resulting module for later calls. The attributes are declared first, and
 * the sequence types are added last by their own function.
 */
#include "sequencer/framework_types.h"

#include "sequencer/attributes.h"
#include "sequencer/director_asset.h"
#include "sequencer/sequence_types.h"

namespace Ostrel::ActionSequencer {
namespace {

constexpr auto kAll = engine::AttributeTargets::All;
constexpr auto kClass = engine::AttributeTargets::Class;
constexpr auto kField = engine::AttributeTargets::Field;

// Declares A with engine::Attribute as base and the given targets. The builder is returned so that
// a caller can chain further settings, as MenuNameAttribute does with NotInherited. The word
// template is needed because the builder's type depends on A.
template <class A>
engine::ClassBuilder<A> AttributeClass(engine::ModuleBuilder& m, std::string_view name,
                                       engine::AttributeTargets validOn) {
  auto builder = m.Class<A>(name);
  builder.template Base<engine::Attribute>().ValidOn(validOn);
  return builder;
}

// The framework's types in dependency order: a base class before its subclasses.
void RegisterFrameworkTypes(engine::ModuleBuilder& m) {
  AttributeClass<OrderAttribute>(m, "Ostrel.ActionSequencer.OrderAttribute", kAll);
  AttributeClass<MenuNameAttribute>(m, "Ostrel.ActionSequencer.MenuNameAttribute", kAll).NotInherited();
  AttributeClass<OptionParamAttribute>(m, "Ostrel.ActionSequencer.OptionParamAttribute", kField);
  AttributeClass<OptionSortAttribute>(m, "Ostrel.ActionSequencer.OptionSortAttribute", kField);
  AttributeClass<OptionRelateParamAttribute>(m, "Ostrel.ActionSequencer.OptionRelateParamAttribute", kField);
  AttributeClass<CustomInspectors>(m, "Ostrel.ActionSequencer.CustomInspectors", kClass);
  AttributeClass<NameAttribute>(m, "Ostrel.ActionSequencer.NameAttribute", kClass);
  AttributeClass<CategoryAttribute>(m, "Ostrel.ActionSequencer.CategoryAttribute", kClass);
  AttributeClass<DescriptionAttribute>(m, "Ostrel.ActionSequencer.DescriptionAttribute", kClass);
  AttributeClass<ShowIconAttribute>(m, "Ostrel.ActionSequencer.ShowIconAttribute", kClass);
  AttributeClass<ColorAttribute>(m, "Ostrel.ActionSequencer.ColorAttribute", kClass);
  AttributeClass<AttachableAttribute>(m, "Ostrel.ActionSequencer.AttachableAttribute", kClass);
  AttributeClass<UniqueElementAttribute>(m, "Ostrel.ActionSequencer.UniqueElementAttribute", kClass);
  AttributeClass<CustomPreviewAttribute>(m, "Ostrel.ActionSequencer.CustomPreviewAttribute", kClass);
  // Spelled out because its base is PropertyAttribute, while the helper fixes the base to
  // engine::Attribute.
  m.Class<RequiredAttribute>("Ostrel.ActionSequencer.RequiredAttribute")
      .Base<engine::PropertyAttribute>()
      .ValidOn(kField);

  m.Class<DirectorAsset>("Ostrel.ActionSequencer.DirectorAsset").Base<engine::AssetObject>();
  m.Class<PreviewParticleInfo>("Ostrel.ActionSequencer.PreviewParticleInfo").Base<engine::Component>().NoFactory();

  // Kept last, so the types above are already declared when the sequence types are added.
  RegisterSequenceTypes(m);
}

}  // namespace

const engine::ModuleInfo& FrameworkModule() {
  // The local static makes registration run once, on the first call, even when several threads
  // arrive together. If it throws, the next call tries again. Code run by this initialiser must
  // not call FrameworkModule, since re-entering it is undefined behaviour.
  static const engine::ModuleInfo& module =
      engine::TypeRegistry::RegisterModule(std::string(kFrameworkModuleName), &RegisterFrameworkTypes);
  return module;
}

}  // namespace Ostrel::ActionSequencer
