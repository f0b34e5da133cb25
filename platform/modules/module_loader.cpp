/*
 * Loads code modules from bytes in memory. Load checks the ELF headers, copies the bytes into a
 * sealed memory file and opens that with dlopen; both public loaders go through it and differ in
 * symbol visibility. LoadModule then also runs the module's type registration, if it has one. Each
 * opened module is kept in a process-wide deque with its descriptor and is never unloaded, so
 * pointers to it and into its code stay valid. Failures come back as a LoadResult with a code, a
 * text and no module.
 */
#include "platform/modules/module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <utility>

#include "engine/type_registry.h"

namespace platform::modules {

namespace {

#if defined(__x86_64__)
// The e_machine value a module must carry. An architecture without a branch here stops the build.
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
#error "module loader: unknown host machine"
#endif

LoadResult Fail(LoadCode code, std::string text) { return LoadResult{code, std::move(text), nullptr}; }

// Reads errno, so it has to run before another call can change it. In Load the return value is
// built before the FileDescriptor's destructor closes the file.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// True when [offset, offset + size) lies within `total` bytes.
bool Within(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Refuses what the dynamic loader need not see: no bytes, no ELF header, not a shared
// object of this machine's word size and architecture, or one cut short. The loader maps
// segments without checking them against the file's length, and touching a page past the
// end of the file would raise SIGBUS in the host.
LoadResult CheckHeader(std::string_view bytes) {
  if (bytes.empty()) return Fail(LoadCode::NoBytes, "no module bytes");
  Elf64_Ehdr header;
  // The size test comes first, so the comparison and the copy below never read past the end of a
  // short input.
  if (bytes.size() < sizeof(header) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    return Fail(LoadCode::NotSharedObject, "not an ELF file");
  // Copied out rather than cast, because a string_view promises no alignment for the header's
  // fields.
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != kHostMachine)
    return Fail(LoadCode::WrongMachine, "ELF file for another machine (e_machine " +
                                            std::to_string(header.e_machine) + ")");
  if (header.e_type != ET_DYN) return Fail(LoadCode::NotSharedObject, "ELF file is not a shared object");
  // The loop below steps by sizeof(Elf64_Phdr), so another entry size cannot be read. Within
  // compares the size with what remains after the offset instead of adding the two, so a huge
  // offset cannot wrap around: with 1000 bytes and an offset of 936, one 56-byte entry fits in the
  // remaining 64 and two do not.
  if (header.e_phentsize != sizeof(Elf64_Phdr) ||
      !Within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), bytes.size()))
    return Fail(LoadCode::Truncated, "truncated ELF file: program headers past the end");
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof(segment));
    // Only the bytes stored in the file count; p_memsz may be larger, as the rest is zero-filled
    // memory. In a 4096-byte file a segment at 4000 with 200 bytes is refused, since 96 remain.
    if (!Within(segment.p_offset, segment.p_filesz, bytes.size()))
      return Fail(LoadCode::Truncated, "truncated ELF file: segment " + std::to_string(i) + " ends past byte " +
                                           std::to_string(bytes.size()));
  }
  return LoadResult{};
}

// Owns a descriptor until it is released to a module.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : _fd(fd) {}
  ~FileDescriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return _fd; }
  // Leaves -1 behind, which the destructor skips, so the caller becomes the one who must keep or
  // close the descriptor.
  int Release() { return std::exchange(_fd, -1); }

 private:
  int _fd;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked; the view is then shortened by that many and the
    // loop goes on with the rest.
    long written = detail::Calls().write(fd, bytes.data(), bytes.size());
    // Interrupted by a signal before anything was written: the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or a descriptor that accepts nothing would keep the loop running
    // forever.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Modules live for the process; a deque keeps their addresses stable.
std::deque<Module>& LoadedModules() {
  static auto* modules = new std::deque<Module>();  // never destroyed: modules are never unloaded
  return *modules;
}

LoadResult Load(std::string_view bytes, std::string_view name, int dlopenFlags) {
  // Done before any descriptor exists, so refused bytes cost nothing to clean up.
  if (LoadResult checked = CheckHeader(bytes); checked.code != LoadCode::Ok) return checked;

  // The copy also supplies the terminating NUL that memfd_create needs and a string_view does not
  // have.
  std::string memfdName(name.empty() ? "module" : name);
  // Without MFD_ALLOW_SEALING the F_ADD_SEALS below would fail.
  FileDescriptor fd(detail::Calls().memfdCreate(memfdName.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.Get() < 0) return Fail(LoadCode::MemfdFailed, ErrnoText("memfd_create"));
  if (!WriteAll(fd.Get(), bytes)) return Fail(LoadCode::WriteFailed, ErrnoText("write"));
  // Has to follow the writing, which F_SEAL_WRITE would block. From here on the content and length
  // that were checked cannot change under the loader's mappings, and F_SEAL_SEAL fixes the set of
  // seals itself.
  if (::fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
    return Fail(LoadCode::WriteFailed, ErrnoText("seal"));

  std::string path = "/proc/self/fd/" + std::to_string(fd.Get());
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), dlopenFlags);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    return Fail(LoadCode::LoaderError, text != nullptr ? text : "dlopen failed");
  }
  // The module keeps the descriptor open for good, so no later load gets the same number and with
  // it the same path; dlopen may answer a path it already knows with the library it loaded before.
  // On the failure returns above, the descriptor is closed instead.
  Module& module = LoadedModules().emplace_back(std::move(memfdName), fd.Release(), handle, path);
  return LoadResult{LoadCode::Ok, {}, &module};
}

}  // namespace

std::string_view MetadataModeName(MetadataMode mode) {
  switch (mode) {
    case MetadataMode::SuperSet:
      return "SuperSet";
  }
  return "Unknown";
}

std::string_view LoadCodeName(LoadCode code) {
  switch (code) {
    case LoadCode::Ok: return "Ok";
    case LoadCode::NoBytes: return "NoBytes";
    case LoadCode::NotSharedObject: return "NotSharedObject";
    case LoadCode::Truncated: return "Truncated";
    case LoadCode::WrongMachine: return "WrongMachine";
    case LoadCode::MemfdFailed: return "MemfdFailed";
    case LoadCode::WriteFailed: return "WriteFailed";
    case LoadCode::LoaderError: return "LoaderError";
    case LoadCode::TypesRefused: return "TypesRefused";
  }
  // Reached only by a value that is none of the enumerators, for example one cast from an integer.
  return "Unknown";
}

Module::Module(std::string name, int descriptor, void* handle, const std::string& path)
    : _name(std::move(name)), _descriptor(descriptor), _handle(handle) {
  // Only the module's own table counts: dlsym on its handle also searches the libraries it
  // depends on, so the symbol must lie in the file this module was opened from.
  void* symbol = ::dlsym(_handle, OSTREL_MODULE_TYPES_SYMBOL);
  Dl_info info{};
  // dladdr names the file that holds the symbol, which for the module's own table is the very path
  // given to dlopen. A module without such a table still loads.
  if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr || path != info.dli_fname)
    return;
  // Runs module code. Only the returned pointer is kept, so the table must stay in place as long
  // as the module.
  _types = reinterpret_cast<OstrelModuleTypesFunction>(symbol)();
}

OstrelStaticMethod Module::FindStaticMethod(std::string_view type, std::string_view method) const {
  if (_types == nullptr || _types->types == nullptr) return nullptr;
  for (size_t t = 0; t < _types->typeCount; ++t) {
    const OstrelTypeInfo& info = _types->types[t];
    if (info.name == nullptr || type != info.name) continue;
    for (size_t m = 0; m < info.methodCount && info.methods != nullptr; ++m) {
      const OstrelMethodInfo& candidate = info.methods[m];
      if (candidate.name != nullptr && method == candidate.name) return candidate.call;
    }
    // The first type of that name ends the search, so a later entry with the same name is not
    // consulted.
    return nullptr;
  }
  return nullptr;
}

OstrelRegisterTypesFunction Module::RegisterTypesFunction() const {
  // A version 1 table ends before registerTypes, so the version must be tested before the field is
  // read. Later versions pass, because the table only grows at its end.
  if (_types == nullptr || _types->abiVersion < 2) return nullptr;
  return _types->registerTypes;
}

LoadResult ModuleLoader::RegisterSupplementaryMetadata(std::string_view bytes, MetadataMode mode,
                                                       std::string_view name) {
  switch (mode) {
    case MetadataMode::SuperSet:
      // RTLD_GLOBAL offers these symbols to libraries loaded afterwards. RTLD_NOW makes an
      // unresolved function fail the load here instead of at its first call.
      return Load(bytes, name, RTLD_NOW | RTLD_GLOBAL);
  }
  return Fail(LoadCode::LoaderError, "unknown metadata mode");
}

LoadResult ModuleLoader::LoadModule(std::string_view bytes, std::string_view name) {
  // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded later.
  LoadResult result = Load(bytes, name, RTLD_NOW | RTLD_LOCAL);
  if (result.code != LoadCode::Ok) return result;
  const OstrelRegisterTypesFunction registerTypes = result.module->RegisterTypesFunction();
  if (registerTypes == nullptr) return result;
  try {
    engine::TypeRegistry::RegisterModule(result.module->Name(), [registerTypes](engine::ModuleBuilder& builder) {
      // The C boundary knows the builder only as an opaque type. The pointer is good for this call
      // alone, so the module must not keep it.
      registerTypes(reinterpret_cast<OstrelTypeRegistrar*>(&builder));
    });
  } catch (const std::exception& error) {
    // The text is copied into the result while the exception is alive. The library stays loaded
    // after a refusal, so an exception type defined in the module still has its code when it is
    // destroyed.
    return Fail(LoadCode::TypesRefused, error.what());
  } catch (...) {
    return Fail(LoadCode::TypesRefused, "type registration failed");
  }
  return result;
}

namespace detail {
// One table for the process, handed out by reference: an entry replaced by a caller serves every
// later load until it is put back.
SystemCalls& Calls() {
  static SystemCalls calls{
      [](const char* name, unsigned int flags) { return ::memfd_create(name, flags); },
      [](int fd, const void* data, unsigned long size) { return static_cast<long>(::write(fd, data, size)); },
  };
  return calls;
}
}  // namespace detail

}  // namespace platform::modules
