/*
 * Gives boxes their type and finds the address at which their content can be read as another type.
 * Both factories look up the type record first and throw when there is none, so a filled box
 * always has a `_type`, with a reference kept in `_ref` and a copy in `_value`. The typed reads
 * compare the exact C++ type first and try an upcast only for references.
 */
#include "engine/box.h"

#include "engine/type_registry.h"

namespace engine {

Box Box::FromReference(std::shared_ptr<void> owner, void* object, const std::type_info& staticType,
                       void* mostDerived, const std::type_info* dynamicType) {
  const TypeInfo* type = dynamicType != nullptr ? detail::FindTypeInfo(*dynamicType) : nullptr;
  void* address = mostDerived;
  if (type == nullptr) {
    // The run-time class is not registered: the box is typed by the static one.
    type = detail::FindTypeInfo(staticType);
    // The address has to change together with the type: later upcasts start from `_type`, and the
    // subobject of the static class may lie at another offset than the whole object.
    address = object;
  }
  if (type == nullptr) detail::ThrowNotRegistered(staticType);
  Box box;
  box._type = type;
  // The aliasing constructor shares ownership with `owner` but points at `address`. For Borrow the
  // owner is empty, yet `_ref` is still non-null and marks a reference.
  box._ref = std::shared_ptr<void>(std::move(owner), address);
  return box;
}

Box Box::FromValue(std::any value, const std::type_info& cppType) {
  const TypeInfo* type = detail::FindTypeInfo(cppType);
  if (type == nullptr) detail::ThrowNotRegistered(cppType);
  if (!type->IsValueType() && type->Kind() != TypeKind::Object)
    throw std::invalid_argument("'" + type->FullName() + "' is a reference class: box it by shared_ptr or Borrow.");
  Box box;
  box._type = type;
  box._value = std::move(value);
  return box;
}

const void* Box::ValueAddress(const std::type_info& cppType) const {
  if (_type == nullptr) return nullptr;
  if (_ref) return ReferenceAs(cppType);
  // A copied value is read only as its exact type, without numeric conversion: a boxed int is not
  // readable as float.
  if (_type->EngineType().Index() != std::type_index(cppType)) return nullptr;
  return _type->ValueAddress(_value);
}

void* Box::ReferenceAs(const std::type_info& cppType) const {
  if (!_ref) return nullptr;
  if (_type->EngineType().Index() == std::type_index(cppType)) return _ref.get();
  const TypeInfo* target = detail::FindTypeInfo(cppType);
  return target == nullptr ? nullptr : _type->Upcast(_ref.get(), *target);
}

void* Box::AddressAs(const TypeInfo& target) const {
  if (_type == nullptr) return nullptr;
  void* self = _ref ? _ref.get() : _type->ValueAddress(_value);
  return self == nullptr ? nullptr : _type->Upcast(self, target);
}

void Box::ThrowCannotConvert(const std::type_info& cppType) const {
  const TypeInfo* target = detail::FindTypeInfo(cppType);
  const std::string name = target != nullptr ? target->FullName() : detail::Demangle(cppType.name());
  throw std::invalid_argument("A value of type '" + TypeName() + "' cannot be used as '" + name + "'.");
}

std::string Box::TypeName() const { return _type == nullptr ? "null" : _type->FullName(); }

bool operator==(const Box& a, const Box& b) {
  if (a._type != b._type) return false;
  if (a._type == nullptr) return true;
  // If only one side is a reference, the other `_ref` gives null and the boxes differ, even when a
  // borrowed struct equals the copy.
  if (a._ref || b._ref) return a._ref.get() == b._ref.get();
  return a._type->ValueEquals(a._value, b._value);
}

}  // namespace engine
