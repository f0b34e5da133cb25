/*
 * Puts the download screen and its UI panel on one object, stores the panel in the screen's
 * UIPanel field, and returns handles to the console, screen and start-up component.
 */
#include "launcher/first_scene.h"

#include "core/settings.h"
#include "engine/ui/panel.h"

namespace LumbraStartup {

FirstScene BuildFirstScene() {
  FirstScene scene;
  scene.console = engine::GameObject::Create(Ostrel::Settings::Current().logConsoleName);
  auto screenObject = engine::GameObject::Create("DownloadUI");
  scene.screen = screenObject->AddComponent<DownloadUI>();
  scene.screen->UIPanel = screenObject->AddComponent<engine::ui::UIPanel>(BuildDownloadScreen());
  scene.startup = engine::GameObject::Create("AppStartup")->AddComponent<AppStartup>();
  return scene;
}

}  // namespace LumbraStartup
