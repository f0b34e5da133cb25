#pragma once
// Routines: C++20 coroutines started on a component with `Component::StartCoroutine`.
// A routine runs at once up to its first wait, then is resumed only by the frame driver,
// in the routine phase of a later frame, once what it waits for is done. It is destroyed
// with its host component. Inside a routine:
//   co_await engine::NextFrame();          // resume in the next frame
//   co_await engine::WaitFrames(3);        // resume three frames later
//   co_await task;                          // std::shared_ptr<T> or T& of an IEnumerator:
//                                           //   polled with MoveNext once per frame
//   co_await engine::WaitUntil(predicate);  // polled once per frame
// An exception that escapes a routine is written to the engine log and ends that routine.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/enumerator.h"

namespace engine {

class Component;

struct WaitFrames {
  explicit WaitFrames(int count) : frames(count) {}
  int frames;
};
inline WaitFrames NextFrame() { return WaitFrames(1); }

struct WaitUntil {
  explicit WaitUntil(std::function<bool()> condition) : done(std::move(condition)) {}
  std::function<bool()> done;
};

namespace detail {

// What a suspended routine waits for; the frame driver checks it once per frame.
struct RoutineWait {
  long long untilFrame = 0;             // frames: ready when the frame count reaches it
  IEnumerator* enumerator = nullptr;    // ready when MoveNext() answers false
  std::shared_ptr<void> keepAlive;      // holds a shared enumerator for the wait
  std::function<bool()> condition;      // ready when it answers true
};

struct RoutineState;
long long CurrentFrame();

}  // namespace detail

class Coroutine {
 public:
  struct promise_type {
    detail::RoutineState* state = nullptr;
    std::exception_ptr error;

    Coroutine get_return_object() { return Coroutine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    struct Awaiter {
      promise_type* promise;
      detail::RoutineWait wait;
      bool ready;
      bool await_ready() const noexcept { return ready; }
      void await_suspend(std::coroutine_handle<>) noexcept;
      void await_resume() const noexcept {}
    };

    Awaiter await_transform(WaitFrames w) {
      detail::RoutineWait wait;
      wait.untilFrame = detail::CurrentFrame() + w.frames;
      return Awaiter{this, std::move(wait), w.frames <= 0};
    }
    Awaiter await_transform(WaitUntil w) {
      const bool ready = w.done();
      detail::RoutineWait wait;
      wait.condition = std::move(w.done);
      return Awaiter{this, std::move(wait), ready};
    }
    Awaiter await_transform(IEnumerator& e) {
      detail::RoutineWait wait;
      wait.enumerator = &e;
      return Awaiter{this, std::move(wait), !e.MoveNext()};
    }
    template <class T>
      requires std::is_base_of_v<IEnumerator, T>
    Awaiter await_transform(const std::shared_ptr<T>& e) {
      detail::RoutineWait wait;
      if (!e) return Awaiter{this, std::move(wait), true};
      wait.enumerator = e.get();
      wait.keepAlive = e;
      return Awaiter{this, std::move(wait), !e->MoveNext()};
    }
  };

  Coroutine(Coroutine&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
  Coroutine& operator=(Coroutine&&) = delete;
  Coroutine(const Coroutine&) = delete;
  ~Coroutine() {
    if (_handle) _handle.destroy();
  }

  // Hands the coroutine over to the frame driver; the object is empty afterwards.
  std::coroutine_handle<promise_type> Release() { return std::exchange(_handle, nullptr); }

 private:
  explicit Coroutine(std::coroutine_handle<promise_type> h) : _handle(h) {}
  std::coroutine_handle<promise_type> _handle;
};

// Refers to a started routine; reads as not running once it has ended or was stopped.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<detail::RoutineState> state) : _state(std::move(state)) {}
  bool IsRunning() const;
  const std::weak_ptr<detail::RoutineState>& State() const { return _state; }

 private:
  std::weak_ptr<detail::RoutineState> _state;
};

}  // namespace engine
