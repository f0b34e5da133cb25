/*
 * Builds type descriptors, tests assignability by walking base pointers, and makes readable dotted
 * names from C++ ones. Descriptors are compared by address.
 */
#include "engine/type.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace engine {

Type::Type(const std::type_info& info, std::string fullName, const Type* base)
    : _index(info), _fullName(std::move(fullName)), _base(base) {
  // The simple name is a view into the member `_fullName`, not the moved-from argument, and lives
  // as long as the descriptor.
  const auto dot = _fullName.find_last_of(".+");
  _name = dot == std::string::npos ? std::string_view(_fullName) : std::string_view(_fullName).substr(dot + 1);
}

bool Type::IsAssignableFrom(const Type& other) const {
  for (const Type* t = &other; t != nullptr; t = t->_base)
    if (t == this) return true;
  return false;
}

namespace detail {

std::string Demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence the deleter `free`.
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                  &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

std::string FallbackTypeName(const std::type_info& info) {
  const std::string cpp = Demangle(info.name());
  std::string name;
  name.reserve(cpp.size());
  for (std::size_t i = 0; i < cpp.size(); ++i) {
    if (cpp.compare(i, 2, "::") == 0) {
      name += '.';
      // Skips the second colon, so "a::B" becomes "a.B".
      ++i;
    } else {
      name += cpp[i];
    }
  }
  return name;
}

}  // namespace detail
}  // namespace engine
