/*
 * Constructs and resets events, and runs a one-off dispatch that creates an event, fills it,
 * delivers it through the target and then cleans it.
 */
#include "core/event_args.h"

#include <utility>

#include "core/event_dispatcher.h"

namespace Ostrel {

EventArgs::EventArgs(std::string type) : Type(std::move(type)) {}

EventArgs::EventArgs(std::string type, std::any data) : Data(std::move(data)), Type(std::move(type)) {}

void EventArgs::StopImmediatePropagation() { IsPropagationImmediateStopped = true; }

void EventArgs::SetTransmitData(std::any data) { TransmitData = std::move(data); }

void EventArgs::Clean() {
  Data.reset();
  IsPropagationImmediateStopped = false;
}

void EventArgs::Release(EventArgs& ev) { ev.Clean(); }

void EventArgs::DispatchEvent(IEventDispatcher& target, std::string type, std::any data) {
  auto ev = Create(std::move(type));
  ev->Data = std::move(data);
  target.DispatchEvent(*ev);
  // Listeners that kept a shared pointer to the event find Data empty from here on, so they must
  // copy the payload during delivery.
  ev->Clean();
}

}  // namespace Ostrel
