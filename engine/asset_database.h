#pragma once
// The editor's asset database, used in the simulation mode in place of bundles: assets and
// scenes are read straight from the content builder's source folder by their catalogue
// path ("Assets/UI/Icon.png"), following the rules of asset_source.h. Loaded objects are
// owned by the engine and reused per path. A path that is absolute, climbs out of the
// folder or names no file gives nothing. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "engine/async_operation.h"
#include "engine/handle.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace engine {

struct AssetDatabase {
  // The source folder; empty (the default) means the working folder.
  static const std::string& SourceRoot();
  static void SetSourceRoot(std::string folder);

  // The main object at `path` when it matches `type` (nullptr: any), else its first
  // matching sub-asset, else a null handle.
  static Handle<Object> LoadAssetAtPath(const std::string& path, const Type* type = nullptr);
  // The main object and every sub-asset at `path`, main first; empty when there is none.
  static std::vector<Handle<Object>> LoadAllAssetsAtPath(const std::string& path);

  // Opens the scene file at `path` within the call; false (warning logged) when it cannot.
  static bool LoadSceneInPlayMode(const std::string& path, LoadSceneMode mode);
  // The same in the pump of the next frame; nullptr (warning logged) when it cannot.
  static std::shared_ptr<AsyncOperation> LoadSceneAsyncInPlayMode(const std::string& path, LoadSceneMode mode);
};

}  // namespace engine
