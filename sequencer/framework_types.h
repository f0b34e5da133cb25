#pragma once
// The framework module "Ostrel": the sequencer's types in the type registry, so that
// reflection tools and the sequence JSON form find them by name and a game module can
// derive from them. Registered on the first call; a module whose types derive from or
// carry framework types is registered after it (the reflection tools call it before they
// take their module list).

#include <string_view>

#include "engine/type_registry.h"

namespace Ostrel::ActionSequencer {

inline constexpr std::string_view kFrameworkModuleName = "Ostrel";

const engine::ModuleInfo& FrameworkModule();

}  // namespace Ostrel::ActionSequencer
