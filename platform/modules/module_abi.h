#pragma once
// The C boundary between the host and a code module loaded at run time. A module built
// against this header exports one function, `ostrel_module_types`, returning a table of its
// types, each with named public static methods taking nothing. The host reads the table and
// nothing else of the module; later registries (the engine type registry) read their
// entries from the same function, so the table only ever grows at its end.
//
// Everything here is plain C: fixed-size integers, pointers to static data, no C++ types
// across the boundary. The table and every string it points to must live as long as the
// module (in practice: static storage of the module).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Version of the table's layout; a module reports the version it was built against.
// Version 2 added `registerTypes` at the end of OstrelModuleTypes.
#define OSTREL_MODULE_ABI_VERSION 2u
// Name of the exported entry point, as `dlsym` looks it up.
#define OSTREL_MODULE_TYPES_SYMBOL "ostrel_module_types"

typedef void (*OstrelStaticMethod)(void);

typedef struct OstrelMethodInfo {
  const char* name;         // exact method name, e.g. "Main"
  OstrelStaticMethod call;  // never null
} OstrelMethodInfo;

typedef struct OstrelTypeInfo {
  const char* name;  // full type name, namespace included ("Game.App" is not "App")
  const OstrelMethodInfo* methods;
  size_t methodCount;
} OstrelTypeInfo;

// The host's type registration context (an engine::ModuleBuilder; a C++ module reaches it
// with engine::ModuleBuilderFrom), valid during the call only.
typedef struct OstrelTypeRegistrar OstrelTypeRegistrar;
// Registers the module's types with the host's type registry, in order; may raise a C++
// exception, which fails the load.
typedef void (*OstrelRegisterTypesFunction)(OstrelTypeRegistrar* registrar);

typedef struct OstrelModuleTypes {
  uint32_t abiVersion;  // OSTREL_MODULE_ABI_VERSION of the module's build
  const OstrelTypeInfo* types;
  size_t typeCount;
  // Since version 2; may be null. Called once when the host loads the module as a game
  // module, after the framework's own modules are registered.
  OstrelRegisterTypesFunction registerTypes;
} OstrelModuleTypes;

typedef const OstrelModuleTypes* (*OstrelModuleTypesFunction)(void);

#ifdef __cplusplus
}
#endif

// Declares a module's entry point with the exported visibility a module needs:
//   OSTREL_MODULE_EXPORT const OstrelModuleTypes* ostrel_module_types(void) { ... }
#ifdef __cplusplus
#define OSTREL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define OSTREL_MODULE_EXPORT __attribute__((visibility("default")))
#endif
