#pragma once
// Returning the process to its start state between tests. Each process-wide facade
// registers a hook the first time its state is built; ResetForTests destroys every engine
// object, runs the hooks (most recent first), then resets the engine's own state (engine
// pumps included: systems that pump must register again after a reset).

#include <utility>

namespace engine {

void AddResetHook(void (*hook)());
void ResetForTests();

// The process-wide instance of `State`, value-initialised on first use and set back to
// `State{}` by ResetForTests. One per type: give each facade a state struct of its own.
template <class State>
State& ProcessState() {
  static State state{};
  static const bool hooked = (AddResetHook([] { ProcessState<State>() = State{}; }), true);
  (void)hooked;
  return state;
}

}  // namespace engine
