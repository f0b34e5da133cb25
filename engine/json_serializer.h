#pragma once
// The engine's reflective JSON serializer with type tags: writes and reads any registered
// value through the type registry. An object's members are those of the plain form (the
// most derived class's first; persisted, never excluded or static); "$type" follows the data
// members of an object whose class differs from the declared type of its place (the root's
// place is untyped, so the root always carries one); an object reached twice in one write
// gets "$id" (decimal text, "1" up, in first-reach order) after that, and every later
// occurrence is {"$ref": id}. Floats are rounded to 7 significant digits, doubles written
// unrounded. Reading builds each object by its class's factory and fills the members
// present, in any order; unknown members are ignored, absent ones keep their constructor
// values. Every fault raises SerializationError naming the member path. Main thread only.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/box.h"

namespace engine {

class TypeInfo;

// A value that cannot be written or read, with the member path where it happened
// ("groups[1].tracks[0].actionClips[2]"; empty at the root). what() gives
// "path: message", or the message alone at the root.
class SerializationError : public std::runtime_error {
 public:
  SerializationError(std::string path, std::string message);

  const std::string& Path() const { return _path; }
  const std::string& Message() const { return _message; }
  const char* what() const noexcept override { return _text.c_str(); }

  // Puts a member name, or a list index, in front of the path (on the way out of a level).
  void PrependMember(std::string_view name);
  void PrependIndex(std::size_t index);

 private:
  void Compose();

  std::string _path;
  std::string _message;
  std::string _text;
};

struct JsonSerializer {
  // Nesting of objects and arrays allowed on writing and on reading.
  static constexpr int kMaxDepth = 256;

  // The JSON tree of `value` in an untyped place; the null box gives null. Raises
  // SerializationError for a float or double that is not finite (JSON has no number for
  // it), a graph nested deeper than kMaxDepth, and a value the registry cannot describe.
  static nlohmann::ordered_json ToJson(const Box& value);
  // ToJson as text: compressed (no whitespace) or pretty (four blanks per level). Raises
  // like ToJson, and for text that is not valid UTF-8.
  static std::string ToText(const Box& value, bool compressed);

  // A value of `type` read from `json`: an object of the class its "$type" names when that
  // class derives from `type`, else of `type` itself. Raises SerializationError for an
  // unknown, unrelated or abstract class tag, an object of an abstract class without one,
  // an unknown or repeated id, a "$ref" with other members or to an enclosing object from
  // an owning member, a number that does not fit its member's type, a value of the wrong
  // JSON kind, nesting deeper than kMaxDepth, and any error a factory or setter raises. No
  // partial value escapes: on a raise every object made so far is released.
  static Box FromJson(const nlohmann::ordered_json& json, const TypeInfo& type);
  // FromJson of parsed `text`; malformed JSON raises SerializationError too.
  static Box FromText(std::string_view text, const TypeInfo& type);
};

}  // namespace engine
