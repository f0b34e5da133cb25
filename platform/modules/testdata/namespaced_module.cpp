// A module whose only entry type is "Game.App": not the type "App".
#include "platform/modules/module_abi.h"

extern "C" void ostrel_test_host_count(int step);

namespace {
void Main() { ostrel_test_host_count(1000); }
const OstrelMethodInfo kMethods[] = {{"Main", &Main}};
const OstrelTypeInfo kTypes[] = {{"Game.App", kMethods, 1}};
const OstrelModuleTypes kTable = {OSTREL_MODULE_ABI_VERSION, kTypes, 1};
}  // namespace

OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { return &kTable; }
