#pragma once
// The event object handed to the listeners of an `IEventDispatcher`. The dispatching code
// owns it; a dispatch sets `Sender`, listeners may stop the delivery or hand data back
// through `TransmitData`, which the framework never clears. Nothing is pooled: `Create`
// always makes a new object. Main thread only.

#include <any>
#include <concepts>
#include <memory>
#include <string>

namespace Ostrel {

class IEventDispatcher;

// Listeners that keep an event past its delivery take `weak_from_this().lock()`: it shares
// the events made by `Create` (as `DispatchEventWith` and the static `DispatchEvent` make
// them) and is empty for an event the dispatching code keeps on its stack.
class EventArgs : public std::enable_shared_from_this<EventArgs> {
 public:
  // The dispatcher that delivers the event; set by the dispatch. Borrowed.
  IEventDispatcher* Sender = nullptr;
  // The payload given by the dispatching code.
  std::any Data;
  // The event name; selects the listeners.
  std::string Type;
  // Set by a listener to stop the delivery to the listeners behind it.
  bool IsPropagationImmediateStopped = false;
  // Data that a listener hands back to the dispatching code.
  std::any TransmitData;

  EventArgs() = default;
  explicit EventArgs(std::string type);
  EventArgs(std::string type, std::any data);
  virtual ~EventArgs() = default;

  void StopImmediatePropagation();
  void SetTransmitData(std::any data);

  // A new event of class T with its `Type` set. Every call makes a new object.
  template <class T = EventArgs>
    requires std::derived_from<T, EventArgs> && std::default_initializable<T>
  static std::shared_ptr<T> Create(std::string type) {
    auto ev = std::make_shared<T>();
    ev->Type = std::move(type);
    return ev;
  }

  // The same as Clean() on `ev`; the object is not pooled.
  static void Release(EventArgs& ev);

  // Makes a plain event with Create(type), sets its Data, delivers it through `target`, then
  // clears its Data and stop flag.
  static void DispatchEvent(IEventDispatcher& target, std::string type, std::any data = {});

 protected:
  // Data back to empty and the stop flag cleared; Sender, Type and TransmitData stay.
  void Clean();
};

}  // namespace Ostrel
