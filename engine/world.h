#pragma once
// Internal: the engine's process-wide state and the operations the public engine headers
// share. Not for use outside engine/.

#include <coroutine>
#include <memory>
#include <string>
#include <vector>

#include "engine/coroutine.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace engine {

namespace detail {

struct RoutineState {
  std::coroutine_handle<Coroutine::promise_type> handle;
  std::weak_ptr<Component> host;
  RoutineWait wait;
  bool running = false;
  bool stopped = false;
};

}  // namespace detail

struct World {
  std::vector<std::shared_ptr<GameObject>> objects;        // creation order
  std::vector<std::shared_ptr<Component>> components;      // creation order
  std::vector<std::shared_ptr<Object>> instances;          // objects made in code (CreateInstance)
  std::vector<std::shared_ptr<detail::RoutineState>> routines;
  std::vector<Scene> scenes;
  int activeScene = 0;
  int nextSceneHandle = 1;
  bool quit = false;
  bool destroysPending = false;  // Destroy marked an object since the last flush

  static World& Get();

  // Runs `hook` on `component`, writing an exception it throws to the log.
  template <class F>
  static void Guarded(Component& component, F&& hook) {
    try {
      hook();
    } catch (...) {
      LogHookException(component);
    }
  }
  static void LogHookException(Component& component);
  static void CallAwake(Component& c) { Guarded(c, [&] { c.Awake(); }); }
  static void CallStart(Component& c) {
    c._started = true;
    Guarded(c, [&] { c.Start(); });
  }
  static void CallUpdate(Component& c) { Guarded(c, [&] { c.Update(); }); }
  static void CallLateUpdate(Component& c) { Guarded(c, [&] { c.LateUpdate(); }); }
  static void CallFixedUpdate(Component& c) { Guarded(c, [&] { c.FixedUpdate(); }); }
  static void CallPause(Component& c, bool paused) { Guarded(c, [&] { c.OnApplicationPause(paused); }); }
  static void CallQuit(Component& c) { Guarded(c, [&] { c.OnApplicationQuit(); }); }
  static bool Started(const Component& c) { return c._started; }

  void DestroyNow(Object* object);
  void DestroyComponentNow(Component& component);
  void DestroyGameObjectNow(GameObject& object);
  void MarkForDestroy(Object* object);
  void FlushDestroys();
  void DestroyEverything();
  // Keeps an object made in code until it is destroyed.
  void Adopt(std::shared_ptr<Object> object);

  void ResumeRoutine(const std::shared_ptr<detail::RoutineState>& state);
  // Marks the routine stopped; its frame is freed now unless it is running (then it is
  // freed when it next suspends).
  static void StopRoutine(detail::RoutineState& state);
  void KillRoutinesOf(const Component* host);
  void DropFinishedRoutines();
  static bool WaitIsOver(detail::RoutineWait& wait);

  void ResetState();
};

}  // namespace engine
