#include "core/timer.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/frame_hub.h"
#include "engine/reset.h"
#include "engine/time.h"

namespace Ostrel {
namespace {

// A pass longer than this (seconds) catches repeating timers up with a single call.
constexpr float kLongGap = 30000.0f;
// Compaction runs on every pass whose frame count is a multiple of this ...
constexpr std::int32_t kCompactEveryFrames = 200;
// ... and on any pass that met more dead records than this.
constexpr std::int32_t kCompactDeadRecords = 30;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

void CheckArguments(const void* caller, const TimerCallback& method, const char* operation) {
  if (!caller) throw std::invalid_argument(std::string("Timer.") + operation + ": caller must not be null");
  if (!method) throw std::invalid_argument(std::string("Timer.") + operation + ": method must not be null");
}

}  // namespace

// ---- TimerHandler ----

void TimerHandler::Clear() {
  // What the record held goes only once the record is empty: it may release an owner whose
  // destructor cancels or registers timers.
  caller = nullptr;
  const TimerCallback oldMethod = std::exchange(method, nullptr);
  const std::any oldArgs = std::exchange(args, std::any());
}

void TimerHandler::Run(bool withClear) {
  if (!caller) {
    Clear();
    return;
  }
  if (method) {
    const TimerCallback call = method;
    const std::any argument = args;
    call(argument);
  }
  if (withClear) Clear();
}

// ---- TimerData ----

TimerData::TimerData()
    : currTimer(engine::Time::GameTime()), _lastTimer(currTimer), _nextTimeDue(kInfinity), _nextFrameDue(kInfinity) {}

void TimerData::once(float delay, const void* caller, TimerCallback method, std::any args, bool coverBefore) {
  CheckArguments(caller, method, "Once");
  _create(false, false, delay, caller, std::move(method), std::move(args), coverBefore);
}

void TimerData::loop(float delay, const void* caller, TimerCallback method, std::any args, bool coverBefore,
                     bool jumpFrame) {
  CheckArguments(caller, method, "Loop");
  if (auto* handler = _create(false, true, delay, caller, std::move(method), std::move(args), coverBefore))
    handler->jumpFrame = jumpFrame;
}

void TimerData::frameOnce(std::int32_t delay, const void* caller, TimerCallback method, std::any args,
                          bool coverBefore) {
  CheckArguments(caller, method, "FrameOnce");
  _create(true, false, static_cast<float>(delay), caller, std::move(method), std::move(args), coverBefore);
}

void TimerData::frameLoop(std::int32_t delay, const void* caller, TimerCallback method, std::any args,
                          bool coverBefore) {
  CheckArguments(caller, method, "FrameLoop");
  _create(true, true, static_cast<float>(delay), caller, std::move(method), std::move(args), coverBefore);
}

void TimerData::clear(const void* caller, const TimerCallback& method) {
  CheckArguments(caller, method, "Clear");
  const auto found = _map.find(_key(caller, method));
  if (found != _map.end()) _clearRecord(*found->second);
}

void TimerData::clearAll(const void* caller) {
  if (!caller) return;
  // By index over the records present at entry: emptying a record may release an owner
  // whose destructor registers timers, which appends to the list.
  const std::size_t present = _handlers.size();
  for (std::size_t i = 0; i < present; ++i) {
    if (_handlers[i]->caller == caller) _clearRecord(*_handlers[i]);
  }
}

std::string TimerData::ToString() const {
  return "handlers:" + std::to_string(_handlers.size()) + "pool:" + std::to_string(_pool().size());
}

std::string TimerData::_key(const void* caller, const TimerCallback& method) {
  return std::to_string(std::hash<const void*>{}(caller)) + "_" + std::to_string(method.Hash());
}

TimerHandler* TimerData::_create(bool useFrame, bool repeat, float delay, const void* caller, TimerCallback method,
                                 std::any args, bool coverBefore) {
  if (delay <= 0) {
    method(args);
    return nullptr;
  }
  const float point = useFrame ? static_cast<float>(currFrame) : currTimer + (engine::Time::GameTime() - _lastTimer);
  auto key = _key(caller, method);

  auto assign = [&](TimerHandler& handler) {
    handler.repeat = repeat;
    handler.userFrame = useFrame;
    handler.delay = delay;
    handler.caller = caller;
    // A reprogrammed record's old callback and argument go only once it is whole again.
    const TimerCallback oldMethod = std::exchange(handler.method, std::move(method));
    const std::any oldArgs = std::exchange(handler.args, std::move(args));
    handler.exeTime = point + delay;
    _noteDue(handler);
  };

  if (coverBefore) {
    if (const auto found = _map.find(key); found != _map.end()) {
      if (!found->second->caller) --_dead;  // a dead record of the list comes back to life
      assign(*found->second);
      return found->second;
    }
  }

  std::unique_ptr<TimerHandler> handler;
  auto& pool = _pool();
  if (!pool.empty()) {
    handler = std::move(pool.front());
    pool.pop_front();
  } else {
    handler = std::make_unique<TimerHandler>();
  }
  assign(*handler);
  handler->key = key;
  TimerHandler* stored = handler.get();
  _map[std::move(key)] = stored;
  _handlers.push_back(std::move(handler));
  return stored;
}

void TimerData::_noteDue(const TimerHandler& handler) {
  float& bound = handler.userFrame ? _nextFrameDue : _nextTimeDue;
  if (std::isnan(handler.exeTime))
    bound = -kInfinity;  // never "not yet due": due in every pass
  else if (handler.exeTime < bound)
    bound = handler.exeTime;
}

bool TimerData::_walkOwed() const {
  return !(static_cast<float>(currFrame) < _nextFrameDue) || !(currTimer < _nextTimeDue);
}

void TimerData::_clearRecord(TimerHandler& handler) {
  // Counted first: releasing what the record held may revive it.
  if (handler.caller) ++_dead;
  handler.Clear();
}

void TimerData::Update() {
  // Wraps around at its limit instead of overflowing.
  currFrame = static_cast<std::int32_t>(static_cast<std::uint32_t>(currFrame) + 1u);
  const float now = engine::Time::GameTime();
  _delta = now - _lastTimer;
  _lastTimer = now;
  currTimer += _delta;
  const bool longGap = _delta > kLongGap;

  if (!_walkOwed()) {
    // Nothing is due: the walk would only have counted the dead records.
    _count = _dead;
  } else {
    _count = 0;
    // The bounds are made again from the records walked; registrations during the pass
    // lower them as usual. A pass left by an exception leaves them unknown.
    _nextTimeDue = _nextFrameDue = kInfinity;
    float timeDue = kInfinity, frameDue = kInfinity;
    struct Bounds {
      TimerData& set;
      float& timeDue;
      float& frameDue;
      bool complete = false;
      ~Bounds() {
        set._nextTimeDue = complete ? std::min(set._nextTimeDue, timeDue) : -kInfinity;
        set._nextFrameDue = complete ? std::min(set._nextFrameDue, frameDue) : -kInfinity;
      }
    } bounds{*this, timeDue, frameDue};

    // Records appended by callbacks wait for the next pass. Index access only: callbacks may
    // append and so move the list's storage, but the records themselves stay in place.
    const std::size_t present = _handlers.size();
    for (std::size_t i = 0; i < present; ++i) {
      TimerHandler& handler = *_handlers[i];
      if (!handler.method) {
        ++_count;
        continue;
      }
      const float point = handler.userFrame ? static_cast<float>(currFrame) : currTimer;
      if (!(point < handler.exeTime)) {
        if (handler.repeat)
          _runRepeating(handler, point, longGap);
        else
          _fire(handler, true);
      }
      if (!handler.caller) continue;
      float& due = handler.userFrame ? frameDue : timeDue;
      if (std::isnan(handler.exeTime))
        due = -kInfinity;
      else if (handler.exeTime < due)
        due = handler.exeTime;
    }
    bounds.complete = true;
  }

  if (currFrame % kCompactEveryFrames == 0 || _count > kCompactDeadRecords) _clearHandlers();
}

// The callback and its argument are moved out of the record for the call, so that the
// callback may clear or reprogram its own record, and put back when the call left the record
// untouched (an exception included: a one-shot that threw then runs again). A one-shot is
// cleared after the call; what it held goes only once the record is empty.
void TimerData::_fire(TimerHandler& handler, bool oneShot) {
  if (!handler.caller) {
    _clearRecord(handler);
    return;
  }
  TimerCallback call(std::move(handler.method));
  handler.method = nullptr;
  std::any argument(std::move(handler.args));
  handler.args.reset();
  struct PutBack {
    TimerHandler& handler;
    TimerCallback& call;
    std::any& argument;
    ~PutBack() {
      if (handler.caller && !handler.method) {
        handler.method = std::move(call);
        handler.args = std::move(argument);
      }
    }
  };
  {
    PutBack putBack{handler, call, argument};
    call(argument);
  }
  if (oneShot) _clearRecord(handler);
}

void TimerData::_runRepeating(TimerHandler& handler, float point, bool longGap) {
  if (!handler.jumpFrame || longGap) {
    // One call; missed periods are skipped to the first boundary at or after the point.
    handler.exeTime += handler.delay;
    _fire(handler, false);
    if (point > handler.exeTime)
      handler.exeTime += handler.delay * std::ceil((point - handler.exeTime) / handler.delay);
    return;
  }
  // One call for every elapsed period. Far out on a large clock, adding the period no longer
  // moves the due point (single precision); then this pass stops catching up instead of
  // calling forever.
  while (!(point < handler.exeTime)) {
    const float before = handler.exeTime;
    handler.exeTime += handler.delay;
    const bool advanced = handler.exeTime > before;
    _fire(handler, false);
    if (!advanced || !handler.method) break;
  }
}

void TimerData::_clearHandlers() {
  for (auto& handler : _handlers) {
    if (handler->method) {
      _temp.push_back(std::move(handler));
    } else {
      _recoverHandler(std::move(handler));
    }
  }
  _handlers.clear();
  std::swap(_handlers, _temp);
  _dead = 0;
}

void TimerData::_recoverHandler(std::unique_ptr<TimerHandler> handler) {
  const auto found = _map.find(handler->key);
  if (found == _map.end() || found->second != handler.get()) return;  // dropped
  _map.erase(found);
  handler->Clear();
  _pool().push_back(std::move(handler));
}

namespace {

struct TimerPool {
  std::deque<std::unique_ptr<TimerHandler>> records;
};

struct TimerSet {
  std::unique_ptr<TimerData> set;
};

std::unique_ptr<TimerData>& ProcessSet() { return engine::ProcessState<TimerSet>().set; }

}  // namespace

std::deque<std::unique_ptr<TimerHandler>>& TimerData::_pool() { return engine::ProcessState<TimerPool>().records; }

// ---- Timer ----

TimerData& Timer::Set() {
  auto& set = ProcessSet();
  if (set) return *set;
  set = std::make_unique<TimerData>();
  if (auto* hub = FrameHub::Inst()) hub->OnUpdate += &Timer::Update;
  return *set;
}

void Timer::Update() {
  if (auto& set = ProcessSet()) set->Update();
}

void Timer::Once(float delay, const void* caller, TimerCallback method, std::any args, bool coverBefore) {
  Set().once(delay, caller, std::move(method), std::move(args), coverBefore);
}

void Timer::Loop(float delay, const void* caller, TimerCallback method, std::any args, bool coverBefore,
                 bool jumpFrame) {
  Set().loop(delay, caller, std::move(method), std::move(args), coverBefore, jumpFrame);
}

void Timer::FrameOnce(std::int32_t delay, const void* caller, TimerCallback method, std::any args, bool coverBefore) {
  Set().frameOnce(delay, caller, std::move(method), std::move(args), coverBefore);
}

void Timer::FrameLoop(std::int32_t delay, const void* caller, TimerCallback method, std::any args, bool coverBefore) {
  Set().frameLoop(delay, caller, std::move(method), std::move(args), coverBefore);
}

void Timer::Clear(const void* caller, const TimerCallback& method) { Set().clear(caller, method); }

void Timer::ClearAll(const void* caller) { Set().clearAll(caller); }

const TimerData& Timer::Data() { return Set(); }

}  // namespace Ostrel
