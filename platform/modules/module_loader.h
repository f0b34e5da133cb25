#pragma once
// The run-time module loader: code modules (ELF shared objects) loaded from bytes in
// memory, their types and public static methods found by name and called. The launcher
// hands it module bytes that passed the catalogue's size and MD5 checks; the loader runs
// what it is handed, so it never takes a path from outside input and writes nothing to disk.
//
// The bytes go into a sealed memfd (no write, grow or shrink after the load), which is then
// opened with `dlopen("/proc/self/fd/N", RTLD_NOW)`: the code that runs is the code that was
// checked. Modules are never unloaded and each memfd stays open for the life of the process
// (glibc matches `dlopen` by path first, so a reused descriptor number would hand back an
// earlier module). Bad bytes (empty, garbage, truncated, another machine) give a code and a
// text, never a crash. Main thread only.
//
// One copy of the framework: the host exports its symbols and a module links no framework
// library (see `ostrel_module` and `ostrel_module_host` in cmake/OstrelHelpers.cmake).

#include <string>
#include <string_view>

#include "platform/modules/module_abi.h"

namespace platform::modules {

// How supplementary metadata modules are registered. `SuperSet`: the module's symbols join
// the global scope, so a game module loaded afterwards resolves against them.
enum class MetadataMode { SuperSet };
std::string_view MetadataModeName(MetadataMode mode);  // "SuperSet"

// Result codes of a load; 0 is success, one code per failure.
enum class LoadCode : int {
  Ok = 0,
  NoBytes = 1,          // nothing was handed over
  NotSharedObject = 2,  // not an ELF shared object (garbage, text, an executable, too short)
  Truncated = 3,        // its program headers or a segment reach past the end of the bytes
  WrongMachine = 4,     // an ELF shared object for another machine or word size
  MemfdFailed = 5,      // the in-memory file could not be made
  WriteFailed = 6,      // the bytes could not be written or sealed
  LoaderError = 7,      // the dynamic loader refused it (undefined symbol, bad dynamic section, ...)
  TypesRefused = 8,     // the module's type registration raised (its types are not usable)
};
std::string_view LoadCodeName(LoadCode code);  // "Ok", "NoBytes", ...

// One loaded code module; lives until the process ends, owned by the loader.
class Module {
 public:
  // Reads the module's type table; `path` is the file `handle` was opened from.
  Module(std::string name, int descriptor, void* handle, const std::string& path);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Name() const { return _name; }
  // The sealed memfd holding the module's bytes.
  int Descriptor() const { return _descriptor; }
  // The module's type table, or null when it exports none (or a null one).
  const OstrelModuleTypes* Types() const { return _types; }
  // The table's type registration function; null when absent or the table predates it.
  OstrelRegisterTypesFunction RegisterTypesFunction() const;
  // The public static method `method` of the type named exactly `type`; null when the
  // module has no table, no such type, or the type no such method.
  OstrelStaticMethod FindStaticMethod(std::string_view type, std::string_view method) const;

 private:
  std::string _name;
  int _descriptor;
  void* _handle;
  const OstrelModuleTypes* _types = nullptr;
};

struct LoadResult {
  LoadCode code = LoadCode::Ok;
  std::string text;                // the loader's text for a failure; empty on success
  const Module* module = nullptr;  // set exactly when `code` is Ok
};

class ModuleLoader {
 public:
  // Registers a supplementary metadata module from `bytes`. `name` names the module in
  // diagnostics (the memfd's name) and is never opened.
  static LoadResult RegisterSupplementaryMetadata(std::string_view bytes, MetadataMode mode,
                                                  std::string_view name);
  // Loads a code module from `bytes` with its symbols kept local; symbols it does not
  // define resolve against the host and the metadata modules registered before it. When
  // its table has a registration function, the module's types join the engine's type
  // registry as the module `name` (after the modules registered before); a registration
  // that raises gives TypesRefused with its text.
  static LoadResult LoadModule(std::string_view bytes, std::string_view name);
};

namespace detail {
// The system calls the loader makes, swappable by tests to simulate their failure.
struct SystemCalls {
  int (*memfdCreate)(const char* name, unsigned int flags);
  long (*write)(int fd, const void* data, unsigned long size);
};
SystemCalls& Calls();
}  // namespace detail

}  // namespace platform::modules
