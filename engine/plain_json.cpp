/*
 * Turns a boxed value into an ordered JSON tree by walking its registered type description. A
 * fresh Writer serves one ToJson call: Value picks a form by type kind, and List and Object call
 * Value again for their parts. The state shared across that recursion is the path of reference
 * objects now being written, which turns a cycle into an error instead of endless recursion.
 * Numbers are checked on the way, so a value JSON cannot hold stops the whole conversion.
 */
#include "engine/plain_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/type_registry.h"

namespace engine {
namespace {

using Json = nlohmann::ordered_json;

// Exclusion wins over both public and persisted; a private field gets in only when marked
// persisted.
bool Writes(const FieldInfo& field) {
  return !field.IsStatic() && !field.IsExcluded() && (field.IsPublic() || field.IsPersisted());
}

// Being public is not enough for a property. An indexed one would need an argument to read, and
// one without a getter has nothing to give.
bool Writes(const PropertyInfo& property) {
  return property.IsPersisted() && !property.IsExcluded() && !property.IsStatic() && !property.IsIndexed() &&
         property.CanRead();
}

class Writer {
 public:
  Json Value(const Box& value) {
    if (value.IsNull()) return nullptr;
    const TypeInfo& type = *value.Type();
    switch (type.Kind()) {
      case TypeKind::Primitive:
        return Primitive(value, type);
      case TypeKind::Enum:
        return Enum(value, type);
      case TypeKind::List:
        return List(value, type);
      case TypeKind::Class:
      case TypeKind::Interface:
      case TypeKind::Struct:
        return Object(value, type);
      case TypeKind::Object:
        // Leaves the switch for the throw below.
        break;
    }
    throw std::invalid_argument("no plain JSON form for a value of '" + type.FullName() + "'");
  }

 private:
  static Json Primitive(const Box& value, const TypeInfo& type) {
    // Must not simply widen to double: 0.1f would then be written as 0.10000000149011612.
    if (value.Is<float>()) return PlainJson::RoundFloat(value.As<float>());
    if (value.Is<double>()) return Finite(value.As<double>());
    if (value.Is<bool>()) return value.As<bool>();
    if (value.Is<std::string>()) return value.As<std::string>();
    if (value.Is<std::int32_t>()) return value.As<std::int32_t>();
    if (value.Is<std::int64_t>()) return value.As<std::int64_t>();
    if (value.Is<std::uint32_t>()) return value.As<std::uint32_t>();
    if (value.Is<std::uint64_t>()) return value.As<std::uint64_t>();
    if (value.Is<std::int16_t>()) return value.As<std::int16_t>();
    if (value.Is<std::uint16_t>()) return value.As<std::uint16_t>();
    if (value.Is<std::int8_t>()) return value.As<std::int8_t>();
    if (value.Is<std::uint8_t>()) return value.As<std::uint8_t>();
    throw std::invalid_argument("no plain JSON form for a value of '" + type.FullName() + "'");
  }

  // The library would write NaN or infinity as null without complaint, so they are refused here.
  // Finite doubles keep full precision.
  static double Finite(double value) {
    if (!std::isfinite(value)) throw std::domain_error("JSON has no number for a value that is not finite");
    return value;
  }

  static Json Enum(const Box& value, const TypeInfo& type) {
    const std::int64_t number = type.EnumToInteger(value);
    const auto& members = type.EnumMembers();
    // An exact match comes first, so a zero member or a named combination gives its own name. Of
    // two members with the same value, the first declared wins.
    for (const EnumMember& member : members)
      if (member.value == number) return member.name;
    if (!type.IsFlags()) return number;
    std::string names;
    std::int64_t covered = 0;
    for (const EnumMember& member : members) {
      // A zero member would match every number, and a member of several bits counts only when all
      // are set. With A=1 and B=2, the number 3 gives "A,B".
      if (member.value == 0 || (number & member.value) != member.value) continue;
      if (!names.empty()) names += ",";
      names += member.name;
      covered |= member.value;
    }
    // A bit no member names would be lost in the text: with A=1, the number 9 covers only 1, so 9
    // itself is written.
    if (covered != number) return number;
    return names;
  }

  Json List(const Box& value, const TypeInfo& type) {
    Json array = Json::array();
    const std::size_t count = type.ListCount(value);
    for (std::size_t i = 0; i < count; ++i) array.push_back(Value(type.ListAt(value, i)));
    return array;
  }

  Json Object(const Box& value, const TypeInfo& type) {
    const void* address = value.AddressAs(type);
    // A value held directly cannot contain itself, so only references go on the path.
    const bool reference = value.IsReference();
    if (reference) {
      // Only enclosing objects are searched: one object held by two siblings is written twice in
      // full and is no error.
      if (std::find(_path.begin(), _path.end(), address) != _path.end())
        throw std::invalid_argument("'" + type.FullName() + "' is reached again inside itself");
      _path.push_back(address);
    }
    Json object = Json::object();
    for (const TypeInfo* level = &type; level != nullptr; level = level->BaseType()) {
      for (const auto& field : level->DeclaredFields())
        if (Writes(*field)) object[field->Name()] = Value(field->GetValue(value));
      for (const auto& property : level->DeclaredProperties())
        if (Writes(*property)) object[property->Name()] = Value(property->GetValue(value));
    }
    // Lets a later sibling hold the same object. After a throw the path stays unpopped, but it
    // goes away with the Writer.
    if (reference) _path.pop_back();
    return object;
  }

  std::vector<const void*> _path;  // the objects being written, outermost first
};

}  // namespace

double PlainJson::RoundFloat(float value) {
  if (!std::isfinite(value)) throw std::domain_error("JSON has no number for a value that is not finite");
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
  // 12345678 prints as "1.234568e+07" and reads back as 12345680. Both calls use the same locale,
  // so the decimal mark agrees.
  return std::strtod(text, nullptr);
}

nlohmann::ordered_json PlainJson::ToJson(const Box& value) { return Writer().Value(value); }

std::string PlainJson::ToText(const Box& value) { return ToJson(value).dump(); }

}  // namespace engine
