#pragma once
// The engine's plain JSON form of a registered value, written from the type registry: an
// object of a registered class or struct as its persisted fields (public or marked persisted,
// not excluded, not static) and its properties marked persisted, the most derived class's
// members first, then each base's, in declaration order; no class tags. Floats are rounded
// to 7 significant digits first (0.1f is written 0.1; 5 is written 5.0); texts, lists,
// enumerations (member names; flag sets joined by ","), colours and nested objects as JSON
// values; none as null. The sequence JSON form builds on it. Main thread only.

#include <nlohmann/json.hpp>
#include <string>

#include "engine/box.h"

namespace engine {

struct PlainJson {
  // The JSON value of `value`. Raises std::domain_error for a non-finite float or double
  // (JSON has no number for it), std::invalid_argument for an object reached again inside
  // itself (a cycle) and for a value of a type the registry cannot describe.
  static nlohmann::ordered_json ToJson(const Box& value);
  // ToJson as text, compact (no whitespace).
  static std::string ToText(const Box& value);
  // `value` rounded to 7 significant decimal digits, as the JSON form writes a float.
  static double RoundFloat(float value);
};

}  // namespace engine
