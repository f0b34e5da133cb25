#pragma once
// Callbacks with identity. `Delegate` wraps a callable together with a key, so that a
// listener added to a list can be found and removed again, compared and hashed:
//  - a free function is keyed by its address;
//  - `Delegate::Bind<&T::Method>(obj)` is keyed by the object and the method;
//  - `Delegate::Keyed(owner, tag, f)` is keyed by an owner object and a tag of the caller's;
//  - any other callable (a lambda) gets a fresh key; copies of that Delegate share it.
// `MulticastEvent` is an ordered listener list that invokes a copy of itself, so a
// listener may add or remove listeners (itself too) while it runs.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
std::uintptr_t NextDelegateKey();
template <auto Method>
inline constexpr char kMethodTag = 0;
}  // namespace detail

template <class Signature>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  using FunctionPointer = R (*)(Args...);

  Delegate() = default;
  Delegate(std::nullptr_t) {}
  Delegate(FunctionPointer f)
      : _fn(f), _key(f ? reinterpret_cast<std::uintptr_t>(f) : 0) {}

  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Delegate> &&
             !std::is_same_v<std::decay_t<F>, FunctionPointer> && std::is_invocable_r_v<R, F&, Args...>)
  Delegate(F f) : _fn(std::move(f)), _key(detail::NextDelegateKey()) {}

  template <auto Method, class T>
  static Delegate Bind(T* object) {
    Delegate d;
    d._fn = [object](Args... args) -> R { return std::invoke(Method, object, std::forward<Args>(args)...); };
    d._target = object;
    d._key = reinterpret_cast<std::uintptr_t>(&detail::kMethodTag<Method>);
    return d;
  }

  template <class F>
  static Delegate Keyed(const void* owner, const void* tag, F f) {
    Delegate d;
    d._fn = std::move(f);
    d._target = owner;
    d._key = reinterpret_cast<std::uintptr_t>(tag);
    return d;
  }

  R operator()(Args... args) const { return _fn(std::forward<Args>(args)...); }
  explicit operator bool() const { return static_cast<bool>(_fn); }

  // The object a bound or keyed delegate belongs to; nullptr for free functions and lambdas.
  const void* Target() const { return _target; }

  friend bool operator==(const Delegate& a, const Delegate& b) {
    return static_cast<bool>(a) == static_cast<bool>(b) && a._target == b._target && a._key == b._key;
  }

  std::size_t Hash() const {
    const auto t = reinterpret_cast<std::uintptr_t>(_target);
    return std::hash<std::uintptr_t>{}(t * 0x9E3779B97F4A7C15ull ^ _key);
  }

 private:
  std::function<R(Args...)> _fn;
  const void* _target = nullptr;
  std::uintptr_t _key = 0;
};

template <class... Args>
class MulticastEvent {
 public:
  using Handler = Delegate<void(Args...)>;

  // Appends; a handler added twice is called twice. Empty handlers are ignored.
  void Add(Handler h) {
    if (h) _handlers.push_back(std::move(h));
  }
  // Removes the most recent registration equal to `h`; does nothing when there is none.
  void Remove(const Handler& h) {
    for (auto it = _handlers.rbegin(); it != _handlers.rend(); ++it) {
      if (*it == h) {
        _handlers.erase(std::next(it).base());
        return;
      }
    }
  }
  MulticastEvent& operator+=(Handler h) {
    Add(std::move(h));
    return *this;
  }
  MulticastEvent& operator-=(const Handler& h) {
    Remove(h);
    return *this;
  }

  // Calls every handler registered at entry, in order. An exception leaves the call and
  // skips the handlers behind the thrower.
  void Invoke(Args... args) const {
    if (_handlers.empty()) return;
    const std::vector<Handler> snapshot = _handlers;
    for (const auto& h : snapshot) h(args...);
  }

  bool Empty() const { return _handlers.empty(); }
  std::size_t Count() const { return _handlers.size(); }
  void Clear() { _handlers.clear(); }

 private:
  std::vector<Handler> _handlers;
};

}  // namespace engine

template <class Signature>
struct std::hash<engine::Delegate<Signature>> {
  std::size_t operator()(const engine::Delegate<Signature>& d) const { return d.Hash(); }
};
