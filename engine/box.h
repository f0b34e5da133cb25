#pragma once
// A value in a box that carries its run-time type: what the type registry's type-erased
// accessors, invokers and factories take and give (type_registry.h). A box holds nothing
// (null), a copy of a value of a value type (numbers, text, enumerations, structs, lists), or
// a shared reference to an object, typed by the object's most derived registered class.
// Unboxing to a type the content cannot stand as raises std::invalid_argument: nothing is
// ever read or written through a wrong cast. Main thread only, like the registry.

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/type.h"

namespace engine {

class TypeInfo;

namespace detail {
// The registry's record of a C++ type, or nullptr when it has none (type_registry.cpp).
const TypeInfo* FindTypeInfo(const std::type_info& type);

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsWeakPtr : std::false_type {};
template <class T>
struct IsWeakPtr<std::weak_ptr<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
// Makes the list type record of std::vector L (defined in type_registry.h, which code that
// boxes lists includes).
template <class L>
void EnsureListType();
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

class Box {
 public:
  // The null box.
  Box() = default;

  // Boxes `value`: a `shared_ptr` (or `weak_ptr`) as a reference typed by the object's
  // run-time class, an empty one or an empty `optional` as null, anything else as a copy.
  // Raises std::invalid_argument for a type the registry does not know, and for an object
  // of a reference class passed by value.
  template <class T>
  static Box From(T value);
  static Box From(const char* text) { return From(std::string(text)); }

  // A reference to `object` without ownership: writes through the box reach `object`
  // itself (also for a struct). The caller keeps `object` alive while the box is in use.
  template <class T>
  static Box Borrow(T& object);

  bool IsNull() const { return _type == nullptr; }
  // The run-time type; nullptr for the null box.
  const TypeInfo* Type() const { return _type; }
  // True for a box that refers to an object (From a shared_ptr, or Borrow).
  bool IsReference() const { return _ref != nullptr; }

  // The content as `T`: `Box` itself; `shared_ptr<U>`/`weak_ptr<U>`/`optional<U>` (null
  // gives the empty one), a reference to an object of class U or derived from it; a value
  // of exactly T. Raises std::invalid_argument when the content cannot stand as T.
  template <class T>
  T As() const;
  // True when As<T> would succeed.
  template <class T>
  bool Is() const;

  // The address of the content viewed as `target` (its run-time type, or a base class or
  // interface of it); nullptr for the null box and for any other type.
  void* AddressAs(const TypeInfo& target) const;

  // True when both are null, refer to the same object, or hold equal values of one type
  // that has an equality (primitives, enumerations, structs with ==).
  friend bool operator==(const Box& a, const Box& b);

  // Text for messages: the run-time type's full name, or "null".
  std::string TypeName() const;

  // For the registry's own operations on value types (enumerations, lists).
  const std::any& Content() const { return _value; }

 private:
  static Box FromReference(std::shared_ptr<void> owner, void* object, const std::type_info& staticType,
                           void* mostDerived, const std::type_info* dynamicType);
  static Box FromValue(std::any value, const std::type_info& type);
  // The address of the content as the C++ type `type`, or nullptr.
  const void* ValueAddress(const std::type_info& type) const;
  void* ReferenceAs(const std::type_info& type) const;
  [[noreturn]] void ThrowCannotConvert(const std::type_info& type) const;

  const TypeInfo* _type = nullptr;
  // Value types. Mutable: a write through a box reaches the boxed value (as a write to a
  // boxed struct does), whatever the constness of the box.
  mutable std::any _value;
  std::shared_ptr<void> _ref;  // references: the `_type` subobject of the object
};

template <class T>
Box Box::From(T value) {
  using V = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<V, Box>) {
    return value;
  } else if constexpr (detail::IsSharedPtr<V>::value) {
    using U = std::remove_cv_t<typename V::element_type>;
    if (!value) return Box();
    U* object = const_cast<U*>(value.get());
    if constexpr (std::is_polymorphic_v<U>) {
      return FromReference(std::move(value), object, typeid(U), dynamic_cast<void*>(object), &typeid(*object));
    } else {
      return FromReference(std::move(value), object, typeid(U), nullptr, nullptr);
    }
  } else if constexpr (detail::IsWeakPtr<V>::value) {
    return From(value.lock());
  } else if constexpr (detail::IsOptional<V>::value) {
    return value ? From(std::move(*value)) : Box();
  } else {
    static_assert(!std::is_pointer_v<V>, "box objects by shared_ptr or Borrow, not by raw pointer");
    if constexpr (detail::IsVector<V>::value) detail::EnsureListType<V>();
    return FromValue(std::any(std::move(value)), typeid(V));
  }
}

template <class T>
Box Box::Borrow(T& object) {
  using U = std::remove_cv_t<T>;
  U* address = const_cast<U*>(&object);
  std::shared_ptr<void> unowned(std::shared_ptr<void>(), address);
  if constexpr (std::is_polymorphic_v<U>) {
    return FromReference(std::move(unowned), address, typeid(U), dynamic_cast<void*>(address), &typeid(object));
  } else {
    return FromReference(std::move(unowned), address, typeid(U), nullptr, nullptr);
  }
}

template <class T>
bool Box::Is() const {
  using V = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<V, Box>) {
    return true;
  } else if constexpr (detail::IsSharedPtr<V>::value || detail::IsWeakPtr<V>::value) {
    return IsNull() || ReferenceAs(typeid(std::remove_cv_t<typename V::element_type>)) != nullptr;
  } else if constexpr (detail::IsOptional<V>::value) {
    return IsNull() || Is<typename V::value_type>();
  } else {
    return ValueAddress(typeid(V)) != nullptr;
  }
}

template <class T>
T Box::As() const {
  using V = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<V, Box>) {
    return *this;
  } else if constexpr (detail::IsSharedPtr<V>::value || detail::IsWeakPtr<V>::value) {
    using U = typename V::element_type;
    if (IsNull()) return V();
    void* object = ReferenceAs(typeid(std::remove_cv_t<U>));
    if (object == nullptr) ThrowCannotConvert(typeid(std::remove_cv_t<U>));
    return std::shared_ptr<U>(_ref, static_cast<U*>(object));
  } else if constexpr (detail::IsOptional<V>::value) {
    if (IsNull()) return V();
    return V(As<typename V::value_type>());
  } else {
    const void* value = ValueAddress(typeid(V));
    if (value == nullptr) ThrowCannotConvert(typeid(V));
    return *static_cast<const V*>(value);
  }
}

}  // namespace engine

// "System.Object": a member of type `Box` holds any value.
ENGINE_DECLARE_TYPE(engine::Box, "System.Object", void);
