// A game module that registers its types with the host's type registry from its type
// table: "Typed.Hero" with a field, and "App.Main". OSTREL_TEST_REFUSE_TYPES makes the
// registration raise instead.
#include <cstdint>
#include <stdexcept>

#include "engine/type_registry.h"
#include "platform/modules/module_abi.h"

namespace Typed {
struct Hero {
  std::int32_t hp = 5;
};
}  // namespace Typed

ENGINE_DECLARE_TYPE(Typed::Hero, "Typed.Hero", void);

namespace {
void Main() {}

void RegisterTypes(OstrelTypeRegistrar* registrar) {
  engine::ModuleBuilder& m = engine::ModuleBuilderFrom(registrar);
#if defined(OSTREL_TEST_REFUSE_TYPES)
  (void)m;
  throw std::runtime_error("a type of this module cannot be described");
#else
  m.Class<Typed::Hero>("Typed.Hero").Field("hp", &Typed::Hero::hp);
#endif
}

const OstrelMethodInfo kAppMethods[] = {{"Main", &Main}};
const OstrelTypeInfo kTypes[] = {{"App", kAppMethods, 1}};
const OstrelModuleTypes kTable = {OSTREL_MODULE_ABI_VERSION, kTypes, 1, &RegisterTypes};
}  // namespace

OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { return &kTable; }
