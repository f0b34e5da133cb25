#pragma once
// Open scenes. The engine starts with one empty scene; opening a scene in single mode
// destroys every object of the open scenes except those marked to survive scene loads.
// The holder of the survivors is not listed among the open scenes. Bundle scenes are
// loaded through scene_loading.h; this is the bookkeeping they share.

#include <functional>
#include <string>

#include "engine/type.h"

namespace engine {

enum class LoadSceneMode { Single, Additive };

struct Scene {
  int handle = 0;
  std::string name;
  bool IsValid() const { return handle > 0; }
  friend bool operator==(const Scene& a, const Scene& b) { return a.handle == b.handle; }
};

struct SceneManager {
  static int SceneCount();
  // The open scene at `index` in opening order; an invalid scene when out of range.
  static Scene GetSceneAt(int index);
  static Scene GetActiveScene();
  static Scene GetSceneByName(const std::string& name);
  static bool SetActiveScene(const Scene& scene);

  // Opens a new, empty scene named `name`. Single mode first closes every open scene;
  // the new scene becomes the active one in both modes. `populate`, when given, runs with
  // the new scene active, so the objects it creates belong to it.
  static Scene OpenScene(const std::string& name, LoadSceneMode mode,
                         const std::function<void()>& populate = nullptr);
  // Closes an open scene, destroying its objects; false when it is not open.
  static bool CloseScene(const Scene& scene);
};

}  // namespace engine

// The type of scene requests (request keys end in "[Scene]").
ENGINE_DECLARE_TYPE(engine::Scene, "Engine.Scene", void);
