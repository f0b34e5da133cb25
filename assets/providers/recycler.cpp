#include "assets/providers/recycler.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <vector>

#include "assets/task_runner.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

struct RecyclerState {
  // Released providers waiting to be destroyed, in release order; duplicates allowed.
  std::vector<std::shared_ptr<IRecyclable>> ReadyTask;
  // The batch of the current pass; empty between passes unless a Destroy threw.
  std::deque<std::shared_ptr<IRecyclable>> DestroyList;
};

RecyclerState& State() { return engine::ProcessState<RecyclerState>(); }

}  // namespace

void Recycler::Add(std::shared_ptr<IRecyclable> recyclable) {
  if (recyclable) State().ReadyTask.push_back(std::move(recyclable));
}

void Recycler::Cancel(const IRecyclable& recyclable) {
  auto& ready = State().ReadyTask;
  for (auto it = ready.begin(); it != ready.end(); ++it) {
    if (it->get() != &recyclable) continue;
    ready.erase(it);
    return;
  }
}

void Recycler::Update() {
  if (TaskRunner::ProviderRunner.RunningTaskNum() > 0) return;
  auto& s = State();
  // The destroyable entries join the batch in release order; the others keep theirs. One
  // pass over the list, however many are destroyable.
  const auto batch = std::stable_partition(s.ReadyTask.begin(), s.ReadyTask.end(),
                                           [](const auto& item) { return !item->CanDestroy(); });
  s.DestroyList.insert(s.DestroyList.end(), std::make_move_iterator(batch), std::make_move_iterator(s.ReadyTask.end()));
  s.ReadyTask.erase(batch, s.ReadyTask.end());
  while (!s.DestroyList.empty()) {
    // Held here, so the provider outlives its own Destroy even if that drops every other
    // reference to it.
    const auto item = std::move(s.DestroyList.front());
    s.DestroyList.pop_front();
    if (!item->IsDestroyed() && item->CanDestroy()) item->Destroy();
  }
}

}  // namespace Ostrel::Asset
