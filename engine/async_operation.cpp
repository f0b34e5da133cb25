#include "engine/async_operation.h"

#include <vector>

#include "engine/player.h"
#include "engine/reset.h"
#include "engine/time.h"

namespace engine {

struct AsyncOperationPump {
  std::vector<std::shared_ptr<AsyncOperation>> pending;
  bool registered = false;

  static AsyncOperationPump& Get() { return ProcessState<AsyncOperationPump>(); }

  // Finishes the operations started before the current frame began, in start order, up to
  // the first one whose slices are not through. Operations started while this runs wait
  // for the next frame.
  static void Pump() {
    auto& self = Get();
    const long long frame = Time::FrameCount();
    const auto snapshot = self.pending;
    for (const auto& op : snapshot) {
      if (op->_done) continue;  // completed on demand
      if (op->_startFrame >= frame) break;
      // Held here and in the pending list only: nobody waits for it any more.
      const bool wanted = op.use_count() > 2;
      if (!op->Advance(wanted)) break;
      op->Complete();
    }
    std::erase_if(self.pending, [](const auto& op) { return op->_done; });
  }

  void EnsureRegistered() {
    if (registered) return;
    registered = true;
    Player::AddPump(&AsyncOperationPump::Pump);
  }
};

void AsyncOperation::Schedule() {
  auto& pump = AsyncOperationPump::Get();
  _startFrame = Time::FrameCount();
  pump.pending.push_back(shared_from_this());
  pump.EnsureRegistered();
}

void AsyncOperation::Complete() {
  if (_done) return;
  _done = true;
  Execute();
}

}  // namespace engine
