#pragma once
// The asset system's per-frame engine component. The asset facade puts it on the engine
// object "Assets" when the asset system is initialised and subscribes the asset pump with
// AddUpdate. There is one live frame host per process: a second one destroys its own
// engine object at once. Its object survives scene loads. Each frame, in its Update, it
// invokes the subscribed actions once, in subscription order, on the list as it stood when
// the frame's invocation began (an action added or removed meanwhile takes effect next
// frame). Actions are not guarded: one that throws ends that frame's invocation.

#include "engine/delegate.h"
#include "engine/object.h"
#include "engine/type.h"

namespace Ostrel::Asset {

class FrameHost final : public engine::Component {
 public:
  using Action = engine::Delegate<void()>;

  // Subscribes `action` to the live frame host; the same action added twice runs twice.
  // Throws std::logic_error when no frame host is alive.
  static void AddUpdate(Action action);
  // Removes the most recent subscription of `action`; nothing when it is not subscribed.
  // Throws std::logic_error when no frame host is alive.
  static void RemoveUpdate(const Action& action);
  // The live frame host, nullptr when none. Borrowed: the engine owns it.
  static FrameHost* Instance();

 protected:
  void Awake() override;
  void Update() override;

 private:
  static FrameHost& LiveInstance();

  engine::MulticastEvent<> OnUpdate;
};

}  // namespace Ostrel::Asset

ENGINE_DECLARE_TYPE(Ostrel::Asset::FrameHost, "Ostrel.Asset.FrameHost", void);
