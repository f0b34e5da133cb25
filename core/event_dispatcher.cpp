#include "core/event_dispatcher.h"

#include <utility>

namespace Ostrel {

EventDispatcher::~EventDispatcher() {
  *_alive = false;
  // Entries are destroyed while the dispatcher is still whole: destroying a listener may
  // release an owner that unsubscribes.
  auto lists = std::move(_dicEventListener);
  _dicEventListener.clear();
  lists.clear();
}

IEventDispatcher& EventDispatcher::On(const std::string& type, Listener listener, const void* caller,
                                      std::int32_t priority, bool once) {
  auto& list = _dicEventListener[type];
  InsertEventBin(list, type, std::move(listener), caller, priority, once);
  return *this;
}

IEventDispatcher& EventDispatcher::Once(const std::string& type, Listener listener, const void* caller,
                                        std::int32_t priority) {
  return On(type, std::move(listener), caller, priority, true);
}

IEventDispatcher& EventDispatcher::Off(const std::string& type, const Listener& listener, const void* caller) {
  RemoveListener(type, listener, caller);
  return *this;
}

IEventDispatcher& EventDispatcher::OffAll(const std::string& type) {
  // The removed lists are destroyed after the table is consistent again: destroying a
  // listener may release an owner that uses this dispatcher.
  if (type.empty()) {
    auto removed = std::move(_dicEventListener);
    _dicEventListener.clear();
  } else {
    auto removed = _dicEventListener.extract(type);
  }
  return *this;
}

IEventDispatcher& EventDispatcher::OffAllCaller(const void* caller) {
  std::vector<EventBin> owned;
  for (const auto& [name, list] : _dicEventListener) {
    for (const auto& bin : list) {
      if (bin.thisObject == caller) owned.push_back(bin);
    }
  }
  for (const auto& bin : owned) RemoveEventBin(bin);
  return *this;
}

bool EventDispatcher::HasEventListener(const std::string& type) const { return _dicEventListener.contains(type); }

void EventDispatcher::DispatchEvent(EventArgs& ev) {
  ev.Sender = this;
  notifyListener(ev);
}

bool EventDispatcher::DispatchEventWith(const std::string& type, std::any data) {
  if (!_dicEventListener.contains(type)) return true;
  auto ev = EventArgs::Create(type);
  ev->Sender = this;
  ev->Data = std::move(data);
  notifyListener(*ev);
  EventArgs::Release(*ev);
  return true;
}

bool EventDispatcher::InsertEventBin(std::vector<EventBin>& list, const std::string& type, Listener listener,
                                     const void* thisObject, std::int32_t priority, bool dispatchOnce) {
  std::size_t insertAt = list.size();
  bool lowerFound = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& bin = list[i];
    if (bin.target == this && bin.thisObject == thisObject && bin.listener == listener) return false;
    if (!lowerFound && bin.priority < priority) {
      insertAt = i;
      lowerFound = true;
    }
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(insertAt),
              EventBin{type, std::move(listener), thisObject, priority, this, dispatchOnce});
  return true;
}

bool EventDispatcher::RemoveListener(const std::string& type, const Listener& listener, const void* caller) {
  const auto found = _dicEventListener.find(type);
  if (found == _dicEventListener.end()) return false;
  auto& list = found->second;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->target == this && it->thisObject == caller && it->listener == listener) {
      // Destroyed after the erase, when the list is consistent again.
      const EventBin removed = std::move(*it);
      list.erase(it);
      return true;
    }
  }
  return false;
}

bool EventDispatcher::RemoveEventBin(const EventBin& bin) { return RemoveListener(bin.type, bin.listener, bin.thisObject); }

void EventDispatcher::notifyListener(EventArgs& ev) {
  const auto found = _dicEventListener.find(ev.Type);
  if (found == _dicEventListener.end() || found->second.empty()) return;
  const std::vector<EventBin> snapshot = found->second;
  // A listener may destroy this dispatcher; then nothing more is delivered or removed.
  const std::shared_ptr<bool> alive = _alive;
  try {
    for (const auto& bin : snapshot) {
      if (bin.listener) bin.listener(ev);
      if (!*alive) return;
      if (bin.dispatchOnce) _onceList.push_back(bin);
      if (ev.IsPropagationImmediateStopped) break;
    }
  } catch (...) {
    // A throwing listener must not leave the once-entries that already ran registered for
    // the next delivery: remove them as the end of the delivery would have. The thrower
    // itself was not reached by the push and stays registered.
    if (*alive) RemovePushedOnceEntries();
    throw;
  }
  RemovePushedOnceEntries();
}

void EventDispatcher::RemovePushedOnceEntries() {
  while (!_onceList.empty()) {
    const EventBin bin = std::move(_onceList.back());
    _onceList.pop_back();
    if (bin.target) bin.target->RemoveEventBin(bin);
  }
}

}  // namespace Ostrel
