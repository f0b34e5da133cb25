#pragma once
// The needful set: packages whose bundles are wanted although their `Def` is not 1. The
// asset facade's AddNeedfulPackage, RemoveNeedfulPackage, RemoveAllNeedful and
// IsNeedfulPackage are these operations. The set lives for the process (a test reset
// empties it) and is never stored. Main thread only.

#include <string>
#include <string_view>

namespace Ostrel::Asset {

class NeedfulPackages {
 public:
  NeedfulPackages() = delete;

  static void AddNeedfulPackage(std::string_view packageName);
  static void RemoveNeedfulPackage(std::string_view packageName);
  static void RemoveAllNeedful();
  // In the set, or the loaded catalogue's first package of that name has `Def` 1. Before
  // any catalogue is loaded only the set answers.
  static bool IsNeedfulPackage(std::string_view packageName);
};

}  // namespace Ostrel::Asset
