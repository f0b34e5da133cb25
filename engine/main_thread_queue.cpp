#include "engine/main_thread_queue.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/log.h"

namespace engine {
namespace {

using Items = std::vector<std::function<void()>>;

// Never reset by assignment (it holds the mutex); the reset and quit hooks below lock it.
struct QueueState {
  std::mutex mutex;
  Items items;
  MainThreadQueue::Ticket ticket = 1;
  bool closed = false;
};

QueueState& State() {
  static QueueState state;
  return state;
}

// Takes the queued items out under the lock; the caller destroys or runs them outside it,
// so an item's destructor or body may post again.
Items TakeAll(QueueState& s) {
  Items taken;
  taken.swap(s.items);
  return taken;
}

bool Enqueue(const MainThreadQueue::Ticket* ticket, std::function<void()>& work) {
  if (!work) return false;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.closed || (ticket && *ticket != s.ticket)) return false;
  s.items.push_back(std::move(work));
  return true;
}

}  // namespace

MainThreadQueue::Ticket MainThreadQueue::CurrentTicket() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.ticket;
}

// A dropped `work` is destroyed by the caller's frame, outside the lock.
bool MainThreadQueue::Post(Ticket ticket, std::function<void()> work) { return Enqueue(&ticket, work); }
bool MainThreadQueue::Post(std::function<void()> work) { return Enqueue(nullptr, work); }

void MainThreadQueue::Drain() {
  auto& s = State();
  Items items;
  {
    std::lock_guard lock(s.mutex);
    if (s.items.empty()) return;
    items = TakeAll(s);
  }
  for (auto& item : items) {
    try {
      item();
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
}

namespace detail {

// `dropped` is declared before the lock, so the items are destroyed after it is released.
void CloseMainThreadQueue() {
  auto& s = State();
  Items dropped;
  std::lock_guard lock(s.mutex);
  s.closed = true;
  dropped = TakeAll(s);
}

void ResetMainThreadQueue() {
  auto& s = State();
  Items dropped;
  std::lock_guard lock(s.mutex);
  s.closed = false;
  ++s.ticket;
  dropped = TakeAll(s);
}

}  // namespace detail

}  // namespace engine
