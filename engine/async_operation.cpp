#include "engine/async_operation.h"

#include <vector>

#include "engine/frame_budget.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/time.h"

namespace engine {

namespace {

// Finishing an operation (its objects made, the waiting loaders stepped after it) is work
// of the frame too: 10,000 asset loads finished in one pump make one long frame.
struct CompletionBudgetState {
  FrameBudget budget{std::chrono::milliseconds(2), 64};
};

FrameBudget& CompletionBudget() { return ProcessState<CompletionBudgetState>().budget; }

}  // namespace

struct AsyncOperationPump {
  std::vector<std::shared_ptr<AsyncOperation>> pending;
  bool registered = false;

  static AsyncOperationPump& Get() { return ProcessState<AsyncOperationPump>(); }

  // Finishes the operations started before the current frame began, in start order, while
  // the frame's completion share lasts, up to the first one whose slices are not through.
  // Operations started while this runs wait for the next frame.
  static void Pump() {
    auto& self = Get();
    const long long frame = Time::FrameCount();
    // By index: an operation's work may start others, which are appended.
    for (std::size_t i = 0; i < self.pending.size(); ++i) {
      const auto op = self.pending[i];
      if (op->_done) continue;  // completed on demand
      if (op->_startFrame >= frame) break;
      // Held here and in the pending list only: nobody waits for it any more.
      const bool wanted = op.use_count() > 2;
      if (!op->Advance(wanted) || !CompletionBudget().Left()) break;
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
