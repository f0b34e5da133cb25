#pragma once
// Run-time type utilities over the type registry (engine/type_registry.h): find a type by
// name across the loaded modules (cached), list exported types and the concrete
// implementations of a type (cached), query and access fields, properties and methods with
// one "everything" filter, walk dotted member paths, and query attributes. The clip display
// text uses the attribute query; the rest serves the game module and its tools.
//
// The module list is taken from the registry at first use (after registering the framework
// module) and never refreshed: a module registered later is not searched. The caches are
// never cleared. Main thread only; nothing is locked.

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/type_registry.h"

namespace Ostrel::ActionSequencer {

class ReflectionTools {
 public:
  using TypeInfo = engine::TypeInfo;
  using Box = engine::Box;
  using TypePredicate = std::function<bool(const TypeInfo* type)>;

  // Instance and static, public and non-public members.
  static constexpr engine::BindingFlags flagsEverything = engine::BindingFlags::Instance |
                                                          engine::BindingFlags::Static |
                                                          engine::BindingFlags::Public |
                                                          engine::BindingFlags::NonPublic;

  // The type named `typeName`, first success wins:
  //  1. a name found before (hits only are cached);
  //  2. the registry's own look-up: the exact full name in the core module ("System") and
  //     the framework module ("Ostrel"), or the form "Full.Name, Module" in that module;
  //  3. the exact full name in each loaded module in load order;
  //  4. the first exported type of GetAllTypes whose simple name is exactly `typeName`.
  // A module that raises is skipped. A miss writes "Requested Type with name '{0}', could
  // not be loaded" to the engine's error log, every time, and gives nullptr.
  static const TypeInfo* GetType(std::string_view typeName);
  // The exported types of every loaded module in order (a module that raises is skipped);
  // a new array on every call.
  static std::vector<const TypeInfo*> GetAllTypes();
  // The exported concrete types assignable to `type` (itself when concrete), in module
  // order. The identical array every time: the reference stays valid for the process.
  static const std::vector<const TypeInfo*>& GetImplementationsOf(const TypeInfo& type);

  // "NULL" for nullptr, "Float" for float, "Integer" for std::int32_t, else the simple name.
  static std::string FriendlyName(const TypeInfo* type);
  // Readable with a public static getter, or writable with a public static setter.
  static bool RTIsStatic(const engine::PropertyInfo& propertyInfo);
  static bool RTIsAbstract(const TypeInfo& type) { return type.IsAbstract(); }
  static bool RTIsSubclassOf(const TypeInfo& type, const TypeInfo& other) { return type.IsSubclassOf(other); }
  static bool RTIsAssignableFrom(const TypeInfo& type, const TypeInfo& second) {
    return type.IsAssignableFrom(second);
  }

  // Members by name with flagsEverything; nullptr-like when absent. RTGetProperty and
  // RTGetMethod raise engine::AmbiguousMatchError when several match.
  static engine::FieldRef RTGetField(const TypeInfo& type, std::string_view name) {
    return type.GetField(name, flagsEverything);
  }
  static engine::PropertyRef RTGetProperty(const TypeInfo& type, std::string_view name) {
    return type.GetProperty(name, flagsEverything);
  }
  static engine::MethodRef RTGetMethod(const TypeInfo& type, std::string_view name) {
    return type.GetMethod(name, flagsEverything);
  }
  static std::vector<engine::FieldRef> RTGetFields(const TypeInfo& type) { return type.GetFields(flagsEverything); }
  static std::vector<engine::PropertyRef> RTGetProperties(const TypeInfo& type) {
    return type.GetProperties(flagsEverything);
  }
  // The public getter or setter, else nullptr.
  static const engine::MethodInfo* RTGetGetMethod(const engine::PropertyInfo& prop);
  static const engine::MethodInfo* RTGetSetMethod(const engine::PropertyInfo& prop);
  // A nested type's enclosing type (nullptr for others); a member's type of look-up.
  static const TypeInfo* RTReflectedType(const TypeInfo& type) { return type.DeclaringType(); }
  static const TypeInfo* RTReflectedType(engine::MemberRef member) { return member.reflectedType; }

  // The first attribute that is an A (or derived from A) on the type, or on its base
  // classes when `inherited` (attributes of a class registered NotInherited are not
  // taken from bases); nullptr when none. Attributes live as long as the registry.
  template <class A>
  static const A* RTGetAttribute(const TypeInfo& type, bool inherited);
  // The same on a member; with `inherited`, the member of that name (methods: and
  // parameter types) that it hides in a base class counts too.
  template <class A>
  static const A* RTGetAttribute(engine::MemberRef member, bool inherited);
  template <class A>
  static bool RTIsDefined(engine::MemberRef member, bool inherited) {
    return RTGetAttribute<A>(member, inherited) != nullptr;
  }

  // A callable of signature F bound to `method` and `instance` (ignored for a static
  // method). Raises std::invalid_argument when the parameter or result types differ.
  template <class F>
  static std::function<F> RTCreateDelegate(const engine::MethodInfo& method, const Box& instance);
  // A callable (target, value) that writes the field or property `info` of `target`.
  template <class T, class V>
  static std::function<void(T&, V)> GetFieldOrPropSetter(engine::MemberRef info);

  // Fields, then properties, with flagsEverything.
  static std::vector<engine::MemberRef> RTGetFieldsAndProps(const TypeInfo& type);
  // The field named `name`, else the property, else nothing.
  static engine::MemberRef RTGetFieldOrProp(const TypeInfo& type, std::string_view name);
  // A field's value, or a property's (with `index` when it is not -1); the null box for a
  // method or nothing. Raises std::invalid_argument for an unfit instance or index.
  static Box RTGetFieldOrPropValue(engine::MemberRef member, const Box& instance, int index = -1);
  // Writes a field or property; no effect for a method or nothing. Raises
  // std::invalid_argument for an unfit instance, value or index.
  static void RTSetFieldOrPropValue(engine::MemberRef member, const Box& instance, const Box& value, int index = -1);
  static const TypeInfo* RTGetFieldOrPropType(engine::MemberRef member);

  // The member at the end of the dotted path, following each member's declared type.
  static engine::MemberRef GetRelativeMember(const TypeInfo* type, std::string_view path);
  // The same from the root's run-time type.
  static engine::MemberRef GetRelativeMember(const Box& root, std::string_view path);
  // The object that holds the path's last member, following the run-time type of each
  // value reached; the root itself for a path of one segment.
  static Box GetRelativeMemberParent(const Box& root, std::string_view path);
  // The text of a member-access expression after its first "." ("item.a.b" gives "a.b");
  // use it through OSTREL_MEMBER_PATH.
  static std::string GetMemberPath(std::string_view expressionText);
  // The dotted paths of the public instance properties (read and write, type included) and
  // then fields (type included) of `type`, descending into members whose type
  // `shouldContinue` accepts. One visited list serves the whole walk: each type is expanded
  // once, so a second member of an expanded type adds nothing. Raises std::invalid_argument
  // when asked to descend into a member without a registered type.
  static std::vector<std::string> GetMemberPaths(const TypeInfo& type, const TypePredicate& shouldInclude,
                                                 const TypePredicate& shouldContinue,
                                                 const std::string& currentPath = "",
                                                 std::vector<const TypeInfo*>* recursionCheck = nullptr);

 private:
  static std::vector<const TypeInfo*> RTGetExportedTypes(const engine::ModuleInfo& module);
  [[noreturn]] static void ThrowSignatureMismatch(const engine::MethodInfo& method);

  template <class A>
  static const A* FindAttribute(const engine::AttributeList& attributes, bool fromBase);
  template <class Tuple>
  static bool SameParameters(const engine::MethodInfo& method);
};

template <class A>
const A* ReflectionTools::FindAttribute(const engine::AttributeList& attributes, bool fromBase) {
  for (const auto& attribute : attributes) {
    const auto* found = dynamic_cast<const A*>(attribute.get());
    if (found == nullptr) continue;
    if (fromBase) {
      const engine::Attribute& object = *attribute;
      const TypeInfo* cls = engine::TypeRegistry::Find(typeid(object));
      if (cls != nullptr && !cls->AttributeInherited()) continue;
    }
    return found;
  }
  return nullptr;
}

template <class A>
const A* ReflectionTools::RTGetAttribute(const TypeInfo& type, bool inherited) {
  if (const A* own = FindAttribute<A>(type.Attributes(), false)) return own;
  if (!inherited) return nullptr;
  for (const TypeInfo* t = type.BaseType(); t != nullptr; t = t->BaseType())
    if (const A* found = FindAttribute<A>(t->Attributes(), true)) return found;
  return nullptr;
}

template <class A>
const A* ReflectionTools::RTGetAttribute(engine::MemberRef member, bool inherited) {
  if (!member) return nullptr;
  if (const A* own = FindAttribute<A>(member->Attributes(), false)) return own;
  if (!inherited || member->MemberKind() == engine::MemberInfo::Kind::Field) return nullptr;
  const auto* method = dynamic_cast<const engine::MethodInfo*>(member.info);
  for (const TypeInfo* t = member->DeclaringType().BaseType(); t != nullptr; t = t->BaseType()) {
    if (method == nullptr) {
      for (const engine::PropertyInfo* p : t->FindDeclaredProperties(member->Name()))
        if (const A* found = FindAttribute<A>(p->Attributes(), true)) return found;
      continue;
    }
    for (const engine::MethodInfo* m : t->FindDeclaredMethods(member->Name()))
      if (m->ParameterTypes() == method->ParameterTypes())
        if (const A* found = FindAttribute<A>(m->Attributes(), true)) return found;
  }
  return nullptr;
}

template <class Tuple>
bool ReflectionTools::SameParameters(const engine::MethodInfo& method) {
  const auto parameters = method.ParameterTypes();
  if (parameters.size() != std::tuple_size_v<Tuple>) return false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((parameters[I] == engine::detail::DeclaredTypeOf<std::tuple_element_t<I, Tuple>>() &&
             parameters[I] != nullptr) &&
            ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class F>
std::function<F> ReflectionTools::RTCreateDelegate(const engine::MethodInfo& method, const Box& instance) {
  return [&]<class R, class... Args>(std::type_identity<R(Args...)>) -> std::function<F> {
    if (!SameParameters<std::tuple<std::remove_cvref_t<Args>...>>(method) ||
        method.ReturnType() != engine::detail::DeclaredTypeOf<std::remove_cvref_t<R>>())
      ThrowSignatureMismatch(method);
    if (!method.IsStatic() && instance.AddressAs(method.DeclaringType()) == nullptr) ThrowSignatureMismatch(method);
    const Box target = method.IsStatic() ? Box() : instance;
    return [&method, target](Args... args) -> R {
      const Box boxed[] = {Box(), Box::From(std::remove_cvref_t<Args>(args))...};
      Box result = method.Invoke(target, std::span<const Box>(boxed).subspan(1));
      if constexpr (!std::is_void_v<R>) return result.template As<std::remove_cvref_t<R>>();
    };
  }(std::type_identity<F>{});
}

template <class T, class V>
std::function<void(T&, V)> ReflectionTools::GetFieldOrPropSetter(engine::MemberRef info) {
  return [info](T& target, V value) { RTSetFieldOrPropValue(info, Box::Borrow(target), Box::From(std::move(value))); };
}

}  // namespace Ostrel::ActionSequencer

// The member path of a member-access expression over a parameter `item` of type `T`: the
// expression is compiled (so a misspelt member fails the build) and its text after the
// first "." is returned. OSTREL_MEMBER_PATH(Hero, h, h.stats.speed) gives "stats.speed".
#define OSTREL_MEMBER_PATH(T, item, expression)                                    \
  (static_cast<void>([](const T& item) -> decltype(auto) { return (expression); }), \
   ::Ostrel::ActionSequencer::ReflectionTools::GetMemberPath(#expression))
