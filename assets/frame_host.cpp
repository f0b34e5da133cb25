/*
 * Keeps one component in a process-wide slot and routes the static subscription calls to its
 * event. Awake fills the slot, so subscribing works only once a host has awoken; Update then fires
 * the event.
 */
#include "assets/frame_host.h"

#include <stdexcept>

#include "engine/handle.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

struct HostState {
  engine::Handle<FrameHost> instance;
};

engine::Handle<FrameHost>& InstanceSlot() { return engine::ProcessState<HostState>().instance; }

}  // namespace

FrameHost* FrameHost::Instance() { return InstanceSlot().Get(); }

FrameHost& FrameHost::LiveInstance() {
  FrameHost* host = Instance();
  if (!host) throw std::logic_error("FrameHost: no frame host is alive; create it before subscribing");
  return *host;
}

void FrameHost::AddUpdate(Action action) { LiveInstance().OnUpdate.Add(std::move(action)); }

void FrameHost::RemoveUpdate(const Action& action) { LiveInstance().OnUpdate.Remove(action); }

void FrameHost::Awake() {
  auto& slot = InstanceSlot();
  // A destroyed host reads as null here, so a later one can claim the slot.
  if (FrameHost* existing = slot.Get(); existing && existing != this) {
    // Returning before the slot is written keeps the first host and its subscribers in use.
    engine::DestroyImmediate(Owner());
    return;
  }
  engine::DontDestroyOnLoad(this);
  slot = engine::Handle<FrameHost>(std::static_pointer_cast<FrameHost>(shared_from_this()));
}

void FrameHost::Update() {
  if (!OnUpdate.Empty()) OnUpdate.Invoke();
}

}  // namespace Ostrel::Asset
