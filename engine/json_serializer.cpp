/*
 * Turns object graphs described by the type registry into JSON and back. Writing takes two passes:
 * the first counts how often each object is reached, the second writes the values, with an "$id"
 * on an object reached more than once and a "$ref" at its later places. Reading creates an object,
 * registers its "$id" and then fills its members in text order, so that a "$ref" finds what came
 * before it. Both directions take a class's members from one cached plan, and both build the path
 * of an error from the inside out while the exception climbs through the nested calls.
 */
#include "engine/json_serializer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/type_registry.h"

namespace engine {

// The base is initialized first and takes its copy of the message before the last initializer
// moves it away. The composed text depends on path and message, so a change of either must end in
// Compose().
SerializationError::SerializationError(std::string path, std::string message)
    : std::runtime_error(message), _path(std::move(path)), _message(std::move(message)) {
  Compose();
}

// Called as the error climbs one level. A dot goes before a member name but not before an index:
// "x" becomes "pos.x", "[2]" becomes "items[2]", and an empty path becomes the bare name.
void SerializationError::PrependMember(std::string_view name) {
  const bool joined = !_path.empty() && _path.front() != '[';
  _path = std::string(name) + (joined ? "." : "") + _path;
  Compose();
}

// The same for an element: "x" becomes "[2].x", and "[1]" becomes "[2][1]".
void SerializationError::PrependIndex(std::size_t index) {
  const bool joined = !_path.empty() && _path.front() != '[';
  _path = "[" + std::to_string(index) + "]" + (joined ? "." : "") + _path;
  Compose();
}

void SerializationError::Compose() { _text = _path.empty() ? _message : _path + ": " + _message; }

namespace {

using Json = nlohmann::ordered_json;

// Starts an error with an empty path; the At() calls around the failing place add its segments
// during unwinding.
[[noreturn]] void Fail(std::string message) { throw SerializationError("", std::move(message)); }

// ---- class descriptions, computed once per class

struct MemberPlan {
  // Points at the name inside the field or property description, so the descriptions must outlive
  // the plans.
  const std::string* name;
  // One of field and property is set, the other stays null; Get and Set choose the accessor by
  // testing field.
  const FieldInfo* field = nullptr;
  const PropertyInfo* property = nullptr;
  const TypeInfo* type = nullptr;  // declared; nullptr when the registry does not know it
  // False for a field marked non-owning, true for properties. The reader lets only a non-owning
  // member refer to an object that is still being filled.
  bool owning = true;
  bool writable = true;  // read-only members are written but never read
  bool reaches = false;  // may hold objects (what the reference pass visits)

  Box Get(const Box& self) const { return field != nullptr ? field->GetValue(self) : property->GetValue(self); }
  void Set(const Box& self, const Box& value) const {
    if (field != nullptr)
      field->SetValue(self, value);
    else
      property->SetValue(self, value);
  }
};

struct ClassPlan {
  // The class's own level comes first, then its bases one by one; within a level, fields come
  // before properties.
  std::vector<MemberPlan> members;  // in writing order
  // The values point into the member list, so that list must neither grow nor be copied once this
  // index exists.
  std::unordered_map<std::string_view, const MemberPlan*> byName;
};

// A public field needs no mark to be written; any other field needs the persisted one. Static and
// excluded fields stay out in both cases.
bool Writes(const FieldInfo& field) {
  return !field.IsStatic() && !field.IsExcluded() && (field.IsPublic() || field.IsPersisted());
}

// Unlike a field, a property needs the persisted mark even when it is public. One without a setter
// still passes: it is written, and skipped on reading.
bool Writes(const PropertyInfo& property) {
  return property.IsPersisted() && !property.IsExcluded() && !property.IsStatic() && !property.IsIndexed() &&
         property.CanRead();
}

// Tells the counting pass what it can skip. A list answers for its elements, so a list of lists of
// numbers gives false. An unknown type gives true, so that a shared object behind it is still
// counted, and so does a struct, whatever its members are.
bool MayHoldObjects(const TypeInfo* type) {
  if (type == nullptr) return true;
  switch (type->Kind()) {
    case TypeKind::Primitive:
    case TypeKind::Enum:
      return false;
    case TypeKind::List:
      return MayHoldObjects(type->ElementType());
    default:
      return true;
  }
}

// Climbs from the class to its root base, so the most derived member of a name is met first and
// stays; the same member name in a base is then dropped by the lambda.
void MakePlan(const TypeInfo& type, ClassPlan& plan) {
  const auto add = [&plan](MemberPlan member) {
    // A base's member is hidden by one of the same name further down.
    for (const MemberPlan& other : plan.members)
      if (*other.name == *member.name) return;
    member.reaches = MayHoldObjects(member.type);
    plan.members.push_back(member);
  };
  for (const TypeInfo* level = &type; level != nullptr; level = level->BaseType()) {
    for (const auto& field : level->DeclaredFields())
      if (Writes(*field))
        add({&field->Name(), field.get(), nullptr, field->FieldType(), !field->IsNonOwning(), !field->IsReadOnly()});
    for (const auto& property : level->DeclaredProperties())
      if (Writes(*property))
        add({&property->Name(), nullptr, property.get(), property->PropertyType(), true, property->CanWrite()});
  }
  // Built only when the list is complete: pointers taken while it grew would dangle after a
  // reallocation.
  for (const MemberPlan& member : plan.members) plan.byName.emplace(*member.name, &member);
}

// Plans stay where they were made: their name index points into their member list.
const ClassPlan& PlanOf(const TypeInfo& type) {
  // Keyed by the address of the type description and kept until the process ends, so the
  // references handed out stay valid.
  static std::unordered_map<const TypeInfo*, std::unique_ptr<ClassPlan>> plans;
  auto& slot = plans[&type];
  if (!slot) {
    slot = std::make_unique<ClassPlan>();
    MakePlan(type, *slot);
  }
  return *slot;
}

// The declared type of a place that accepts any value. Writer passes it for the root, which is why
// a root object carries its "$type".
const TypeInfo& ObjectType() { return TypeRegistry::Of<Box>(); }

// The root is level 1 and each member or element lies one deeper; a level equal to the limit
// passes, the next one fails. This bounds the recursion both for deep graphs and for deeply nested
// JSON.
void CheckDepth(int depth) {
  if (depth > JsonSerializer::kMaxDepth)
    Fail("nested deeper than " + std::to_string(JsonSerializer::kMaxDepth) + " levels");
}

// Runs `body` for one member or element, putting its name or index in front of the path of
// any error raised inside; other exceptions become SerializationError at that place.
template <class Segment, class Body>
void At(const Segment& segment, Body&& body) {
  // A failure in member "x" of element 2 of "items" starts as "x", becomes "[2].x" and leaves the
  // outermost call as "items[2].x".
  try {
    body();
  } catch (SerializationError& error) {
    if constexpr (std::is_integral_v<Segment>)
      error.PrependIndex(segment);
    else
      error.PrependMember(segment);
    // Rethrows the very object that was caught by reference, so the segment just added stays with
    // it.
    throw;
  } catch (const std::exception& error) {
    // Reached for other exceptions, such as one thrown by a setter. The handler above must come
    // first: SerializationError is a std::runtime_error too and would otherwise be wrapped anew at
    // each level.
    SerializationError wrapped("", error.what());
    if constexpr (std::is_integral_v<Segment>)
      wrapped.PrependIndex(segment);
    else
      wrapped.PrependMember(segment);
    throw wrapped;
  }
}

// ---- primitive values

enum class Primitive { Bool, String, Float, Double, I8, U8, I16, U16, I32, U32, I64, U64, Other };

// Matches by the address of the type description, so it relies on the registry having a single one
// for each type. A primitive missing from the table becomes Other, which writing and reading both
// refuse.
Primitive PrimitiveOf(const TypeInfo& type) {
  static const std::unordered_map<const TypeInfo*, Primitive> kinds = {
      {&TypeRegistry::Of<bool>(), Primitive::Bool},          {&TypeRegistry::Of<std::string>(), Primitive::String},
      {&TypeRegistry::Of<float>(), Primitive::Float},        {&TypeRegistry::Of<double>(), Primitive::Double},
      {&TypeRegistry::Of<std::int8_t>(), Primitive::I8},     {&TypeRegistry::Of<std::uint8_t>(), Primitive::U8},
      {&TypeRegistry::Of<std::int16_t>(), Primitive::I16},   {&TypeRegistry::Of<std::uint16_t>(), Primitive::U16},
      {&TypeRegistry::Of<std::int32_t>(), Primitive::I32},   {&TypeRegistry::Of<std::uint32_t>(), Primitive::U32},
      {&TypeRegistry::Of<std::int64_t>(), Primitive::I64},   {&TypeRegistry::Of<std::uint64_t>(), Primitive::U64},
  };
  const auto it = kinds.find(&type);
  return it == kinds.end() ? Primitive::Other : it->second;
}

// Widening alone would show digits the float never meant: 0.1f is 0.10000000149011612 as a double.
// Printing seven significant digits and parsing them back gives 0.1. Digits beyond the seventh are
// rounded away, so 16777216 is written as 16777220.
double RoundFloat(float value) {
  if (!std::isfinite(value)) Fail("a float that is not finite has no JSON number");
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7).ptr;
  double rounded = 0;
  std::from_chars(text, end, rounded);
  return rounded;
}

// Without this check dump() would print NaN or an infinity as null, and the value would be lost
// silently.
double Finite(double value) {
  if (!std::isfinite(value)) Fail("a double that is not finite has no JSON number");
  return value;
}

Json WritePrimitive(const Box& value, const TypeInfo& type) {
  switch (PrimitiveOf(type)) {
    case Primitive::Bool: return value.As<bool>();
    case Primitive::String: return value.As<std::string>();
    case Primitive::Float: return RoundFloat(value.As<float>());
    case Primitive::Double: return Finite(value.As<double>());
    case Primitive::I8: return value.As<std::int8_t>();
    case Primitive::U8: return value.As<std::uint8_t>();
    case Primitive::I16: return value.As<std::int16_t>();
    case Primitive::U16: return value.As<std::uint16_t>();
    case Primitive::I32: return value.As<std::int32_t>();
    case Primitive::U32: return value.As<std::uint32_t>();
    case Primitive::I64: return value.As<std::int64_t>();
    case Primitive::U64: return value.As<std::uint64_t>();
    case Primitive::Other: break;
  }
  Fail("no JSON form for a value of '" + type.FullName() + "'");
}

const char* KindName(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

[[noreturn]] void FailKind(const char* expected, const TypeInfo& type, const Json& json) {
  Fail(std::string("expected ") + expected + " for '" + type.FullName() + "', got " + KindName(json));
}

// Accepts a JSON number by its value, not by how it is stored: 5 and 5.0 both load as 5. A
// fraction or a value outside T fails instead of being rounded or wrapped, such as 300 for an
// 8-bit type.
template <class T>
Box ReadInteger(const Json& json, const TypeInfo& type) {
  using Limits = std::numeric_limits<T>;
  const auto outside = [&] { Fail(json.dump() + " is outside the range of '" + type.FullName() + "'"); };
  // Must come before the next test: is_number_integer() is true for unsigned numbers too, and
  // reading 2^63 or more as int64 would turn it negative.
  if (json.is_number_unsigned()) {
    const std::uint64_t value = json.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(Limits::max())) outside();
    return Box::From(static_cast<T>(value));
  }
  if (json.is_number_integer()) {
    const std::int64_t value = json.get<std::int64_t>();
    // For an unsigned T the sign is tested before the cast; -1 would otherwise become 2^64 - 1 and
    // pass as a uint64.
    if constexpr (Limits::is_signed) {
      if (value < static_cast<std::int64_t>(Limits::min()) || value > static_cast<std::int64_t>(Limits::max()))
        outside();
    } else {
      if (value < 0 || static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(Limits::max())) outside();
    }
    return Box::From(static_cast<T>(value));
  }
  if (json.is_number_float()) {
    const double value = json.get<double>();
    // NaN differs from its own truncation and fails here; an infinity equals it and is left to the
    // range test. That test is strict at the top: for a uint8, 255.0 is below 256 and passes,
    // 256.0 fails.
    if (std::trunc(value) != value) Fail(json.dump() + " is not an integer, as '" + type.FullName() + "' needs");
    // The upper bound + 1 is exact in a double for every width (2^63 and 2^64 included).
    if (!(value >= static_cast<double>(Limits::min()) && value < static_cast<double>(Limits::max()) + 1.0))
      outside();
    return Box::From(static_cast<T>(value));
  }
  FailKind("an integer", type, json);
}

// Integers are accepted as well and take the nearest double, so 2^53 + 1 loads as 2^53. The finite
// check matters for a Json tree built in code, since parsing text already refuses numbers that
// large.
double ReadNumber(const Json& json, const TypeInfo& type) {
  if (!json.is_number()) FailKind("a number", type, json);
  const double value = json.get<double>();
  if (!std::isfinite(value)) Fail(json.dump() + " is outside the range of '" + type.FullName() + "'");
  return value;
}

Box ReadFloat(const Json& json, const TypeInfo& type) {
  const double value = ReadNumber(json, type);
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128: anything below rounds to the largest float.
  constexpr double kRoundsToMax = 0x1.ffffffp127;
  if (std::fabs(value) >= kRoundsToMax) Fail(json.dump() + " is outside the range of '" + type.FullName() + "'");
  // Casting a double beyond the float range is undefined, so values in this gap are set to the
  // largest float by hand, keeping the sign. 3.4028235e38, a usual short form of the largest
  // float, lies slightly above it and lands here.
  if (std::fabs(value) > kMax) return Box::From(static_cast<float>(std::copysign(kMax, value)));
  return Box::From(static_cast<float>(value));
}

Box ReadPrimitive(const Json& json, const TypeInfo& type) {
  switch (PrimitiveOf(type)) {
    case Primitive::Bool:
      if (!json.is_boolean()) FailKind("true or false", type, json);
      return Box::From(json.get<bool>());
    case Primitive::String:
      if (!json.is_string()) FailKind("a string", type, json);
      return Box::From(json.get_ref<const std::string&>());
    case Primitive::Float: return ReadFloat(json, type);
    case Primitive::Double: return Box::From(ReadNumber(json, type));
    case Primitive::I8: return ReadInteger<std::int8_t>(json, type);
    case Primitive::U8: return ReadInteger<std::uint8_t>(json, type);
    case Primitive::I16: return ReadInteger<std::int16_t>(json, type);
    case Primitive::U16: return ReadInteger<std::uint16_t>(json, type);
    case Primitive::I32: return ReadInteger<std::int32_t>(json, type);
    case Primitive::U32: return ReadInteger<std::uint32_t>(json, type);
    case Primitive::I64: return ReadInteger<std::int64_t>(json, type);
    case Primitive::U64: return ReadInteger<std::uint64_t>(json, type);
    case Primitive::Other: break;
  }
  Fail("no JSON form for a value of '" + type.FullName() + "'");
}

// ---- enumerations: member names, flag sets joined by ","

Json WriteEnum(const Box& value, const TypeInfo& type) {
  const std::int64_t number = type.EnumToInteger(value);
  // An exact match wins before any flags are taken apart, so a named combination is written under
  // its own single name.
  for (const EnumMember& member : type.EnumMembers())
    if (member.value == number) return member.name;
  if (!type.IsFlags() || number == 0) return number;
  std::string names;
  std::int64_t covered = 0;
  // Lists each nonzero member whose bits are all set, overlaps included. With A=1, B=2, C=4 and
  // AB=3 declared in that order, 7 becomes "A,B,C,AB", which reading ORs together to 7 again.
  for (const EnumMember& member : type.EnumMembers()) {
    if (member.value == 0 || (number & member.value) != member.value) continue;
    if (!names.empty()) names += ",";
    names += member.name;
    covered |= member.value;
  }
  // A bit without a member cannot be named: with those members, 9 leaves covered at 1, so the
  // plain number is written.
  if (covered != number) return number;
  return names;
}

// Strips spaces only; a tab stays part of the name and takes part in the lookup.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

Box ReadEnum(const Json& json, const TypeInfo& type) {
  // A number must equal a member's value or, for a flag set, be made up entirely of members. With
  // A=1 and B=2, 3 passes although no member has that value, while 5 fails because covered ends at
  // 1.
  if (json.is_number()) {
    const std::int64_t number = ReadInteger<std::int64_t>(json, type).As<std::int64_t>();
    std::int64_t covered = 0;
    for (const EnumMember& member : type.EnumMembers()) {
      if (member.value == number) return type.EnumFromInteger(number);
      if (type.IsFlags() && (number & member.value) == member.value) covered |= member.value;
    }
    if (!type.IsFlags() || covered != number) Fail(json.dump() + " is not a value of '" + type.FullName() + "'");
    return type.EnumFromInteger(number);
  }
  if (!json.is_string()) FailKind("a member name", type, json);
  std::string_view names = json.get_ref<const std::string&>();
  std::int64_t number = 0;
  int count = 0;
  while (true) {
    const auto comma = names.find(',');
    // Without a further comma, substr takes the whole rest, so "A, B" yields "A" and then "B", and
    // the loop ends after the last name.
    const std::string_view name = Trim(names.substr(0, comma));
    const EnumMember* member = type.FindEnumMember(name);
    if (member == nullptr) Fail("'" + std::string(name) + "' is not a member of '" + type.FullName() + "'");
    number |= member->value;
    ++count;
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  // The number of names decides, not the combined value: "A,A" is refused too when the type is no
  // flag set.
  if (count > 1 && !type.IsFlags())
    Fail("'" + json.get<std::string>() + "' names several members of '" + type.FullName() + "', not a flag set");
  return type.EnumFromInteger(number);
}

// ---- writing

class Writer {
 public:
  // The counts must be complete before anything is written: whether an object needs an "$id" is
  // settled at its first place, when its later places have not been met yet.
  Json Write(const Box& root) {
    Visit(root, 1);
    return Value(root, ObjectType(), 1);
  }

 private:
  struct Seen {
    // Raised by the counting pass alone; above 1 the object gets an id when it is written.
    int reaches = 0;
    bool written = false;
    // Stays empty for an object reached once, which then carries no "$id".
    std::string id;
  };

  // The first pass: counts how often each object is reached, without entering an object
  // twice (so that cycles end).
  void Visit(const Box& value, int depth) {
    if (value.IsNull()) return;
    CheckDepth(depth);
    const TypeInfo& type = *value.Type();
    switch (type.Kind()) {
      case TypeKind::List: {
        // Saves a call for each element when none can lead to an object, as in a long list of
        // numbers.
        if (!MayHoldObjects(type.ElementType())) return;
        const std::size_t count = type.ListCount(value);
        for (std::size_t i = 0; i < count; ++i) At(i, [&] { Visit(type.ListAt(value, i), depth + 1); });
        return;
      }
      case TypeKind::Class:
      case TypeKind::Interface:
      case TypeKind::Struct:
        // The count rises before the test, so a second arrival is recorded although the object is
        // not entered again. A value not held by reference has no entry and is walked at each of
        // its places.
        if (value.IsReference() && ++_seen[Address(value)].reaches > 1) return;
        for (const MemberPlan& member : PlanOf(type).members)
          if (member.reaches) At(*member.name, [&] { Visit(member.Get(value), depth + 1); });
        return;
      default:
        return;
    }
  }

  // The value's own type chooses the JSON form. The declared type is only handed on to Object,
  // which compares the two to decide whether "$type" is needed.
  Json Value(const Box& value, const TypeInfo& declared, int depth) {
    if (value.IsNull()) return nullptr;
    const TypeInfo& type = *value.Type();
    switch (type.Kind()) {
      case TypeKind::Primitive: return WritePrimitive(value, type);
      case TypeKind::Enum: return WriteEnum(value, type);
      case TypeKind::List: return List(value, type, depth);
      case TypeKind::Class:
      case TypeKind::Interface:
      case TypeKind::Struct: return Object(value, type, declared, depth);
      case TypeKind::Object: break;
    }
    Fail("no JSON form for a value of '" + type.FullName() + "'");
  }

  // Lists are not tracked as shared: one met at two places is written out twice, while the objects
  // reached again through it become "$ref" entries.
  Json List(const Box& value, const TypeInfo& type, int depth) {
    CheckDepth(depth);
    const TypeInfo* element = type.ElementType();
    if (element == nullptr) Fail("no JSON form for a list of '" + type.FullName() + "'");
    Json array = Json::array();
    const std::size_t count = type.ListCount(value);
    array.get_ref<Json::array_t&>().reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      At(i, [&] { array.push_back(Value(type.ListAt(value, i), *element, depth + 1)); });
    return array;
  }

  Json Object(const Box& value, const TypeInfo& type, const TypeInfo& declared, int depth) {
    CheckDepth(depth);
    Seen* seen = nullptr;
    if (value.IsReference()) {
      // The pointer stays valid while nested objects add entries, because an unordered_map does
      // not move its elements when it rehashes.
      seen = &_seen[Address(value)];
      if (seen->written) {
        Json ref = Json::object();
        ref["$ref"] = seen->id;
        return ref;
      }
      // Set before the members are written, so that a member leading back here gets a "$ref" and
      // the recursion ends. An object that points at itself is counted twice, takes id "1" and
      // holds {"$ref": "1"} in that member.
      seen->written = true;
      if (seen->reaches > 1) seen->id = std::to_string(++_lastId);
    }
    const ClassPlan& plan = PlanOf(type);
    Json object = Json::object();
    // Member names are unique in a plan: appended without a search, in one allocation.
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    // Two more than the members, for the "$type" and "$id" that may follow.
    members.reserve(plan.members.size() + 2);
    for (const MemberPlan& member : plan.members) {
      At(*member.name, [&] {
        if (member.type == nullptr) Fail("the registry does not know the member's type");
        members.emplace_back(*member.name, Value(member.Get(value), *member.type, depth + 1));
      });
    }
    // Placed behind the members, so the reader has to look through the whole object for its type
    // and id before it reads any member.
    if (&type != &declared) object["$type"] = type.FullName();
    if (seen != nullptr && !seen->id.empty()) object["$id"] = seen->id;
    return object;
  }

  // Asks for the address as the value's own type rather than as the type a place declares, so that
  // the key does not depend on where the object was met.
  static const void* Address(const Box& value) { return value.AddressAs(*value.Type()); }

  std::unordered_map<const void*, Seen> _seen;
  int _lastId = 0;
};

// ---- reading

class Reader {
 public:
  // The declared type decides how the JSON is read. The owning flag says whether the place keeps
  // its object alive; it passes unchanged through lists to their elements and is used when a
  // "$ref" is resolved.
  Box Value(const Json& json, const TypeInfo& declared, bool owning, int depth) {
    switch (declared.Kind()) {
      case TypeKind::Primitive: return json.is_null() ? Box() : ReadPrimitive(json, declared);
      case TypeKind::Enum: return json.is_null() ? Box() : ReadEnum(json, declared);
      case TypeKind::List: return List(json, declared, owning, depth);
      case TypeKind::Struct: return json.is_null() ? Box() : Object(json, declared, owning, depth);
      case TypeKind::Class:
      case TypeKind::Interface: return json.is_null() ? Box() : Object(json, declared, owning, depth);
      case TypeKind::Object: return Untyped(json, owning, depth);
    }
    Fail("no JSON form for a value of '" + declared.FullName() + "'");
  }

 private:
  // A place of any type: texts, booleans and numbers as themselves, objects by "$type".
  Box Untyped(const Json& json, bool owning, int depth) {
    switch (json.type()) {
      case Json::value_t::null: return Box();
      case Json::value_t::object: return Object(json, ObjectType(), owning, depth);
      case Json::value_t::string: return Box::From(json.get_ref<const std::string&>());
      case Json::value_t::boolean: return Box::From(json.get<bool>());
      // Without a declared type the original width is not restored: an int8 of 5 that was written
      // to text and parsed again comes back as a uint64.
      case Json::value_t::number_integer: return Box::From(json.get<std::int64_t>());
      case Json::value_t::number_unsigned: return Box::From(json.get<std::uint64_t>());
      case Json::value_t::number_float: return Box::From(json.get<double>());
      // Arrays end here too, since nothing in the JSON names the type of their elements.
      default: Fail(std::string("no value of any type is ") + KindName(json));
    }
  }

  Box List(const Json& json, const TypeInfo& type, bool owning, int depth) {
    if (json.is_null()) return type.MakeList({});  // a missing list loads as an empty one
    const TypeInfo* element = type.ElementType();
    if (element == nullptr) Fail("no JSON form for a list of '" + type.FullName() + "'");
    if (!json.is_array()) Fail("expected an array of '" + element->FullName() + "', got " + KindName(json));
    CheckDepth(depth);
    std::vector<Box> elements;
    elements.reserve(json.size());
    std::size_t index = 0;
    for (const Json& item : json) {
      At(index++, [&] { elements.push_back(Value(item, *element, owning, depth + 1)); });
    }
    return type.MakeList(elements);
  }

  Box Object(const Json& json, const TypeInfo& declared, bool owning, int depth) {
    if (!json.is_object()) FailKind("an object", declared, json);
    CheckDepth(depth);
    const Json* ref = nullptr;
    const Json* tag = nullptr;
    const Json* id = nullptr;
    // The reserved names are collected before anything is created, because "$type" decides what to
    // create and may stand last.
    for (const auto& [key, value] : json.get_ref<const Json::object_t&>()) {
      if (key == "$ref") ref = &value;
      if (key == "$type") tag = &value;
      if (key == "$id") id = &value;
    }
    if (ref != nullptr) return Reference(json, *ref, declared, owning);
    const TypeInfo& type = ClassOf(tag, declared);
    if (type.Kind() == TypeKind::Struct) {
      Box value = type.CreateInstance();
      Fill(value, type, json, depth);
      return value;
    }
    std::string idText;
    if (id != nullptr) {
      if (!id->is_string()) Fail(std::string("$id must be a string, got ") + KindName(*id));
      idText = id->get<std::string>();
      // Refused before anything is stored: emplace would keep the earlier entry, and a later
      // "$ref" would then lead to the wrong object.
      if (_objects.count(idText) != 0) Fail("$id '" + idText + "' is used twice");
    }
    Box object;
    try {
      object = type.CreateInstance();
    } catch (const std::exception& error) {
      Fail(std::string("cannot create '") + type.FullName() + "': " + error.what());
    }
    // Registered before its members are read: a member may refer back to it.
    Placed* placed = id != nullptr ? &_objects.emplace(std::move(idText), Placed{object, true}).first->second : nullptr;
    // The registered Box was copied before this call, so both copies must stand for one object for
    // a "$ref" to see the members set here. The pointer to the entry survives the ids that nested
    // objects add, as map elements do not move.
    Fill(object, type, json, depth);
    // From here on an owning member elsewhere may share the object.
    if (placed != nullptr) placed->enclosing = false;
    return object;
  }

  // Without a "$type" the declared type itself is created, so an untyped or abstract place fails.
  // With one, the name must be known, fit the place, and be creatable, in that order, so the
  // message gives the first reason that applies.
  const TypeInfo& ClassOf(const Json* tag, const TypeInfo& declared) {
    if (tag == nullptr) {
      if (declared.Kind() == TypeKind::Object) Fail("an object in an untyped place needs a $type");
      if (declared.IsAbstract()) Fail("'" + declared.FullName() + "' is abstract: the object needs a $type");
      return declared;
    }
    if (!tag->is_string()) Fail(std::string("$type must be a string, got ") + KindName(*tag));
    const std::string& name = tag->get_ref<const std::string&>();
    const TypeInfo* type = TypeRegistry::FindByFullName(name);
    const bool object = type != nullptr && (type->Kind() == TypeKind::Class || type->Kind() == TypeKind::Struct ||
                                            type->Kind() == TypeKind::Interface);
    if (!object) Fail("unknown $type '" + name + "'");
    if (!declared.IsAssignableFrom(*type)) Fail("$type '" + name + "' is not a '" + declared.FullName() + "'");
    if (type->IsAbstract()) Fail("$type '" + name + "' is abstract");
    if (!type->CanCreateInstance()) Fail("$type '" + name + "' has no parameterless constructor");
    return *type;
  }

  Box Reference(const Json& json, const Json& ref, const TypeInfo& declared, bool owning) {
    // A reference stands alone: {"$ref": "1", "x": 2} fails instead of dropping "x".
    if (json.size() != 1) Fail("a $ref object has other members");
    if (!ref.is_string()) Fail(std::string("$ref must be a string, got ") + KindName(ref));
    const std::string& id = ref.get_ref<const std::string&>();
    // Ids are registered in reading order, so a "$ref" placed ahead of its "$id" fails even when
    // that id follows later.
    const auto it = _objects.find(id);
    if (it == _objects.end()) Fail("$ref '" + id + "' names no $id before it");
    const Placed& placed = it->second;
    if (!declared.IsAssignableFrom(*placed.object.Type()))
      Fail("$ref '" + id + "' is a '" + placed.object.TypeName() + "', not a '" + declared.FullName() + "'");
    // An owning reference to an object that holds this place would be a cycle of owners,
    // which is never freed.
    if (owning && placed.enclosing) Fail("$ref '" + id + "' to an enclosing object from an owning member");
    // A child's non-owning link to its parent resolves while the parent is still being filled; an
    // owning link resolves only to an object already finished.
    return placed.object;
  }

  // Follows the order of the text, not of the plan, so ids are met in the order they were written.
  // A member absent from the text keeps whatever CreateInstance gave it.
  void Fill(const Box& object, const TypeInfo& type, const Json& json, int depth) {
    const ClassPlan& plan = PlanOf(type);
    for (const auto& field : json.get_ref<const Json::object_t&>()) {
      // Named, not bound: clang before 16 cannot capture a structured binding.
      const std::string& key = field.first;
      const Json& value = field.second;
      if (!key.empty() && key.front() == '$') continue;  // the serializer's own names
      const auto it = plan.byName.find(key);
      if (it == plan.byName.end() || !it->second->writable) continue;  // a member the class lacks or cannot write
      const MemberPlan& member = *it->second;
      At(key, [&] {
        if (member.type == nullptr) Fail("the registry does not know the member's type");
        // The member's own flag replaces that of the place around it, so ownership is decided
        // afresh at each member.
        member.Set(object, Value(value, *member.type, member.owning, depth + 1));
      });
    }
  }

  struct Placed {
    Box object;
    bool enclosing;  // still being filled
  };
  std::unordered_map<std::string, Placed> _objects;  // by "$id"
};

}  // namespace

// A new Writer for each call: counts and ids must not carry over, since an address may belong to
// another object by then.
Json JsonSerializer::ToJson(const Box& value) { return Writer().Write(value); }

std::string JsonSerializer::ToText(const Box& value, bool compressed) {
  const Json json = ToJson(value);
  // dump() throws for a string that is not valid UTF-8. Such an error carries no path, while those
  // raised by ToJson happen outside this block and keep theirs.
  try {
    return compressed ? json.dump() : json.dump(4);
  } catch (const Json::exception& error) {
    Fail(error.what());
  }
}

// The root counts as an owning place at level 1. The Reader and its table of ids last for this
// call only, so a "$ref" cannot reach into an earlier document.
Box JsonSerializer::FromJson(const Json& json, const TypeInfo& type) { return Reader().Value(json, type, true, 1); }

Box JsonSerializer::FromText(std::string_view text, const TypeInfo& type) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::exception& error) {  // a syntax error, or a number beyond a double
    Fail(std::string("malformed JSON: ") + error.what());
  }
  // Called outside the block above, so a fault in the content keeps its path and is not reported
  // as malformed text.
  return FromJson(json, type);
}

}  // namespace engine
