/*
 * Logs one warning for each setting name that is found empty.
 */
#include "sdk/setting_warning.h"

#include <set>

#include "engine/log.h"
#include "engine/reset.h"

namespace Ostrel::SDK::detail {
namespace {

struct Warned {
  std::set<std::string, std::less<>> names;
};

}  // namespace

void WarnOnceIfEmpty(std::string_view name, const std::string& value) {
  if (!value.empty()) return;
  auto& names = engine::ProcessState<Warned>().names;
  // emplace reports false for a name already in the set, which keeps the repeat silent.
  if (!names.emplace(name).second) return;
  engine::Debug::LogWarning("Setting \"" + std::string(name) + "\" is empty");
}

}  // namespace Ostrel::SDK::detail
