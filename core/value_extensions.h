#pragma once
// Small value, null and type helpers for the game module: BasicValueExtension,
// ClassExtention, GenericUtil and TypeEx. They keep no state.

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine/handle.h"
#include "engine/type.h"

namespace Ostrel {

namespace detail {
template <class T>
const void* Identity(const T& x) {
  if constexpr (std::is_pointer_v<T>) return static_cast<const void*>(x);
  else if constexpr (requires { x.get(); }) return static_cast<const void*>(x.get());
  else return static_cast<const void*>(std::addressof(x));
}
[[noreturn]] inline void MissingCallback(const char* name) {
  throw std::invalid_argument(std::string("Value cannot be null. (Parameter '") + name + "')");
}
}  // namespace detail

struct BasicValueExtension {
  // Identity, not value equality: pointers and smart pointers by the object they point to,
  // anything else by its address.
  template <class A, class B>
    requires(!std::invocable<const B&, const A&>)
  static bool Is(const A& selfObj, const B& value) {
    return detail::Identity(selfObj) == detail::Identity(value);
  }
  // condition(selfObj); an empty condition raises std::invalid_argument.
  template <class T>
  static bool Is(const T& selfObj, const std::function<bool(const T&)>& condition) {
    if (!condition) detail::MissingCallback("condition");
    return condition(selfObj);
  }
  // Calls `action()` only when `selfCondition` holds; returns `selfCondition`.
  static bool Do(bool selfCondition, const std::function<void()>& action) {
    if (!selfCondition) return false;
    if (!action) detail::MissingCallback("action");
    action();
    return true;
  }
  // Always calls `action(selfCondition)`; returns `selfCondition`.
  static bool Do(bool selfCondition, const std::function<void(bool)>& action) {
    if (!action) detail::MissingCallback("action");
    action(selfCondition);
    return selfCondition;
  }
  template <class F>
    requires std::invocable<F&> && (!std::is_same_v<std::decay_t<F>, std::function<void()>>)
  static bool Do(bool selfCondition, F action) {
    return Do(selfCondition, std::function<void()>(std::move(action)));
  }
  template <class F>
    requires std::invocable<F&, bool> && (!std::invocable<F&>) &&
             (!std::is_same_v<std::decay_t<F>, std::function<void(bool)>>)
  static bool Do(bool selfCondition, F action) {
    return Do(selfCondition, std::function<void(bool)>(std::move(action)));
  }
  static bool Do(bool selfCondition, std::nullptr_t) {
    return Do(selfCondition, std::function<void()>());
  }
};

// Plain reference tests: an engine object that was destroyed but is still referenced
// counts as not null.
struct ClassExtention {
  template <class T>
  static bool IsNull(const T* selfObj) { return selfObj == nullptr; }
  template <class T>
  static bool IsNull(const std::shared_ptr<T>& selfObj) { return selfObj == nullptr; }
  template <class T>
  static bool IsNull(const engine::Handle<T>& selfObj) { return !selfObj.WasSet(); }
  template <class T>
  static bool IsNotNull(const T& selfObj) { return !IsNull(selfObj); }

  // Calls `action(selfObj)` when it is not null; an empty action then raises.
  template <class T, class F>
  static void DoIfNotNull(const T& selfObj, const F& action) {
    if (IsNull(selfObj)) return;
    if constexpr (requires { static_cast<bool>(action); }) {
      if (!static_cast<bool>(action)) detail::MissingCallback("action");
    }
    action(selfObj);
  }
};

struct GenericUtil {
  // Full dotted name of T, namespace included ("Ostrel.Task").
  template <class T>
  static std::string GetTypeName() { return engine::TypeOf<T>().FullName(); }
};

struct TypeEx {
  // A value type's zero value; an empty std::any (null) for reference-like types:
  // pointers, smart pointers and classes that are not plain values (polymorphic or not
  // trivially copyable, such as std::string).
  template <class T>
  static std::any DefaultForType() {
    using U = std::remove_cvref_t<T>;
    constexpr bool isValue = (std::is_scalar_v<U> && !std::is_pointer_v<U> && !std::is_null_pointer_v<U>) ||
                             (std::is_class_v<U> && std::is_trivially_copyable_v<U> && !std::is_polymorphic_v<U>);
    if constexpr (isValue) return std::any(U{});
    else return std::any();
  }
};

}  // namespace Ostrel
