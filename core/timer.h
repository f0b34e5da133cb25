#pragma once
// One-shot and repeating timers counted in seconds of scaled game time or in frames, each
// identified by an owner and a callback. `Timer` is the static facade over one process-wide
// `TimerData`, which advances once per frame from the frame hub's per-frame event; callbacks
// run synchronously inside that pass. Removal is lazy: a cancelled timer is only emptied,
// and emptied records are compacted from time to time and pooled for reuse.
//
// Callbacks are not guarded: one that throws leaves the pass (the records behind it wait for
// the next frame, and a one-shot that threw runs again). An owner must cancel its timers
// (ClearAll(this)) before it is destroyed. Main thread only.

#include <any>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/delegate.h"

namespace Ostrel {

// Called with the timer's `args`. Timers with equal callbacks (engine::Delegate equality)
// and the same owner share a key.
using TimerCallback = engine::Delegate<void(const std::any&)>;

// One timer. A null `method` marks the record as dead.
struct TimerHandler {
  std::string key;
  bool repeat = false;
  // The period: seconds for a time timer, frames for a frame timer.
  float delay = 0;
  // True when the timer counts frames.
  bool userFrame = false;
  // The next due point, in the timer's unit.
  float exeTime = 0;
  // The owner, compared by identity; null once the timer is cleared.
  const void* caller = nullptr;
  TimerCallback method;
  std::any args;
  // For a repeating time timer: call once for every period missed, not just once.
  bool jumpFrame = false;

  // Empties caller, method and args.
  void Clear();
  // With an owner: calls method(args) when set, then clears only if `withClear`. Without an
  // owner: clears. The callback runs on a copy, so it may clear or reprogram this record.
  void Run(bool withClear);
};

// A timer set. Registrations with a delay of 0 or less call the callback at once and store
// nothing. `coverBefore` true reprograms the timer that already has the key in place;
// false always adds a timer, and the key table then points at the newest one.
//
// A null owner or callback is refused with std::invalid_argument at registration and in
// clear(); clearAll(nullptr) does nothing.
class TimerData {
 public:
  TimerData();
  TimerData(const TimerData&) = delete;
  TimerData& operator=(const TimerData&) = delete;

  // The set's clock in seconds of scaled game time.
  float currTimer = 0;
  // The number of passes so far.
  std::int32_t currFrame = 0;

  void once(float delay, const void* caller, TimerCallback method, std::any args = {}, bool coverBefore = true);
  void loop(float delay, const void* caller, TimerCallback method, std::any args = {}, bool coverBefore = true,
            bool jumpFrame = false);
  void frameOnce(std::int32_t delay, const void* caller, TimerCallback method, std::any args = {},
                 bool coverBefore = true);
  void frameLoop(std::int32_t delay, const void* caller, TimerCallback method, std::any args = {},
                 bool coverBefore = true);
  // Empties the record that the key table holds for the owner and callback, if any.
  void clear(const void* caller, const TimerCallback& method);
  // Empties every record of that owner, older records of the same key included.
  void clearAll(const void* caller);

  // Seconds between the last two passes.
  float delta() const { return _delta; }
  // "handlers:" + records in the list + "pool:" + records in the shared pool.
  std::string ToString() const;

 private:
  friend class Timer;

  // One pass; only the facade drives a set.
  void Update();

  // Returns the record made or reprogrammed, or nullptr when the callback ran at once.
  TimerHandler* _create(bool useFrame, bool repeat, float delay, const void* caller, TimerCallback method,
                        std::any args, bool coverBefore);
  void _clearHandlers();
  void _recoverHandler(std::unique_ptr<TimerHandler> handler);
  void _runRepeating(TimerHandler& handler, float point, bool longGap);
  static std::string _key(const void* caller, const TimerCallback& method);

  // Emptied records waiting for reuse, shared by every set.
  static std::deque<std::unique_ptr<TimerHandler>>& _pool();

  float _delta = 0;
  float _lastTimer = 0;
  // Borrowed pointers into _handlers.
  std::unordered_map<std::string, TimerHandler*> _map;
  std::vector<std::unique_ptr<TimerHandler>> _handlers;
  std::vector<std::unique_ptr<TimerHandler>> _temp;
  std::int32_t _count = 0;
};

// The process-wide timer set. Its first use makes the set and subscribes it to the frame
// hub's OnUpdate (when the app is already quitting there is no hub, and the set never runs).
class Timer {
 public:
  Timer() = delete;

  static void Once(float delay, const void* caller, TimerCallback method, std::any args = {}, bool coverBefore = true);
  static void Loop(float delay, const void* caller, TimerCallback method, std::any args = {},
                   bool coverBefore = true, bool jumpFrame = false);
  static void FrameOnce(std::int32_t delay, const void* caller, TimerCallback method, std::any args = {},
                        bool coverBefore = true);
  static void FrameLoop(std::int32_t delay, const void* caller, TimerCallback method, std::any args = {},
                        bool coverBefore = true);
  static void Clear(const void* caller, const TimerCallback& method);
  static void ClearAll(const void* caller);

  // The process-wide set, for reading its clock, frame count and ToString().
  static const TimerData& Data();

 private:
  static TimerData& Set();
  static void Update();
};

}  // namespace Ostrel
