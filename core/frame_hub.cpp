/*
 * Keeps the one hub in process-wide state and forwards the engine's callbacks to its events. Inst
 * tries the stored handle, then a search, then creation. Awake records the first hub to come up,
 * so later calls find it by handle.
 */
#include "core/frame_hub.h"

#include "engine/reset.h"

namespace Ostrel {
namespace {

struct HubState {
  engine::Handle<FrameHub> hub;
  bool quitting = false;
};

HubState& State() { return engine::ProcessState<HubState>(); }

}  // namespace

FrameHub* FrameHub::Inst() {
  auto& s = State();
  if (auto* hub = s.hub.Get()) return hub;
  // Comes after the handle check: a hub still alive during quit is returned, but none is created.
  if (s.quitting) return nullptr;
  s.hub = engine::FindObjectOfType<FrameHub>();
  if (!s.hub) {
    auto object = engine::GameObject::Create("[FrameHub]");
    s.hub = object->AddComponent<FrameHub>();
  }
  return s.hub.Get();
}

void FrameHub::Create() { Inst(); }

bool FrameHub::IsQuiting() { return State().quitting; }

void FrameHub::Awake() {
  auto& s = State();
  if (auto* existing = s.hub.Get(); existing && existing != this) {
    // Takes the whole object, not just this component; returning keeps the first hub's handle.
    engine::DestroyImmediate(Owner());
    return;
  }
  engine::DontDestroyOnLoad(this);
  s.hub = engine::Handle<FrameHub>(std::static_pointer_cast<FrameHub>(shared_from_this()));
}

void FrameHub::Update() { OnUpdate.Invoke(); }
void FrameHub::LateUpdate() { OnLateUpdate.Invoke(); }
void FrameHub::FixedUpdate() { OnFixedUpdate.Invoke(); }

void FrameHub::OnApplicationQuit() {
  State().quitting = true;
  OnAppQuitAction.Invoke();
}

void FrameHub::OnApplicationPause(bool paused) { OnAppPauseAction.Invoke(paused); }

}  // namespace Ostrel
