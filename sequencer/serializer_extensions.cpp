/*
 * Hands both calls to the engine's JSON serializer; saving turns any exception into the empty
 * text, while loading lets it reach the caller.
 */
#include "sequencer/serializer_extensions.h"

namespace Ostrel::ActionSequencer {

std::string SerializerExtensions::Serialize(const engine::Box& value, bool isCompressed) noexcept {
  try {
    return engine::JsonSerializer::ToText(value, isCompressed);
  } catch (...) {
    return {};
  }
}

engine::Box SerializerExtensions::Deserialize(const engine::TypeInfo& type, std::string_view serializedState) {
  return engine::JsonSerializer::FromText(serializedState, type);
}

}  // namespace Ostrel::ActionSequencer
