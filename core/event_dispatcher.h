#pragma once
// Named events with priority-ordered listeners. Listeners register for a name with an owner
// (compared by identity), a priority (higher is called earlier; equal priorities keep their
// registration order) and an optional once flag. A dispatch calls the name's listeners
// synchronously, in order, as the list stood when the dispatch began, so listeners may
// register, remove and dispatch again while they run. Listeners are not guarded: an
// exception ends the delivery and reaches the dispatching code. Main thread only.
//
// Cost: a delivery walks the live list without copying it; a change made while a delivery
// walks a list goes to a copy of it (copy on write), so only such a change pays for one.
// A registration finds duplicates through a hashed index of the entries' identities.
//
// Used as a base class or as a member. A listener may destroy the dispatcher that delivers
// to it: the delivery then ends after that listener. The owners of its listeners must stay
// alive while a delivery that has them in its snapshot runs. Removed entries are destroyed
// only once the lists are consistent again, so what their captures release may use the
// dispatcher.

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/event_args.h"
#include "engine/delegate.h"

namespace Ostrel {

class IEventDispatcher {
 public:
  // Two listeners are equal when they are the same function bound to the same object
  // (engine::Delegate equality); a lambda is equal only to copies of the same Delegate.
  using Listener = engine::Delegate<void(EventArgs&)>;

  virtual ~IEventDispatcher() = default;

  // Registration operations return the dispatcher, so that calls can be chained.
  virtual IEventDispatcher& On(const std::string& type, Listener listener, const void* caller,
                               std::int32_t priority = 0, bool once = false) = 0;
  virtual IEventDispatcher& Once(const std::string& type, Listener listener, const void* caller,
                                 std::int32_t priority = 0) = 0;
  virtual IEventDispatcher& Off(const std::string& type, const Listener& listener, const void* caller) = 0;
  virtual IEventDispatcher& OffAll(const std::string& type = "") = 0;
  virtual IEventDispatcher& OffAllCaller(const void* caller) = 0;
  virtual bool HasEventListener(const std::string& type) const = 0;
  virtual void DispatchEvent(EventArgs& ev) = 0;
  virtual bool DispatchEventWith(const std::string& type, std::any data = {}) = 0;
};

class EventDispatcher;

// One registration, copied into and out of the lists.
struct EventBin {
  std::string type;
  IEventDispatcher::Listener listener;
  const void* thisObject = nullptr;
  std::int32_t priority = 0;
  // The dispatcher holding the entry. Borrowed.
  EventDispatcher* target = nullptr;
  bool dispatchOnce = false;
};

namespace detail {
// One name's entries in delivery order, with an index of their identities.
struct EventBinList {
  std::vector<EventBin> bins;
  // How many entries share each identity hash (owner and listener), so that a registration
  // looks for a duplicate only among entries of the same hash.
  std::unordered_map<std::size_t, std::uint32_t> identities;
  // Deliveries walking `bins` now; a change made meanwhile is made to a copy.
  int walkers = 0;
};
}  // namespace detail

class EventDispatcher : public IEventDispatcher {
 public:
  EventDispatcher() = default;
  // Entries point back at their dispatcher, so a dispatcher is neither copied nor moved.
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;
  ~EventDispatcher() override;

  // Creates the name's list on first use. A registration with the same owner and an equal
  // listener as an existing entry is ignored: that entry keeps its priority and once flag.
  IEventDispatcher& On(const std::string& type, Listener listener, const void* caller, std::int32_t priority = 0,
                       bool once = false) final;
  IEventDispatcher& Once(const std::string& type, Listener listener, const void* caller,
                         std::int32_t priority = 0) final;
  // Removes the first entry of the name with that owner and an equal listener, if any.
  IEventDispatcher& Off(const std::string& type, const Listener& listener, const void* caller) final;
  // The empty name removes every name's list; any other name removes that name's list.
  IEventDispatcher& OffAll(const std::string& type = "") final;
  // Removes every entry of that owner; the lists stay, also when they become empty.
  IEventDispatcher& OffAllCaller(const void* caller) final;
  // True while the name has a list, even an empty one (a list leaves only through OffAll).
  bool HasEventListener(const std::string& type) const final;
  // Sets ev.Sender and delivers ev. The event is not cleaned afterwards.
  void DispatchEvent(EventArgs& ev) final;
  // Delivers a new plain event when the name has a list, then cleans it (its TransmitData
  // does not reach the caller). Always returns true.
  bool DispatchEventWith(const std::string& type, std::any data = {}) final;

 private:
  using ListSlot = std::shared_ptr<detail::EventBinList>;

  bool InsertEventBin(ListSlot& list, const std::string& type, Listener listener, const void* thisObject,
                      std::int32_t priority, bool dispatchOnce);
  bool RemoveListener(const std::string& type, const Listener& listener, const void* caller);
  bool RemoveEventBin(const EventBin& bin);
  void notifyListener(EventArgs& ev);
  // Calls the entries of `list` in order until the event is stopped; false when a listener
  // destroyed the dispatcher.
  bool Deliver(detail::EventBinList& list, EventArgs& ev, const bool& alive);
  void RemovePushedOnceEntries();
  // The list of `slot`, made private to the slot first when a delivery walks it.
  static detail::EventBinList& Writable(ListSlot& slot);

  std::unordered_map<std::string, ListSlot> _dicEventListener;
  // Once-entries reached by deliveries and waiting for removal; shared by nested deliveries.
  std::vector<EventBin> _onceList;
  // False once the dispatcher is destroyed; a delivery holds a copy to notice it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace Ostrel
