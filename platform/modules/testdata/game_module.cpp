// A game module: App.Main adds the metadata module's step (or OSTREL_TEST_GAME_STEP) to a
// counter the host test program exports. OSTREL_TEST_UNRESOLVED makes it need a symbol
// nobody defines.
#include "platform/modules/module_abi.h"

extern "C" int ostrel_test_meta_step();
extern "C" void ostrel_test_host_count(int step);
extern "C" void ostrel_test_never_defined();

namespace {
void Main() {
#if defined(OSTREL_TEST_UNRESOLVED)
  ostrel_test_never_defined();
#elif defined(OSTREL_TEST_GAME_STEP)
  ostrel_test_host_count(OSTREL_TEST_GAME_STEP);
#else
  ostrel_test_host_count(ostrel_test_meta_step());
#endif
}
void Other() {}

const OstrelMethodInfo kAppMethods[] = {{"Other", &Other}, {"Main", &Main}};
const OstrelTypeInfo kTypes[] = {{"Game.Helper", nullptr, 0}, {"App", kAppMethods, 2}};
const OstrelModuleTypes kTable = {OSTREL_MODULE_ABI_VERSION, kTypes, 2};
}  // namespace

OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { return &kTable; }
