#pragma once
// Returning the process to its start state between tests. Each process-wide facade
// registers a hook the first time its state is built; ResetForTests destroys every engine
// object, runs the hooks (most recent first), then resets the engine's own state.

namespace engine {

void AddResetHook(void (*hook)());
void ResetForTests();

}  // namespace engine
