// A 10 MiB code module for module_bench: a table with App.Main and 10 MiB of read-only data.
#include "platform/modules/module_abi.h"

extern "C" __attribute__((visibility("default"), used)) const unsigned char ostrel_bench_blob[10 * 1024 * 1024] = {1};

namespace {
void Main() {}
const OstrelMethodInfo kMethods[] = {{"Main", &Main}};
const OstrelTypeInfo kTypes[] = {{"App", kMethods, 1}};
const OstrelModuleTypes kTable = {OSTREL_MODULE_ABI_VERSION, kTypes, 1};
}  // namespace

OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { return &kTable; }
