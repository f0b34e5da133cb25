#pragma once
// Type descriptors: a stable full name ("Ostrel.Task"), a simple name ("Task") and an
// assignability test for every type the system names at run time (asset request keys,
// GenericUtil.GetTypeName, loads "of a type"). A type declares its names and base with
// ENGINE_DECLARE_TYPE at global scope; an undeclared type falls back to its demangled C++
// name with "::" written as ".", never a mangled name.

#include <cstdint>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace engine {

class Type {
 public:
  Type(const std::type_info& info, std::string fullName, const Type* base);
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  // Full dotted name, namespace included.
  const std::string& FullName() const { return _fullName; }
  // The name after the last dot, or after the last "+" of a nested type ("Ns.Outer+Inner"
  // gives "Inner").
  std::string_view Name() const { return _name; }
  const Type* Base() const { return _base; }
  std::type_index Index() const { return _index; }

  // True when a value of `other` can stand where this type is asked for: `other` is
  // this type or derives from it along declared bases.
  bool IsAssignableFrom(const Type& other) const;

  friend bool operator==(const Type& a, const Type& b) { return &a == &b; }

  template <class T>
  static const Type& Of();

 private:
  std::type_index _index;
  std::string _fullName;
  std::string_view _name;
  const Type* _base;
};

// Specialised by ENGINE_DECLARE_TYPE.
template <class T>
struct TypeDeclaration {
  static constexpr bool declared = false;
};

namespace detail {
// The C++ name of a mangled type name, or the name as given when it cannot be demangled.
std::string Demangle(const char* mangled);
std::string FallbackTypeName(const std::type_info& info);
}

template <class T>
const Type& Type::Of() {
  if constexpr (TypeDeclaration<T>::declared) {
    using BaseT = typename TypeDeclaration<T>::Base;
    if constexpr (std::is_void_v<BaseT>) {
      static const Type type(typeid(T), std::string(TypeDeclaration<T>::name), nullptr);
      return type;
    } else {
      static const Type type(typeid(T), std::string(TypeDeclaration<T>::name), &Type::Of<BaseT>());
      return type;
    }
  } else {
    static const Type type(typeid(T), detail::FallbackTypeName(typeid(T)), nullptr);
    return type;
  }
}

template <class T>
const Type& TypeOf() {
  return Type::Of<T>();
}

}  // namespace engine

// Declares the run-time names of `T` and its base (`void` for none); use at global scope.
#define ENGINE_DECLARE_TYPE(T, FULL_NAME, BASE)      \
  template <>                                        \
  struct engine::TypeDeclaration<T> {                \
    static constexpr bool declared = true;           \
    static constexpr const char* name = FULL_NAME;   \
    using Base = BASE;                               \
  }

// The primitive types under the names stored texts and type look-ups use for them.
ENGINE_DECLARE_TYPE(void, "System.Void", void);
ENGINE_DECLARE_TYPE(bool, "System.Boolean", void);
ENGINE_DECLARE_TYPE(std::int8_t, "System.SByte", void);
ENGINE_DECLARE_TYPE(std::uint8_t, "System.Byte", void);
ENGINE_DECLARE_TYPE(std::int16_t, "System.Int16", void);
ENGINE_DECLARE_TYPE(std::uint16_t, "System.UInt16", void);
ENGINE_DECLARE_TYPE(std::int32_t, "System.Int32", void);
ENGINE_DECLARE_TYPE(std::uint32_t, "System.UInt32", void);
ENGINE_DECLARE_TYPE(std::int64_t, "System.Int64", void);
ENGINE_DECLARE_TYPE(std::uint64_t, "System.UInt64", void);
ENGINE_DECLARE_TYPE(float, "System.Single", void);
ENGINE_DECLARE_TYPE(double, "System.Double", void);
ENGINE_DECLARE_TYPE(std::string, "System.String", void);
