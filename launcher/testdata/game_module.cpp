// The start-up tests' game module: App.Main writes one engine-log line through the host's
// one copy of the engine (the test's capturing sink sees it), with a word of the metadata
// module, which must be registered before this module loads.
#include <string>

#include "engine/log.h"
#include "platform/modules/module_abi.h"

extern "C" const char* ostrel_launcher_test_meta_word();

namespace {
void Main() { engine::Debug::Log(std::string("App.Main ran, metadata says ") + ostrel_launcher_test_meta_word()); }
const OstrelMethodInfo kMethods[] = {{"Main", &Main}};
#ifdef OSTREL_TEST_NO_APP
const OstrelTypeInfo kTypes[] = {{"Game.App", kMethods, 1}};
#else
const OstrelTypeInfo kTypes[] = {{"App", kMethods, 1}};
#endif
const OstrelModuleTypes kTable = {OSTREL_MODULE_ABI_VERSION, kTypes, 1};
}  // namespace

OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { return &kTable; }
