/*
 * Loads test modules from their file bytes through ModuleLoader and checks the code, the text, the
 * module pointer and what the module's code did. That effect is seen through g_count, which the
 * host exports and the modules' functions add to. Loaded modules and registered metadata stay for
 * the life of the process, so the first sequence needs a process where the metadata module is not
 * yet registered. Tests that check the counter later set it back to 0 first.
 */
#include "platform/modules/module_loader.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/type_registry.h"

// Exported by the test program; the test game modules call it from App.Main.
static int g_count = 0;
// The modules declare this function with C linkage, so the name must stay unmangled and visible
// for the dynamic loader to bind it. `used` keeps the definition although nothing in the program
// calls it.
extern "C" __attribute__((visibility("default"), used)) void ostrel_test_host_count(int step) { g_count += step; }

namespace {

// A file that cannot be opened gives an empty string, which a load then answers with NoBytes.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using platform::modules::LoadCode;
using platform::modules::LoadResult;
using platform::modules::MetadataMode;
using platform::modules::ModuleLoader;

// Calls App.Main of a loaded module when it has one; returns whether Main was called.
bool CallMain(const LoadResult& result) {
  // A failed load has no module, so callers may pass a refused result and get false.
  if (result.module == nullptr) return false;
  OstrelStaticMethod main = result.module->FindStaticMethod("App", "Main");
  if (main == nullptr) return false;
  main();
  return true;
}

// Swaps the machine field so the result is foreign on either host: AArch64 becomes x86-64,
// anything else becomes AArch64. `bytes` must hold at least a whole ELF header. It is taken by
// value, so the caller's bytes stay intact.
std::string ForeignMachine(std::string bytes) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  header.e_machine = header.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

// One process-wide sequence: the game module fails before its metadata module is
// registered, loads after it, and every bad input is refused with its own code.
TEST(ModuleLoaderTest, LoadsInOrderAndRefusesBadBytes) {
  const std::string game = ReadFile(TEST_GAME_MODULE_PATH);
  const std::string meta = ReadFile(TEST_META_MODULE_PATH);
  // The truncated case keeps the first 4096 bytes; a game module no larger than that would be
  // passed whole and not be truncated at all.
  ASSERT_GT(game.size(), 4096u);
  struct Case {
    const char* what;
    bool metadata;
    std::string bytes;
    LoadCode code;
    std::string textHas;
    // The running value of g_count after this case, not the amount the case adds.
    int countAfter;
  };
  std::string garbage(2048, '\0');
  // A fixed pattern, the same on each run. It starts 7, 138, 18, so the ELF magic number is not at
  // the front.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
  const std::vector<Case> cases = {
      {"game before its metadata", false, game, LoadCode::LoaderError, "undefined symbol", 0},
      {"empty", false, "", LoadCode::NoBytes, "", 0},
      {"garbage", false, garbage, LoadCode::NotSharedObject, "ELF", 0},
      {"text file", false, "App.Main\nnot a module\n", LoadCode::NotSharedObject, "ELF", 0},
      {"truncated", false, game.substr(0, 4096), LoadCode::Truncated, "truncated", 0},
      {"another machine", false, ForeignMachine(game), LoadCode::WrongMachine, "machine", 0},
      {"metadata", true, meta, LoadCode::Ok, "", 0},
      {"game after its metadata", false, game, LoadCode::Ok, "", 7},
  };
  // The order of the cases matters: the same game bytes fail first and load last, and the metadata
  // case between them makes the difference. Main then passes the metadata module's 7 to the host,
  // taking the counter from 0 to 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadResult result = c.metadata ? ModuleLoader::RegisterSupplementaryMetadata(c.bytes, MetadataMode::SuperSet, "meta")
                                   : ModuleLoader::LoadModule(c.bytes, "game");
    EXPECT_EQ(result.code, c.code) << result.text;
    EXPECT_EQ(result.module != nullptr, c.code == LoadCode::Ok);
    EXPECT_EQ(result.text.empty(), c.code == LoadCode::Ok);
    // An empty `textHas` is found at position 0 of any text, so for those cases the emptiness
    // check above is what tests the text.
    EXPECT_NE(result.text.find(c.textHas), std::string::npos) << result.text;
    if (!c.metadata) CallMain(result);
    EXPECT_EQ(g_count, c.countAfter);
  }
}

// Each module here is a near miss: one exports a plain symbol Main but no table, one has Main
// under "Game.App", one has "Start" and "main" under "App". Their functions add 1000, so a wrong
// match would show in the counter as well as in CallMain's result.
TEST(ModuleLoaderTest, FindsOnlyTheExactTypeAndMethod) {
  g_count = 0;
  struct Case {
    const char* path;
    bool hasTable;
  };
  for (const Case& c : {Case{TEST_NO_TABLE_MODULE_PATH, false}, Case{TEST_NAMESPACED_MODULE_PATH, true},
                        Case{TEST_NO_MAIN_MODULE_PATH, true}}) {
    SCOPED_TRACE(c.path);
    LoadResult result = ModuleLoader::LoadModule(ReadFile(c.path), "game");
    ASSERT_EQ(result.code, LoadCode::Ok) << result.text;
    EXPECT_EQ(result.module->Types() != nullptr, c.hasTable);
    EXPECT_FALSE(CallMain(result));
  }
  EXPECT_EQ(g_count, 0);
}

// glibc matches dlopen by path first: were a module's memfd closed, the next load would
// reuse its number and silently get the earlier module back, even for bytes that cannot load.
TEST(ModuleLoaderTest, EachLoadIsItsOwnModule) {
  g_count = 0;
  LoadResult first = ModuleLoader::LoadModule(ReadFile(TEST_NO_TABLE_MODULE_PATH), "first");
  LoadResult second = ModuleLoader::LoadModule(ReadFile(TEST_OTHER_GAME_MODULE_PATH), "second");
  // Symbols are resolved during the load, so the missing one is reported here, before Main could
  // be called.
  LoadResult bad = ModuleLoader::LoadModule(ReadFile(TEST_UNRESOLVED_MODULE_PATH), "bad");
  ASSERT_NE(first.module, nullptr);
  ASSERT_NE(second.module, nullptr);
  EXPECT_NE(first.module, second.module);
  EXPECT_NE(first.module->Descriptor(), second.module->Descriptor());
  EXPECT_FALSE(CallMain(first));
  // The first module has no table and the second adds 100, so getting the first one back would
  // make this call return false and leave the counter at 0.
  EXPECT_TRUE(CallMain(second));
  EXPECT_EQ(g_count, 100);
  EXPECT_EQ(bad.code, LoadCode::LoaderError);
  EXPECT_NE(bad.text.find("ostrel_test_never_defined"), std::string::npos) << bad.text;
  EXPECT_EQ(bad.module, nullptr);
}

TEST(ModuleLoaderTest, SealedBytesCannotChange) {
  LoadResult result = ModuleLoader::LoadModule(ReadFile(TEST_NO_TABLE_MODULE_PATH), "sealed");
  ASSERT_NE(result.module, nullptr);
  const int fd = result.module->Descriptor();
  errno = 0;
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(errno, EPERM);
  // Size 0 tries the shrink seal and 1 << 24 (16 MiB) the grow seal, which needs a module smaller
  // than that.
  EXPECT_NE(::ftruncate(fd, 0), 0);
  EXPECT_NE(::ftruncate(fd, 1 << 24), 0);
}

TEST(ModuleLoaderTest, SystemCallFailuresAreCodes) {
  using platform::modules::detail::Calls;
  // Calls() is shared by the whole process, so a copy is put back right after each load. Without
  // the first restore, the second load would fail at memfd_create and never reach the write.
  const auto saved = Calls();
  const std::string bytes = ReadFile(TEST_NO_TABLE_MODULE_PATH);
  Calls().memfdCreate = [](const char*, unsigned int) {
    errno = EMFILE;
    return -1;
  };
  LoadResult noMemfd = ModuleLoader::LoadModule(bytes, "x");
  Calls() = saved;
  Calls().write = [](int, const void*, unsigned long) -> long {
    errno = ENOSPC;
    return -1;
  };
  LoadResult noWrite = ModuleLoader::LoadModule(bytes, "x");
  Calls() = saved;
  EXPECT_EQ(noMemfd.code, LoadCode::MemfdFailed);
  EXPECT_NE(noMemfd.text.find("memfd_create"), std::string::npos) << noMemfd.text;
  EXPECT_EQ(noWrite.code, LoadCode::WriteFailed);
  EXPECT_NE(noWrite.text.find("No space"), std::string::npos) << noWrite.text;
  EXPECT_EQ(noMemfd.module, nullptr);
  EXPECT_EQ(noWrite.module, nullptr);
}

}  // namespace

namespace {

TEST(ModuleLoaderTest, AGameModuleRegistersItsTypesFromItsTable) {
  LoadResult typed = ModuleLoader::LoadModule(ReadFile(TEST_TYPED_MODULE_PATH), "Typed");
  ASSERT_EQ(typed.code, LoadCode::Ok) << typed.text;
  EXPECT_NE(typed.module->FindStaticMethod("App", "Main"), nullptr);
  const engine::ModuleInfo* module = engine::TypeRegistry::FindModule("Typed");
  ASSERT_NE(module, nullptr);
  // A newly registered module is expected at the end of the list, after those registered before
  // it.
  EXPECT_EQ(engine::TypeRegistry::Modules().back(), module);
  const engine::TypeInfo* hero = module->FindType("Typed.Hero");
  ASSERT_NE(hero, nullptr);
  const engine::Box made = hero->CreateInstance();
  // The 5 is Hero's own member initialiser, so reading it back by field name shows that the
  // instance was really constructed and that the field points at the right member.
  EXPECT_EQ(hero->FindDeclaredField("hp")->GetValue(made).As<std::int32_t>(), 5);

  // A registration that raises fails the load with its text; a module without the
  // function (built against the first table layout too) registers nothing.
  LoadResult refused = ModuleLoader::LoadModule(ReadFile(TEST_REFUSED_TYPES_MODULE_PATH), "Refused");
  EXPECT_EQ(refused.code, LoadCode::TypesRefused);
  // The text is that of the exception thrown inside the module's registration function, carried
  // unchanged into the result.
  EXPECT_EQ(refused.text, "a type of this module cannot be described");
  EXPECT_EQ(refused.module, nullptr);
  LoadResult plain = ModuleLoader::LoadModule(ReadFile(TEST_NAMESPACED_MODULE_PATH), "Plain");
  EXPECT_EQ(plain.code, LoadCode::Ok);
  EXPECT_EQ(engine::TypeRegistry::FindModule("Plain"), nullptr);
}

}  // namespace
