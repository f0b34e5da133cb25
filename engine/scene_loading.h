#pragma once
// Loading scenes held by scene bundles (asset_bundle.h) on top of the open-scenes
// bookkeeping of scene.h. A scene is found by its path or by its bare name (file name
// without folders and extension) in the loaded scene bundles, in load order. Its payload
// lists the names of its root objects, one per line; loading opens a scene of the bare
// name (single mode: replacing the open scenes, whose objects are destroyed except those
// marked to survive scene loads; additive: beside them) and creates those objects in it.
// A loaded scene stays open when its bundle is unloaded. Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "engine/async_operation.h"
#include "engine/scene.h"

namespace engine {

struct SceneLoading {
  // Loads the scene within the call: on return it is the last of the open scenes. False,
  // with a warning in the engine log, when no loaded scene bundle holds it.
  static bool LoadScene(const std::string& nameOrPath, LoadSceneMode mode);
  // Loads the scene in the pump of the next frame; nullptr, with a warning, when no loaded
  // scene bundle holds it now.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& nameOrPath, LoadSceneMode mode);

  // The file name of `path` without its folders and its extension ("Assets/Scenes/Battle.scene"
  // and "Assets/Scenes/Battle" give "Battle").
  static std::string SceneNameOf(std::string_view path);

  // Opens a scene named `name` from a scene payload (root object names, one per line).
  // Shared with the editor's asset database.
  static Scene OpenFromPayload(const std::string& name, std::string_view payload, LoadSceneMode mode);
  // A scene operation over a payload already read; finishes in the next frame's pump.
  static std::shared_ptr<AsyncOperation> ScheduleFromPayload(std::string name, std::string payload,
                                                             LoadSceneMode mode);
};

}  // namespace engine
