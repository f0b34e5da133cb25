#pragma once
// The type registry: the run-time type information C++ lacks, built by registration. It
// holds code modules in load (registration) order, each with its types in order; per type
// its names (those of its `engine::Type`), kind, exported and abstract flags, base class and
// interfaces, factory, and in declaration order its fields, properties and methods with
// their attributes, type-erased accessors and invokers. Reflection tools, the sequence JSON
// form and the game module loader read it.
//
// Each module is registered by one explicit function (`RegisterModule`), never by
// self-registering statics: the linker drops those from static libraries and their order is
// unknown. The core module "System" (primitive types, "System.Object" as `Box`,
// "System.Attribute") and the engine module "Engine" (engine objects, math types) are
// registered on first use. Records live until the process ends. Main thread only.
//
//   engine::TypeRegistry::RegisterModule("Game", [](engine::ModuleBuilder& m) {
//     m.Class<Hero>("Game.Hero").Base<Unit>();   // Hero::Reflect(builder) is called if declared
//   });

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/box.h"
#include "engine/type.h"

namespace engine {

class TypeInfo;
class ModuleInfo;
class ModuleBuilder;
template <class T>
class ClassBuilder;

// Base of every attribute class: metadata objects attached to types and members.
class Attribute {
 public:
  virtual ~Attribute() = default;
};

// The engine's base of attributes that decorate inspector fields.
class PropertyAttribute : public Attribute {};

// A module's registration function raised; listing or searching that module raises this.
class TypeLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A name matches several properties or methods.
class AmbiguousMatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Access : std::uint8_t { Public, Protected, Internal, Private };

// Member filters of the queries, as a set of bits.
enum class BindingFlags : std::uint8_t { Instance = 1, Static = 2, Public = 4, NonPublic = 8 };
constexpr BindingFlags operator|(BindingFlags a, BindingFlags b) {
  return static_cast<BindingFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool HasFlag(BindingFlags set, BindingFlags flag) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0;
}

// Where an attribute class may be attached, as a set of bits.
enum class AttributeTargets : std::uint8_t {
  Class = 1,
  Struct = 2,
  Enum = 4,
  Interface = 8,
  Field = 16,
  Property = 32,
  Method = 64,
  Type = 1 | 2 | 4 | 8,
  All = 127,
};
constexpr AttributeTargets operator|(AttributeTargets a, AttributeTargets b) {
  return static_cast<AttributeTargets>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool HasFlag(AttributeTargets set, AttributeTargets flag) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0;
}

using AttributeList = std::vector<std::shared_ptr<const Attribute>>;
using TypeResolver = const TypeInfo* (*)();

class MemberInfo {
 public:
  enum class Kind : std::uint8_t { Field, Property, Method };

  MemberInfo(const MemberInfo&) = delete;
  MemberInfo& operator=(const MemberInfo&) = delete;
  virtual ~MemberInfo() = default;

  Kind MemberKind() const { return _kind; }
  const std::string& Name() const { return _name; }
  const TypeInfo& DeclaringType() const { return *_declaringType; }
  // In the order they were attached.
  const AttributeList& Attributes() const { return _attributes; }

 protected:
  MemberInfo(Kind kind, std::string name, const TypeInfo& declaringType)
      : _kind(kind), _name(std::move(name)), _declaringType(&declaringType) {}

 private:
  friend class TypeInfo;
  template <class T>
  friend class ClassBuilder;
  template <class T>
  friend class MemberBuilder;
  Kind _kind;
  std::string _name;
  const TypeInfo* _declaringType;
  AttributeList _attributes;
};

class FieldInfo final : public MemberInfo {
 public:
  using Getter = std::function<Box(const void* self)>;
  using Setter = std::function<void(void* self, const Box& value)>;

  FieldInfo(std::string name, const TypeInfo& declaringType, TypeResolver type, bool isStatic, Getter get,
            Setter set);

  // The declared type; nullptr when the registry does not know it.
  const TypeInfo* FieldType() const { return _type(); }
  Access GetAccess() const { return _access; }
  bool IsPublic() const { return _access == Access::Public; }
  bool IsStatic() const { return _static; }
  bool IsReadOnly() const { return !_set; }
  // Carries the engine's serialize-field marker (persisted although not public).
  bool IsPersisted() const { return _persisted; }
  // Marked not serialized: never part of a persisted form, public or not.
  bool IsExcluded() const { return _excluded; }
  // Holds its objects without owning them (a weak_ptr, or a list of them).
  bool IsNonOwning() const { return _nonOwning; }

  // The value on `instance` (ignored for a static field). Raises std::invalid_argument
  // when `instance` is not of the declaring type.
  Box GetValue(const Box& instance) const;
  // Raises std::invalid_argument for a wrong instance, a value of the wrong type or a
  // read-only field.
  void SetValue(const Box& instance, const Box& value) const;

 private:
  template <class T>
  friend class ClassBuilder;
  template <class T>
  friend class MemberBuilder;
  TypeResolver _type;
  bool _static;
  Access _access = Access::Public;
  bool _persisted = false;
  bool _excluded = false;
  bool _nonOwning = false;
  Getter _get;
  Setter _set;
};

class MethodInfo final : public MemberInfo {
 public:
  using Invoker = std::function<Box(void* self, std::span<const Box> args)>;

  MethodInfo(std::string name, const TypeInfo& declaringType, std::vector<TypeResolver> parameters,
             TypeResolver result, bool isStatic, Invoker invoke);

  // Declared parameter types in order; nullptr for one the registry does not know.
  std::vector<const TypeInfo*> ParameterTypes() const;
  std::size_t ParameterCount() const { return _parameters.size(); }
  // "System.Void" for a method without a result.
  const TypeInfo* ReturnType() const { return _result(); }
  Access GetAccess() const { return _access; }
  bool IsPublic() const { return _access == Access::Public; }
  bool IsStatic() const { return _static; }

  // Calls the method on `instance` (ignored when static). Raises std::invalid_argument for
  // a wrong instance, a wrong argument count or an argument of the wrong type; the
  // method's own exceptions pass through. A method without a result gives the null box.
  Box Invoke(const Box& instance, std::span<const Box> args) const;

 private:
  template <class T>
  friend class ClassBuilder;
  template <class T>
  friend class MemberBuilder;
  std::vector<TypeResolver> _parameters;
  TypeResolver _result;
  bool _static;
  Access _access = Access::Public;
  Invoker _invoke;
};

class PropertyInfo final : public MemberInfo {
 public:
  PropertyInfo(std::string name, const TypeInfo& declaringType, TypeResolver type, bool indexed);

  const TypeInfo* PropertyType() const { return _type(); }
  // The accessors, whatever their access; nullptr when absent.
  const MethodInfo* GetMethod() const { return _getter.get(); }
  const MethodInfo* SetMethod() const { return _setter.get(); }
  bool CanRead() const { return _getter != nullptr; }
  bool CanWrite() const { return _setter != nullptr; }
  // Public when one of its accessors is.
  bool IsPublic() const;
  // Static when its accessors are.
  bool IsStatic() const;
  // Takes one 32-bit integer index.
  bool IsIndexed() const { return _indexed; }
  bool IsPersisted() const { return _persisted; }
  bool IsExcluded() const { return _excluded; }

  // Reads through the getter: with the index when `index` is not -1, without one when it
  // is. Raises std::invalid_argument when there is no getter, or the index form does not
  // fit the property.
  Box GetValue(const Box& instance, int index = -1) const;
  void SetValue(const Box& instance, const Box& value, int index = -1) const;

 private:
  template <class T>
  friend class ClassBuilder;
  template <class T>
  friend class MemberBuilder;
  TypeResolver _type;
  bool _indexed;
  bool _persisted = false;
  bool _excluded = false;
  std::unique_ptr<MethodInfo> _getter;
  std::unique_ptr<MethodInfo> _setter;
};

// A member together with the type through which it was obtained.
template <class Info>
struct Reflected {
  const Info* info = nullptr;
  const TypeInfo* reflectedType = nullptr;

  explicit operator bool() const { return info != nullptr; }
  const Info* operator->() const { return info; }
  const Info& operator*() const { return *info; }
  template <class Other>
    requires(std::is_base_of_v<Other, Info> && !std::is_same_v<Other, Info>)
  operator Reflected<Other>() const {
    return {info, reflectedType};
  }
  friend bool operator==(const Reflected&, const Reflected&) = default;
};
using MemberRef = Reflected<MemberInfo>;
using FieldRef = Reflected<FieldInfo>;
using PropertyRef = Reflected<PropertyInfo>;
using MethodRef = Reflected<MethodInfo>;

struct EnumMember {
  std::string name;
  std::int64_t value;
};

enum class TypeKind : std::uint8_t {
  Primitive,  // numbers, bool, text, void
  Object,     // "System.Object": any value (`Box`)
  Class,      // reference class, held by shared_ptr
  Interface,
  Struct,     // value class, held by value
  Enum,
  List,       // std::vector of an element type; not part of a module
};

class TypeInfo {
 public:
  TypeInfo(const Type& type, TypeKind kind, const ModuleInfo* module);
  TypeInfo(const TypeInfo&) = delete;
  TypeInfo& operator=(const TypeInfo&) = delete;

  const Type& EngineType() const { return *_type; }
  // "Ns.Class", nested "Ns.Outer+Inner".
  const std::string& FullName() const { return _type->FullName(); }
  // Without namespace or enclosing class.
  std::string_view Name() const { return _type->Name(); }
  // The module that registered it; nullptr for list types.
  const ModuleInfo* Module() const { return _module; }

  TypeKind Kind() const { return _kind; }
  bool IsExported() const { return _exported; }
  // Abstract classes and interfaces.
  bool IsAbstract() const { return _abstract || _kind == TypeKind::Interface; }
  bool IsInterface() const { return _kind == TypeKind::Interface; }
  bool IsEnum() const { return _kind == TypeKind::Enum; }
  bool IsValueType() const;
  const TypeInfo* BaseType() const { return _base; }
  // The interfaces it declares itself (not those of its bases).
  const std::vector<const TypeInfo*>& Interfaces() const { return _interfaces; }
  // The enclosing class of a nested type ("Ns.Outer" of "Ns.Outer+Inner"), else nullptr.
  const TypeInfo* DeclaringType() const;

  // Derives from `other` along its base classes (not itself, not through interfaces).
  bool IsSubclassOf(const TypeInfo& other) const;
  // A value of `other` can be stored as this type: the same type, a class derived from
  // it, or a type that implements it (interface).
  bool IsAssignableFrom(const TypeInfo& other) const;

  bool CanCreateInstance() const { return static_cast<bool>(_factory); }
  // A new instance made by its factory (its parameterless constructor). Raises
  // std::invalid_argument for an abstract class, an interface or a class without one.
  Box CreateInstance() const;

  // Members it declares itself, in declaration order.
  const std::vector<std::unique_ptr<FieldInfo>>& DeclaredFields() const { return _fields; }
  const std::vector<std::unique_ptr<PropertyInfo>>& DeclaredProperties() const { return _properties; }
  const std::vector<std::unique_ptr<MethodInfo>>& DeclaredMethods() const { return _methods; }
  // Hashed look-ups among the members it declares itself.
  const FieldInfo* FindDeclaredField(std::string_view name) const;
  std::span<const PropertyInfo* const> FindDeclaredProperties(std::string_view name) const;
  std::span<const MethodInfo* const> FindDeclaredMethods(std::string_view name) const;

  // Queries over the members it declares and those it inherits, most derived first. A
  // member of a base class is inherited when it is an instance member and not private; a
  // base member is hidden by one of the same name (methods: name and parameter types)
  // declared further down. GetProperty and GetMethod raise AmbiguousMatchError when
  // several remain.
  FieldRef GetField(std::string_view name, BindingFlags flags) const;
  PropertyRef GetProperty(std::string_view name, BindingFlags flags) const;
  MethodRef GetMethod(std::string_view name, BindingFlags flags) const;
  std::vector<FieldRef> GetFields(BindingFlags flags) const;
  std::vector<PropertyRef> GetProperties(BindingFlags flags) const;
  std::vector<MethodRef> GetMethods(BindingFlags flags) const;

  const AttributeList& Attributes() const { return _attributes; }
  // For attribute classes: whether an attribute of this class on a base class counts for
  // its subclasses (true unless registered otherwise).
  bool AttributeInherited() const { return _attributeInherited; }
  // For attribute classes: where they may be attached (anywhere unless registered otherwise).
  AttributeTargets ValidOn() const { return _validOn; }

  // Enumerations: members in declaration order, the flag-set mark, integer conversions.
  const std::vector<EnumMember>& EnumMembers() const { return _enumMembers; }
  const EnumMember* FindEnumMember(std::string_view name) const;
  bool IsFlags() const { return _flags; }
  // Raise std::invalid_argument for a box that is not of this enumeration.
  std::int64_t EnumToInteger(const Box& value) const;
  Box EnumFromInteger(std::int64_t value) const;

  // Lists: the element type, and element access. Raise std::invalid_argument for a box
  // that is not of this list type or an element of the wrong type.
  const TypeInfo* ElementType() const;
  std::size_t ListCount(const Box& list) const;
  Box ListAt(const Box& list, std::size_t index) const;
  Box MakeList(std::span<const Box> elements) const;

  // Internal to the registry and Box: value equality (where the type has one), and the
  // address of a value of this type held in `value`.
  bool ValueEquals(const std::any& a, const std::any& b) const { return _equals != nullptr && _equals(a, b); }
  void* ValueAddress(const std::any& value) const { return _valueAddress ? _valueAddress(value) : nullptr; }
  // `object` (an address of this type) viewed as `target`; nullptr when not a base of it.
  void* Upcast(void* object, const TypeInfo& target) const;

 private:
  friend class ModuleBuilder;
  friend class TypeRegistry;
  template <class T>
  friend class ClassBuilder;
  template <class E>
  friend class EnumBuilder;
  template <class T>
  friend struct ListTypeOf;

  struct Parent {
    const TypeInfo* type;
    void* (*cast)(void*);
  };
  struct ListOps {
    TypeResolver element;
    std::size_t (*count)(const std::any&);
    Box (*at)(const std::any&, std::size_t);
    Box (*make)(std::span<const Box>);
  };
  template <class Info>
  using NameIndex = std::unordered_map<std::string_view, std::vector<const Info*>>;

  void AddField(std::unique_ptr<FieldInfo> field);
  void AddProperty(std::unique_ptr<PropertyInfo> property);
  void AddMethod(std::unique_ptr<MethodInfo> method);
  void AddParent(const TypeInfo& parent, void* (*cast)(void*));
  const std::any& CheckedContent(const Box& value) const;

  const Type* _type;
  TypeKind _kind;
  const ModuleInfo* _module;
  bool _exported = true;
  bool _abstract = false;
  bool _attributeInherited = true;
  AttributeTargets _validOn = AttributeTargets::All;
  bool _flags = false;
  const TypeInfo* _base = nullptr;
  std::vector<const TypeInfo*> _interfaces;
  std::vector<Parent> _parents;  // base first, then interfaces
  std::function<Box()> _factory;
  void* (*_valueAddress)(const std::any&) = nullptr;
  bool (*_equals)(const std::any&, const std::any&) = nullptr;
  std::vector<std::unique_ptr<FieldInfo>> _fields;
  std::vector<std::unique_ptr<PropertyInfo>> _properties;
  std::vector<std::unique_ptr<MethodInfo>> _methods;
  std::unordered_map<std::string_view, const FieldInfo*> _fieldIndex;
  NameIndex<PropertyInfo> _propertyIndex;
  NameIndex<MethodInfo> _methodIndex;
  AttributeList _attributes;
  std::vector<EnumMember> _enumMembers;
  std::int64_t (*_enumToInteger)(const std::any&) = nullptr;
  Box (*_enumFromInteger)(std::int64_t) = nullptr;
  std::optional<ListOps> _list;
};

class ModuleInfo {
 public:
  explicit ModuleInfo(std::string name) : _name(std::move(name)) {}
  ModuleInfo(const ModuleInfo&) = delete;
  ModuleInfo& operator=(const ModuleInfo&) = delete;

  const std::string& Name() const { return _name; }
  // All its types in registration order. Raises TypeLoadError when its registration
  // function raised.
  std::vector<const TypeInfo*> Types() const;
  // Its exported types in registration order; raises like Types.
  std::vector<const TypeInfo*> ExportedTypes() const;
  // Its type of exactly that full name, or nullptr; raises like Types.
  const TypeInfo* FindType(std::string_view fullName) const;
  // The message of the error its registration function raised, if it did.
  const std::optional<std::string>& LoadError() const { return _loadError; }
  // How often it was listed or searched (diagnostics).
  std::size_t SearchCount() const { return _searches; }

 private:
  friend class ModuleBuilder;
  friend class TypeRegistry;
  void CheckLoaded() const;

  std::string _name;
  std::vector<std::unique_ptr<TypeInfo>> _types;
  std::unordered_map<std::string_view, const TypeInfo*> _byName;
  std::optional<std::string> _loadError;
  mutable std::size_t _searches = 0;
};

class TypeRegistry {
 public:
  // Registers the module `name` by calling `registerTypes` once, and appends it to the load
  // order. When `registerTypes` raises, the module stays listed with its error (searching
  // or listing it raises TypeLoadError) and the error is raised again to the caller.
  // Raises std::invalid_argument for a name registered before.
  static const ModuleInfo& RegisterModule(std::string name, const std::function<void(ModuleBuilder&)>& registerTypes);
  // The modules in load order: "System", "Engine", then the registered ones.
  static std::vector<const ModuleInfo*> Modules();
  static const ModuleInfo* FindModule(std::string_view name);
  static const ModuleInfo& CoreModule();

  // The record of a C++ type, or nullptr.
  static const TypeInfo* Find(const std::type_info& type);
  template <class T>
  static const TypeInfo* Find() {
    if constexpr (detail::IsVector<T>::value) detail::EnsureListType<T>();
    return Find(typeid(T));
  }
  // The record of a C++ type; raises std::invalid_argument when it is not registered.
  template <class T>
  static const TypeInfo& Of();
  // The first type of exactly that full name in load order, or nullptr; modules whose
  // registration raised are passed over.
  static const TypeInfo* FindByFullName(std::string_view fullName);

 private:
  friend class ModuleBuilder;
  template <class T>
  friend struct ListTypeOf;
  static void AddType(const TypeInfo& type);
  static const TypeInfo& AddListType(std::unique_ptr<TypeInfo> type);
};

namespace detail {
// The engine module's registration (engine_types.cpp).
void RegisterEngineTypes(ModuleBuilder& m);
[[noreturn]] void ThrowNotRegistered(const std::type_info& type);
[[noreturn]] void ThrowArgumentCount(const MethodInfo& method, std::size_t given);

template <class M>
const TypeInfo* DeclaredTypeOf();
}  // namespace detail

// The list type record of std::vector<U>, made on first use.
template <class L>
struct ListTypeOf {
  static const TypeInfo& Get() {
    static const TypeInfo& type = Make();
    return type;
  }

 private:
  using U = typename L::value_type;
  static const TypeInfo& Make() {
    auto info = std::make_unique<TypeInfo>(TypeOf<L>(), TypeKind::List, nullptr);
    info->_valueAddress = [](const std::any& a) -> void* { return const_cast<L*>(std::any_cast<L>(&a)); };
    info->_factory = [] { return Box::From(L{}); };
    info->_list = TypeInfo::ListOps{
        &detail::DeclaredTypeOf<U>,
        [](const std::any& a) { return std::any_cast<const L&>(a).size(); },
        [](const std::any& a, std::size_t i) { return Box::From(std::any_cast<const L&>(a).at(i)); },
        [](std::span<const Box> elements) {
          L list;
          list.reserve(elements.size());
          for (const Box& e : elements) list.push_back(e.As<U>());
          return Box::From(std::move(list));
        }};
    return TypeRegistry::AddListType(std::move(info));
  }
};

namespace detail {
template <class L>
void EnsureListType() {
  (void)ListTypeOf<L>::Get();
}

// The declared type of a member of C++ type M: shared_ptr, weak_ptr and optional give
// their element's type, std::vector its list type, `Box` "System.Object".
template <class M>
const TypeInfo* DeclaredTypeOf() {
  using V = std::remove_cvref_t<M>;
  if constexpr (IsSharedPtr<V>::value || IsWeakPtr<V>::value) {
    return DeclaredTypeOf<typename V::element_type>();
  } else if constexpr (IsOptional<V>::value) {
    return DeclaredTypeOf<typename V::value_type>();
  } else if constexpr (IsVector<V>::value) {
    return &ListTypeOf<V>::Get();
  } else {
    return TypeRegistry::Find(typeid(V));
  }
}

template <class F>
struct Callable;
template <class R, class C, class... A>
struct Callable<R (C::*)(A...)> {
  using Result = R;
  using Class = C;
  using Args = std::tuple<A...>;
  static constexpr bool isStatic = false;
};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) noexcept> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const noexcept> : Callable<R (C::*)(A...)> {};
template <class R, class... A>
struct Callable<R (*)(A...)> {
  using Result = R;
  using Class = void;
  using Args = std::tuple<A...>;
  static constexpr bool isStatic = true;
};
template <class R, class... A>
struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};

template <class Tuple>
std::vector<TypeResolver> ParameterResolvers() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<TypeResolver>{&DeclaredTypeOf<std::tuple_element_t<I, Tuple>>...};
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// An invoker for `fn` (a member function of a base of T, or a free function).
template <class T, class F>
MethodInfo::Invoker MakeInvoker(F fn) {
  using C = Callable<F>;
  using Args = typename C::Args;
  return [fn](void* self, std::span<const Box> args) -> Box {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> Box {
      auto call = [&]() -> decltype(auto) {
        if constexpr (C::isStatic) {
          (void)self;
          return fn(args[I].template As<std::remove_cvref_t<std::tuple_element_t<I, Args>>>()...);
        } else {
          return (static_cast<T*>(self)->*fn)(
              args[I].template As<std::remove_cvref_t<std::tuple_element_t<I, Args>>>()...);
        }
      };
      if constexpr (std::is_void_v<typename C::Result>) {
        call();
        return Box();
      } else {
        return Box::From(std::remove_cvref_t<typename C::Result>(call()));
      }
    }(std::make_index_sequence<std::tuple_size_v<Args>>{});
  };
}

// The value type of a property and whether it is indexed, from its getter (or, without
// one, its setter): an indexed getter takes one argument, an indexed setter two.
template <class G, class S, bool HasGetter = !std::is_null_pointer_v<G>>
struct PropertyShape {
  static constexpr bool indexed = std::tuple_size_v<typename Callable<G>::Args> == 1;
  using type = std::remove_cvref_t<typename Callable<G>::Result>;
};
template <class G, class S>
struct PropertyShape<G, S, false> {
  using Args = typename Callable<S>::Args;
  static constexpr bool indexed = std::tuple_size_v<Args> == 2;
  using type = std::remove_cvref_t<std::tuple_element_t<indexed ? 1 : 0, Args>>;
};

// Raises std::invalid_argument when the attribute class `attribute` may not be attached
// to `target`.
void CheckAttributeTarget(const std::type_info& attribute, AttributeTargets target);

// Attaches a new attribute of class A, made from `args`, to a place of kind `target`.
template <class A, class... Args>
void Attach(AttributeList& attributes, AttributeTargets target, Args&&... args) {
  static_assert(std::is_base_of_v<Attribute, A>);
  CheckAttributeTarget(typeid(A), target);
  attributes.push_back(std::make_shared<const A>(std::forward<Args>(args)...));
}

template <class T, class F>
std::unique_ptr<MethodInfo> MakeMethod(std::string name, const TypeInfo& declaringType, F fn) {
  using C = Callable<F>;
  return std::make_unique<MethodInfo>(std::move(name), declaringType, ParameterResolvers<typename C::Args>(),
                                      &DeclaredTypeOf<typename C::Result>, C::isStatic, MakeInvoker<T>(fn));
}
}  // namespace detail

// Modifiers of the member just added by a ClassBuilder.
template <class T>
class MemberBuilder {
 public:
  explicit MemberBuilder(MemberInfo& member) : _member(&member) {}

  // Access of a field or method, or of both accessors of a property.
  MemberBuilder& Access(engine::Access access);
  MemberBuilder& Private() { return Access(engine::Access::Private); }
  MemberBuilder& Protected() { return Access(engine::Access::Protected); }
  // Properties: the access of one accessor.
  MemberBuilder& GetterAccess(engine::Access access);
  MemberBuilder& SetterAccess(engine::Access access);
  // Fields and properties: the serialize-field marker, and the not-serialized marker.
  MemberBuilder& Persisted();
  MemberBuilder& Excluded();
  template <class A, class... Args>
  MemberBuilder& Attr(Args&&... args) {
    detail::Attach<A>(_member->_attributes, Target(), std::forward<Args>(args)...);
    return *this;
  }

 private:
  AttributeTargets Target() const {
    switch (_member->MemberKind()) {
      case MemberInfo::Kind::Field: return AttributeTargets::Field;
      case MemberInfo::Kind::Property: return AttributeTargets::Property;
      case MemberInfo::Kind::Method: return AttributeTargets::Method;
    }
    return AttributeTargets::All;
  }

  MemberInfo* _member;
};

// Registers the members of class T; made by ModuleBuilder.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(TypeInfo& type) : _type(&type) {}

  // The base class B (registered before T).
  template <class B>
  ClassBuilder& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>);
    if (_type->_base != nullptr) throw std::invalid_argument("'" + _type->FullName() + "' has a base class already");
    const TypeInfo& base = RequireRegistered<B>();
    _type->_base = &base;
    _type->AddParent(base, [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
    return *this;
  }
  // An interface I that T implements (registered before T).
  template <class I>
  ClassBuilder& Implements() {
    static_assert(std::is_base_of_v<I, T> && !std::is_same_v<I, T>);
    const TypeInfo& face = RequireRegistered<I>();
    _type->_interfaces.push_back(&face);
    _type->AddParent(face, [](void* p) -> void* { return static_cast<I*>(static_cast<T*>(p)); });
    return *this;
  }
  // Abstract although C++ can construct it; drops the factory.
  ClassBuilder& Abstract() {
    _type->_abstract = true;
    _type->_factory = nullptr;
    return *this;
  }
  // Not listed among the module's exported types.
  ClassBuilder& NotExported() {
    _type->_exported = false;
    return *this;
  }
  // For attribute classes: attributes of this class on a base class do not count for
  // its subclasses.
  // For attribute classes: the only places they may be attached.
  ClassBuilder& ValidOn(AttributeTargets targets) {
    _type->_validOn = targets;
    return *this;
  }
  ClassBuilder& NotInherited() {
    _type->_attributeInherited = false;
    return *this;
  }
  // No factory: instances are made only by the engine (components, for example).
  ClassBuilder& NoFactory() {
    _type->_factory = nullptr;
    return *this;
  }
  // Replaces the factory (e.g. for a constructor that is not public).
  ClassBuilder& Factory(std::function<std::shared_ptr<T>()> make) {
    _type->_factory = [make = std::move(make)] { return Box::From(make()); };
    return *this;
  }
  template <class A, class... Args>
  ClassBuilder& Attr(Args&&... args) {
    detail::Attach<A>(_type->_attributes, Target(), std::forward<Args>(args)...);
    return *this;
  }

  // An instance field (`&C::member`, C being T or a base of it).
  template <class M, class C>
  MemberBuilder<T> Field(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<C, T>);
    FieldInfo::Setter set;
    if constexpr (!std::is_const_v<M>)
      set = [member](void* self, const Box& v) { static_cast<T*>(self)->*member = v.As<std::remove_cv_t<M>>(); };
    auto field = std::make_unique<FieldInfo>(
        std::move(name), *_type, &detail::DeclaredTypeOf<M>, false,
        [member](const void* self) { return Box::From(static_cast<const T*>(self)->*member); }, std::move(set));
    using V = std::remove_cv_t<M>;
    if constexpr (detail::IsVector<V>::value)
      field->_nonOwning = detail::IsWeakPtr<typename V::value_type>::value;
    else
      field->_nonOwning = detail::IsWeakPtr<V>::value;
    return Add(std::move(field));
  }
  // A static field (`&T::constant`); a const one is read-only.
  template <class M>
  MemberBuilder<T> StaticField(std::string name, M* variable) {
    FieldInfo::Setter set;
    if constexpr (!std::is_const_v<M>)
      set = [variable](void*, const Box& v) { *variable = v.As<std::remove_cv_t<M>>(); };
    auto field = std::make_unique<FieldInfo>(
        std::move(name), *_type, &detail::DeclaredTypeOf<M>, true,
        [variable](const void*) { return Box::From(*variable); }, std::move(set));
    return Add(std::move(field));
  }
  // A property with a getter (or nullptr) and optionally a setter: member functions of T
  // (or a base) for an instance property, free functions for a static one. An indexed
  // property's accessors take a leading std::int32_t index.
  template <class G, class S = std::nullptr_t>
  MemberBuilder<T> Property(std::string name, G getter, S setter = nullptr) {
    constexpr bool hasGetter = !std::is_null_pointer_v<G>;
    constexpr bool hasSetter = !std::is_null_pointer_v<S>;
    static_assert(hasGetter || hasSetter);
    using Value = typename detail::PropertyShape<G, S>::type;
    constexpr bool indexed = detail::PropertyShape<G, S>::indexed;
    auto property = std::make_unique<PropertyInfo>(name, *_type, &detail::DeclaredTypeOf<Value>, indexed);
    if constexpr (hasGetter) property->_getter = detail::MakeMethod<T>("get_" + name, *_type, getter);
    if constexpr (hasSetter) property->_setter = detail::MakeMethod<T>("set_" + name, *_type, setter);
    return Add(std::move(property));
  }
  // A method: a member function of T (or a base), or a free function for a static one.
  template <class F>
  MemberBuilder<T> Method(std::string name, F fn) {
    return Add(detail::MakeMethod<T>(std::move(name), *_type, fn));
  }

  const TypeInfo& Type() const { return *_type; }

 private:
  AttributeTargets Target() const {
    switch (_type->Kind()) {
      case TypeKind::Struct: return AttributeTargets::Struct;
      case TypeKind::Interface: return AttributeTargets::Interface;
      default: return AttributeTargets::Class;
    }
  }
  template <class B>
  const TypeInfo& RequireRegistered() {
    const TypeInfo* info = TypeRegistry::Find(typeid(B));
    if (info == nullptr)
      throw std::invalid_argument("'" + TypeOf<B>().FullName() + "', a base of '" + _type->FullName() +
                                  "', is not registered; register its module first");
    return *info;
  }
  template <class Info>
  MemberBuilder<T> Add(std::unique_ptr<Info> member) {
    Info& ref = *member;
    if constexpr (std::is_same_v<Info, FieldInfo>) _type->AddField(std::move(member));
    if constexpr (std::is_same_v<Info, PropertyInfo>) _type->AddProperty(std::move(member));
    if constexpr (std::is_same_v<Info, MethodInfo>) _type->AddMethod(std::move(member));
    return MemberBuilder<T>(ref);
  }

  TypeInfo* _type;
};

template <class E>
class EnumBuilder {
 public:
  explicit EnumBuilder(TypeInfo& type) : _type(&type) {}
  EnumBuilder& Member(std::string name, E value) {
    _type->_enumMembers.push_back({std::move(name), static_cast<std::int64_t>(value)});
    return *this;
  }
  // Members combine as bits (a flag set).
  EnumBuilder& Flags() {
    _type->_flags = true;
    return *this;
  }
  template <class A, class... Args>
  EnumBuilder& Attr(Args&&... args) {
    detail::Attach<A>(_type->_attributes, AttributeTargets::Enum, std::forward<Args>(args)...);
    return *this;
  }

 private:
  TypeInfo* _type;
};

// Handed to a module's registration function; registers types in order. Each refuses a
// full name that differs from the one the C++ type declares (ENGINE_DECLARE_TYPE), a type
// registered before, and a base or interface not registered yet.
class ModuleBuilder {
 public:
  explicit ModuleBuilder(ModuleInfo& module) : _module(&module) {}

  // A reference class; concrete ones with a public parameterless constructor get a factory
  // that makes a shared_ptr. Calls `T::Reflect(builder)` when T declares one.
  template <class T>
  ClassBuilder<T> Class(std::string_view fullName) {
    TypeInfo& type = Add(TypeOf<T>(), fullName, TypeKind::Class);
    type._abstract = std::is_abstract_v<T>;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
      type._factory = [] { return Box::From(std::make_shared<T>()); };
    return Reflect<T>(type);
  }
  template <class T>
  ClassBuilder<T> Interface(std::string_view fullName) {
    return Reflect<T>(Add(TypeOf<T>(), fullName, TypeKind::Interface));
  }
  // A value class, boxed by copy.
  template <class T>
  ClassBuilder<T> Struct(std::string_view fullName) {
    TypeInfo& type = Add(TypeOf<T>(), fullName, TypeKind::Struct);
    type._valueAddress = [](const std::any& a) -> void* { return const_cast<T*>(std::any_cast<T>(&a)); };
    if constexpr (std::equality_comparable<T>) type._equals = &Equals<T>;
    if constexpr (std::is_default_constructible_v<T>) type._factory = [] { return Box::From(T{}); };
    return Reflect<T>(type);
  }
  template <class E>
  EnumBuilder<E> Enum(std::string_view fullName) {
    static_assert(std::is_enum_v<E>);
    TypeInfo& type = Add(TypeOf<E>(), fullName, TypeKind::Enum);
    type._valueAddress = [](const std::any& a) -> void* { return const_cast<E*>(std::any_cast<E>(&a)); };
    type._equals = &Equals<E>;
    type._factory = [] { return Box::From(E{}); };
    type._enumToInteger = [](const std::any& a) { return static_cast<std::int64_t>(std::any_cast<E>(a)); };
    type._enumFromInteger = [](std::int64_t v) { return Box::From(static_cast<E>(v)); };
    return EnumBuilder<E>(type);
  }
  // A primitive value type (the core module's).
  template <class T>
  void Primitive(TypeKind kind = TypeKind::Primitive) {
    TypeInfo& type = Add(TypeOf<T>(), TypeOf<T>().FullName(), kind);
    if constexpr (!std::is_void_v<T>) {
      type._valueAddress = [](const std::any& a) -> void* { return const_cast<T*>(std::any_cast<T>(&a)); };
      type._equals = &Equals<T>;
      type._factory = [] { return Box::From(T{}); };
    }
  }

  const ModuleInfo& Module() const { return *_module; }

 private:
  template <class T>
  ClassBuilder<T> Reflect(TypeInfo& type) {
    ClassBuilder<T> builder(type);
    if constexpr (requires { T::Reflect(builder); }) T::Reflect(builder);
    return builder;
  }
  TypeInfo& Add(const Type& type, std::string_view fullName, TypeKind kind);
  template <class T>
  static bool Equals(const std::any& a, const std::any& b) {
    return std::any_cast<const T&>(a) == std::any_cast<const T&>(b);
  }

  ModuleInfo* _module;
};

}  // namespace engine

struct OstrelTypeRegistrar;

namespace engine {

// The builder behind the opaque registrar a code module's registration function receives
// (platform/modules/module_abi.h).
inline ModuleBuilder& ModuleBuilderFrom(OstrelTypeRegistrar* registrar) {
  return *reinterpret_cast<ModuleBuilder*>(registrar);
}

template <class T>
const TypeInfo& TypeRegistry::Of() {
  const TypeInfo* info = Find<T>();
  if (info == nullptr) detail::ThrowNotRegistered(typeid(T));
  return *info;
}

template <class T>
MemberBuilder<T>& MemberBuilder<T>::Access(engine::Access access) {
  if (auto* field = dynamic_cast<FieldInfo*>(_member)) field->_access = access;
  if (auto* method = dynamic_cast<MethodInfo*>(_member)) method->_access = access;
  if (dynamic_cast<PropertyInfo*>(_member)) GetterAccess(access).SetterAccess(access);
  return *this;
}

template <class T>
MemberBuilder<T>& MemberBuilder<T>::GetterAccess(engine::Access access) {
  auto& property = dynamic_cast<PropertyInfo&>(*_member);
  if (property._getter) property._getter->_access = access;
  return *this;
}

template <class T>
MemberBuilder<T>& MemberBuilder<T>::SetterAccess(engine::Access access) {
  auto& property = dynamic_cast<PropertyInfo&>(*_member);
  if (property._setter) property._setter->_access = access;
  return *this;
}

template <class T>
MemberBuilder<T>& MemberBuilder<T>::Persisted() {
  if (auto* field = dynamic_cast<FieldInfo*>(_member)) field->_persisted = true;
  if (auto* property = dynamic_cast<PropertyInfo*>(_member)) property->_persisted = true;
  return *this;
}

template <class T>
MemberBuilder<T>& MemberBuilder<T>::Excluded() {
  if (auto* field = dynamic_cast<FieldInfo*>(_member)) field->_excluded = true;
  if (auto* property = dynamic_cast<PropertyInfo*>(_member)) property->_excluded = true;
  return *this;
}

}  // namespace engine

ENGINE_DECLARE_TYPE(engine::Attribute, "System.Attribute", void);
ENGINE_DECLARE_TYPE(engine::PropertyAttribute, "Engine.PropertyAttribute", engine::Attribute);
