#pragma once
// Non-owning handles to engine objects. A handle reads as null once its object has been
// destroyed, even while other code still holds the object's memory.

#include <memory>
#include <stdexcept>
#include <string>

namespace engine {

template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const std::shared_ptr<T>& object) : _ptr(object), _set(object != nullptr) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Handle(const Handle<U>& other) : _ptr(other.Weak()), _set(other.WasSet()) {}

  // The object while it is alive, otherwise nullptr.
  T* Get() const {
    auto p = _ptr.lock();
    return p && p->IsAlive() ? p.get() : nullptr;
  }
  // Shared ownership of the live object (nullptr once destroyed).
  std::shared_ptr<T> Lock() const {
    auto p = _ptr.lock();
    return p && p->IsAlive() ? p : nullptr;
  }
  // Throws std::logic_error when the object is gone, as touching a destroyed object does.
  T* operator->() const {
    T* p = Get();
    if (!p) throw std::logic_error("The object has been destroyed but you are still trying to access it.");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return Get() != nullptr; }

  // True when the handle was made from an object, alive or not: a plain reference test.
  bool WasSet() const { return _set; }
  const std::weak_ptr<T>& Weak() const { return _ptr; }

  template <class U>
  friend bool operator==(const Handle& a, const Handle<U>& b) {
    return !a._ptr.owner_before(b.Weak()) && !b.Weak().owner_before(a._ptr);
  }

 private:
  std::weak_ptr<T> _ptr;
  bool _set = false;
};

}  // namespace engine
