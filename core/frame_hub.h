#pragma once
// The one persistent engine component through which plain classes receive the engine's
// frame and application callbacks, re-raised as events (handlers run in subscription
// order; unsubscribing removes the most recent subscription of that handler). It also
// hosts routines, such as the HTTP client's requests. Handlers are not guarded: one that
// throws leaves that engine callback, so the handlers behind it wait for the next frame.

#include "engine/delegate.h"
#include "engine/object.h"
#include "engine/type.h"

namespace Ostrel {

class FrameHub final : public engine::Component {
 public:
  engine::MulticastEvent<> OnUpdate;
  engine::MulticastEvent<> OnLateUpdate;
  engine::MulticastEvent<> OnFixedUpdate;
  // Raised when the app quits, after IsQuiting is set.
  engine::MulticastEvent<> OnAppQuitAction;
  // true when the app is paused, false when it resumes.
  engine::MulticastEvent<bool> OnAppPauseAction;

  // The hub, created on first use (a hub found in the loaded scenes is adopted). Returns
  // nullptr once the app is quitting and the hub is gone. Borrowed: the engine owns it.
  static FrameHub* Inst();
  // Forces the hub into existence ahead of first use.
  static void Create();
  // Set when the app quits; never cleared.
  static bool IsQuiting();

 protected:
  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnApplicationQuit() override;
  void OnApplicationPause(bool paused) override;
};

}  // namespace Ostrel

ENGINE_DECLARE_TYPE(Ostrel::FrameHub, "Ostrel.FrameHub", void);
