#include "core/timer.h"

#include <cmath>
#include <functional>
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

TimerData::TimerData() : currTimer(engine::Time::GameTime()), _lastTimer(currTimer) {}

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
  if (found != _map.end()) found->second->Clear();
}

void TimerData::clearAll(const void* caller) {
  if (!caller) return;
  // By index over the records present at entry: emptying a record may release an owner
  // whose destructor registers timers, which appends to the list.
  const std::size_t present = _handlers.size();
  for (std::size_t i = 0; i < present; ++i) {
    if (_handlers[i]->caller == caller) _handlers[i]->Clear();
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
  };

  if (coverBefore) {
    if (const auto found = _map.find(key); found != _map.end()) {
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

void TimerData::Update() {
  // Wraps around at its limit instead of overflowing.
  currFrame = static_cast<std::int32_t>(static_cast<std::uint32_t>(currFrame) + 1u);
  const float now = engine::Time::GameTime();
  _delta = now - _lastTimer;
  _lastTimer = now;
  currTimer += _delta;
  _count = 0;
  const bool longGap = _delta > kLongGap;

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
    if (point < handler.exeTime) continue;
    if (!handler.repeat) {
      handler.Run(true);
      continue;
    }
    _runRepeating(handler, point, longGap);
  }

  if (currFrame % kCompactEveryFrames == 0 || _count > kCompactDeadRecords) _clearHandlers();
}

void TimerData::_runRepeating(TimerHandler& handler, float point, bool longGap) {
  if (!handler.jumpFrame || longGap) {
    // One call; missed periods are skipped to the first boundary at or after the point.
    handler.exeTime += handler.delay;
    handler.Run(false);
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
    handler.Run(false);
    if (!advanced) break;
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
