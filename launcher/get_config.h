#pragma once
// The configuration step of start-up: one GET of `AppInfo::ConfigUrl()` through the
// engine's web request, bounded by the `configTimeoutSeconds` setting (a request that runs
// out counts as failed), then the reply applied in this order: the properties kept for the
// game, the content server address, the analytics address, the logging switch
// (`openDebug` 1 on, anything else off) and the log console (shown when logging is on).
// A failed request applies nothing; either way the routine ends with the client-progress
// report "step_webconfig" "0". Start it on a component and wait until it ends.

#include "engine/coroutine.h"
#include "engine/handle.h"
#include "engine/object.h"

namespace LumbraStartup {

// `logConsole` may be null: no console to show.
engine::Coroutine GetConfig(engine::Handle<engine::GameObject> logConsole);

}  // namespace LumbraStartup
