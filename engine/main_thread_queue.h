#pragma once
// Work handed to the main thread. Any thread may post; the frame driver drains the queue
// at the start of every frame, before the engine pumps (player.h), and runs the items in
// posting order on the main thread. This is where results that arrive on other threads
// (a sign-in continuation, say) rejoin the one-threaded framework; its mutex is the one
// lock that product code takes.
//
// Posts are dropped (destroyed on the posting thread, never run) once the app has quit,
// and after a test reset for tickets taken before it. Items still queued at a quit or a
// reset are dropped too.

#include <cstdint>
#include <functional>

namespace engine {

class MainThreadQueue {
 public:
  // Names the queue's current life: taken on the main thread when work that will post
  // later begins, so that a post arriving after a reset in between is dropped.
  using Ticket = std::uint64_t;

  // Main thread only.
  static Ticket CurrentTicket();
  // Any thread. Queues `work` for the next drain unless the app has quit or `ticket` is
  // from before a reset; returns whether it was queued. An empty `work` is not queued.
  static bool Post(Ticket ticket, std::function<void()> work);
  // Any thread: Post with the current ticket.
  static bool Post(std::function<void()> work);

  // Main thread, called by the frame driver: runs every item queued before the call.
  // An item that throws is written to the engine log and the others still run; items
  // posted while draining wait for the next drain.
  static void Drain();
};

namespace detail {
// Called by the frame driver: Quit closes the queue, ResetForTests empties and reopens it.
void CloseMainThreadQueue();
void ResetMainThreadQueue();
}  // namespace detail

}  // namespace engine
