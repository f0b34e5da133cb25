// A module with the type "App" but no method "Main".
#include "platform/modules/module_abi.h"

extern "C" void ostrel_test_host_count(int step);

namespace {
void Start() { ostrel_test_host_count(1000); }
const OstrelMethodInfo kMethods[] = {{"Start", &Start}, {"main", &Start}};
const OstrelTypeInfo kTypes[] = {{"App", kMethods, 2}};
const OstrelModuleTypes kTable = {OSTREL_MODULE_ABI_VERSION, kTypes, 1};
}  // namespace

OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { return &kTable; }
