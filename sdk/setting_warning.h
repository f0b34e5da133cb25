#pragma once
// Settings the SDK wrappers need but that may be left empty (no shipped values are
// known): the wrappers still set up, and each empty one is named (never valued) once in an
// engine-log warning, whatever the logging switch says.

#include <string>
#include <string_view>

namespace Ostrel::SDK::detail {

// Writes "Setting \"<name>\" is empty" the first time `value` is found empty for `name`
// (once per process; a test reset forgets what was written).
void WarnOnceIfEmpty(std::string_view name, const std::string& value);

}  // namespace Ostrel::SDK::detail
