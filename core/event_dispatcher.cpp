#include "core/event_dispatcher.h"

#include <algorithm>
#include <utility>

namespace Ostrel {
namespace {

std::size_t IdentityOf(const void* owner, const IEventDispatcher::Listener& listener) {
  const auto o = reinterpret_cast<std::uintptr_t>(owner);
  return listener.Hash() ^ (o * 0x9E3779B97F4A7C15ull + (o >> 7));
}

bool SameEntry(const EventBin& bin, const EventDispatcher* target, const void* owner,
               const IEventDispatcher::Listener& listener) {
  return bin.target == target && bin.thisObject == owner && bin.listener == listener;
}

}  // namespace

EventDispatcher::~EventDispatcher() {
  *_alive = false;
  // Entries are destroyed while the dispatcher is still whole: destroying a listener may
  // release an owner that unsubscribes.
  auto lists = std::move(_dicEventListener);
  _dicEventListener.clear();
  lists.clear();
}

detail::EventBinList& EventDispatcher::Writable(ListSlot& slot) {
  if (slot->walkers > 0) {
    // The delivery that walks the list keeps the old one; the slot gets a copy.
    auto copy = std::make_shared<detail::EventBinList>();
    copy->bins = slot->bins;
    copy->identities = slot->identities;
    slot = std::move(copy);
  }
  return *slot;
}

IEventDispatcher& EventDispatcher::On(const std::string& type, Listener listener, const void* caller,
                                      std::int32_t priority, bool once) {
  auto& slot = _dicEventListener[type];
  if (!slot) slot = std::make_shared<detail::EventBinList>();
  InsertEventBin(slot, type, std::move(listener), caller, priority, once);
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
    for (const auto& bin : list->bins) {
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

bool EventDispatcher::InsertEventBin(ListSlot& slot, const std::string& type, Listener listener,
                                     const void* thisObject, std::int32_t priority, bool dispatchOnce) {
  const std::size_t identity = IdentityOf(thisObject, listener);
  const auto known = slot->identities.find(identity);
  if (known != slot->identities.end()) {
    const auto& bins = slot->bins;
    if (std::any_of(bins.begin(), bins.end(), [&](const EventBin& bin) { return SameEntry(bin, this, thisObject, listener); }))
      return false;
  }
  auto& list = Writable(slot);
  // The list is ordered by priority, highest first: the new entry goes behind every entry of
  // equal or higher priority.
  const auto at = std::partition_point(list.bins.begin(), list.bins.end(),
                                       [&](const EventBin& bin) { return bin.priority >= priority; });
  list.bins.insert(at, EventBin{type, std::move(listener), thisObject, priority, this, dispatchOnce});
  ++list.identities[identity];
  return true;
}

bool EventDispatcher::RemoveListener(const std::string& type, const Listener& listener, const void* caller) {
  const auto found = _dicEventListener.find(type);
  if (found == _dicEventListener.end()) return false;
  const std::size_t identity = IdentityOf(caller, listener);
  if (!found->second->identities.contains(identity)) return false;
  const auto& bins = found->second->bins;
  const auto at = std::find_if(bins.begin(), bins.end(), [&](const EventBin& bin) { return SameEntry(bin, this, caller, listener); });
  if (at == bins.end()) return false;
  const auto index = at - bins.begin();
  auto& list = Writable(found->second);
  // Destroyed after the erase, when the list is consistent again.
  const EventBin removed = std::move(list.bins[static_cast<std::size_t>(index)]);
  list.bins.erase(list.bins.begin() + index);
  const auto count = list.identities.find(identity);
  if (--count->second == 0) list.identities.erase(count);
  return true;
}

bool EventDispatcher::RemoveEventBin(const EventBin& bin) { return RemoveListener(bin.type, bin.listener, bin.thisObject); }

bool EventDispatcher::Deliver(detail::EventBinList& list, EventArgs& ev, const bool& alive) {
  ++list.walkers;
  struct Leave {
    detail::EventBinList& list;
    ~Leave() { --list.walkers; }
  } leave{list};
  // While this walk lasts no change touches `list.bins`: changes go to a copy.
  for (const auto& bin : list.bins) {
    if (bin.listener) bin.listener(ev);
    if (!alive) return false;
    if (bin.dispatchOnce) _onceList.push_back(bin);
    if (ev.IsPropagationImmediateStopped) break;
  }
  return true;
}

void EventDispatcher::notifyListener(EventArgs& ev) {
  const auto found = _dicEventListener.find(ev.Type);
  if (found == _dicEventListener.end() || found->second->bins.empty()) return;
  // Held for the delivery: a listener may replace the list, remove it or destroy the dispatcher.
  const ListSlot list = found->second;
  const std::shared_ptr<bool> alive = _alive;
  try {
    if (!Deliver(*list, ev, *alive)) return;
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
