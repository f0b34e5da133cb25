#pragma once
// Display labels of integer constants: `GetMenuName(3, type)` gives the `MenuNameAttribute`
// label of the public static 32-bit integer field of `type` whose value is 3. Labels found
// are cached for the process (`CacheMenuName`, never cleared); a miss is searched again on
// every call. Main thread only.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/type_registry.h"

namespace Ostrel::ActionSequencer {

struct AttributesUtility {
  using MenuNameCache = std::unordered_map<const engine::TypeInfo*, std::unordered_map<std::int32_t, std::string>>;

  // The label of `index` among the public static fields of `type` in declaration order:
  // the first field holding exactly an std::int32_t equal to `index` with an attribute of
  // exactly the class MenuNameAttribute. The decimal text of `index` when there is none,
  // and when `type` is nullptr. Instance fields are skipped (only static fields are
  // constants); enumeration fields and other integer types never match.
  static std::string GetMenuName(std::int32_t index, const engine::TypeInfo* type);

  // Class to (integer to label); grows by one empty table for each class asked about.
  static MenuNameCache& CacheMenuName();
};

}  // namespace Ostrel::ActionSequencer
