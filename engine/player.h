#pragma once
// The frame driver. `RunFrame(dt)` runs one frame in this order:
//   1. time advances by dt (scaled by the time scale) and the frame count grows by one;
//   2. the main-thread queue is drained (main_thread_queue.h), then the engine pumps (web
//      requests, asynchronous loads) run in registration order;
//   3. Start of every component created before this phase that has not started;
//   4. routine phase: each waiting routine whose wait is over is resumed;
//   5. Update of every active, enabled, started component, in creation order;
//   6. LateUpdate, likewise;
//   7. FixedUpdate, once per fixed step held by the accumulated scaled time (at most
//      kMaxFixedStepsPerFrame);
//   8. end of frame: the engine's end-of-frame pumps run in registration order (web requests
//      read what arrived during the frame, so a reply is seen by the next frame's hooks);
//   9. objects passed to Destroy are destroyed.
// A hook that throws is written to the engine log as an exception; the other components'
// hooks and the rest of the frame still run.

#include <functional>

#include "engine/delegate.h"

namespace engine {

inline constexpr int kMaxFixedStepsPerFrame = 16;

struct Player {
  static void RunFrame(float dt);
  // OnApplicationPause(paused) to every live component.
  static void Pause(bool paused);
  // OnApplicationQuit to every live component, then every object is destroyed. Once only.
  static void Quit();
  static bool HasQuit();

  // Work the engine does at the start of every frame (phase 2).
  static void AddPump(Delegate<void()> pump);
  static void RemovePump(const Delegate<void()>& pump);
  // Work the engine does again at the end of every frame (phase 8). Dropped at a reset,
  // like the pumps above.
  static void AddEndOfFramePump(Delegate<void()> pump);
  static void RemoveEndOfFramePump(const Delegate<void()>& pump);
};

}  // namespace engine
