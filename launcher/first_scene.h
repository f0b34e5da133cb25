#pragma once
// The first scene of the app, built in code in its order: the in-game log console's object
// (named by the `logConsoleName` setting), the download screen with its package's tree on a
// UI panel, and the start-up component, which takes over from the next frame.

#include "engine/handle.h"
#include "engine/object.h"
#include "launcher/app_startup.h"
#include "launcher/download_ui.h"

namespace LumbraStartup {

struct FirstScene {
  engine::Handle<engine::GameObject> console;
  engine::Handle<DownloadUI> screen;
  engine::Handle<AppStartup> startup;
};

FirstScene BuildFirstScene();

}  // namespace LumbraStartup
