#pragma once
// Saving and loading a sequence (or any registered object) as JSON text through the engine's
// serializer with type tags (engine/json_serializer.h). The game module calls both; the
// owner calls the asset's OnBeforeSerialize() before Serialize and Validate() after
// Deserialize: the serializer calls neither. Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "engine/box.h"
#include "engine/json_serializer.h"
#include "engine/type_registry.h"

namespace Ostrel::ActionSequencer {

class SerializerExtensions {
 public:
  // `value` as one JSON object carrying its "$type", compressed or pretty. The null box
  // gives "null". Any error (a float that is not finite, a graph nested too deep, an
  // unregistered class) gives the empty text: the caller keeps its old file. Logs nothing,
  // never raises.
  static std::string Serialize(const engine::Box& value, bool isCompressed) noexcept;
  template <class T>
  static std::string Serialize(const std::shared_ptr<T>& value, bool isCompressed) noexcept {
    try {
      return Serialize(engine::Box::From(value), isCompressed);
    } catch (...) {
      return {};
    }
  }

  // An object of `type`, or of the class the root's "$type" names when it derives from
  // `type`, filled from `serializedState`. Raises engine::SerializationError naming the
  // member path on malformed text and on any value that cannot be loaded; no partial object
  // is returned.
  static engine::Box Deserialize(const engine::TypeInfo& type, std::string_view serializedState);
  template <class T>
  static std::shared_ptr<T> Deserialize(std::string_view serializedState) {
    return Deserialize(engine::TypeRegistry::Of<T>(), serializedState).template As<std::shared_ptr<T>>();
  }
};

}  // namespace Ostrel::ActionSequencer
