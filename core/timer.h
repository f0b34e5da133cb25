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
//
// Cost: the set keeps a lower bound of the next due point of each unit and the number of
// dead records, so a pass in which nothing is due and no compaction is owed walks nothing.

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

// One timer. A null `method` marks the record as dead. The fields a pass reads come first.
struct TimerHandler {
  // The next due point, in the timer's unit.
  float exeTime = 0;
  // The period: seconds for a time timer, frames for a frame timer.
  float delay = 0;
  bool repeat = false;
  // True when the timer counts frames.
  bool userFrame = false;
  // For a repeating time timer: call once for every period missed, not just once.
  bool jumpFrame = false;
  // The owner, compared by identity; null once the timer is cleared.
  const void* caller = nullptr;
  TimerCallback method;
  std::any args;
  std::string key;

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
  // Calls a live record's callback inside a pass (see the .cpp), then clears a one-shot.
  void _fire(TimerHandler& handler, bool oneShot);
  // Empties a record of the list, counting it as dead.
  void _clearRecord(TimerHandler& handler);
  // Walks every record present; false when nothing could be due and no compaction is owed.
  bool _walkOwed() const;
  // Lowers the bound of the record's unit to its due point.
  void _noteDue(const TimerHandler& handler);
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
  // Records of _handlers whose owner is null (dead), kept exact so that a pass can skip its
  // walk and still count what it would have met.
  std::int32_t _dead = 0;
  // No live record of the unit is due before these points (lower bounds; -inf: unknown).
  float _nextTimeDue;
  float _nextFrameDue;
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
