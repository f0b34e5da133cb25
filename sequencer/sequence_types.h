#pragma once
// Registers the sequence model (interfaces, enumerations, Asset, Group, Track, ActionClip
// and the static helpers) into the framework module; called by its registration function.

#include "engine/type_registry.h"

namespace Ostrel::ActionSequencer {

void RegisterSequenceTypes(engine::ModuleBuilder& m);

}  // namespace Ostrel::ActionSequencer
