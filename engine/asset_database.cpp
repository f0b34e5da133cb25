/*
 * Serves assets and scenes from files under a source root kept in one shared state. Asset loads go
 * through Objects(), which returns a path's kept objects while all are alive and otherwise reads
 * the file and builds them anew; the public loads filter that list or copy it into handles. Scene
 * loads keep nothing: each call reads the file and passes its bytes to SceneLoading. A reset
 * destroys the kept objects and empties the root.
 */
#include "engine/asset_database.h"

#include <unordered_map>

#include "engine/asset_object.h"
#include "engine/asset_source.h"
#include "engine/log.h"
#include "engine/reset.h"
#include "engine/scene_loading.h"

namespace engine {
namespace {

struct DatabaseState {
  std::string root;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Object>>> loaded;  // main first
};

void ResetDatabase();

DatabaseState& State() {
  static DatabaseState state;
  // A static initialiser runs once, so the hook is added on first use of the state and not again
  // on later calls.
  static const bool hooked = (AddResetHook(&ResetDatabase), true);
  (void)hooked;
  return state;
}

void ResetDatabase() {
  auto& s = State();
  for (const auto& [path, objects] : s.loaded)
    for (const auto& o : objects) DestroyImmediate(o.get());
  s = DatabaseState{};
}

// One destroyed object is enough to have the whole list rebuilt; an empty list also counts as not
// alive.
bool AllAlive(const std::vector<std::shared_ptr<Object>>& objects) {
  for (const auto& o : objects)
    if (!o->IsAlive()) return false;
  return !objects.empty();
}

// The objects of the asset at `path`, read on first use; empty when it cannot be read.
const std::vector<std::shared_ptr<Object>>& Objects(const std::string& path) {
  static const std::vector<std::shared_ptr<Object>> none;
  auto& s = State();
  if (auto it = s.loaded.find(path); it != s.loaded.end() && AllAlive(it->second)) return it->second;
  // A scene path gives an empty list with no warning, since scenes open through the scene loads
  // below.
  if (AssetSource::IsScenePath(path)) return none;
  std::string error;
  auto entry = AssetSource::Read(s.root, path, &error);
  if (!entry) {
    Debug::LogWarning("AssetDatabase: " + error);
    return none;
  }
  std::vector<std::shared_ptr<Object>> objects;
  objects.push_back(AssetTypes::Create(entry->type, SceneLoading::SceneNameOf(path), std::move(entry->bytes)));
  for (auto& sub : entry->subAssets) objects.push_back(AssetTypes::Create(sub.type, sub.name, std::move(sub.bytes)));
  // Replaces a list with destroyed objects, if there was one, and returns a reference to the
  // stored vector, not to the local.
  return s.loaded[path] = std::move(objects);
}

std::optional<BundleEntry> ReadScene(const std::string& path) {
  std::string error;
  std::optional<BundleEntry> entry;
  if (!AssetSource::IsScenePath(path))
    error = "not a scene file: " + path;
  else
    entry = AssetSource::Read(State().root, path, &error);
  if (!entry) Debug::LogWarning("AssetDatabase: " + error);
  return entry;
}

}  // namespace

const std::string& AssetDatabase::SourceRoot() { return State().root; }

void AssetDatabase::SetSourceRoot(std::string folder) {
  auto& s = State();
  if (s.root == folder) return;
  s.root = std::move(folder);
  s.loaded.clear();
}

Handle<Object> AssetDatabase::LoadAssetAtPath(const std::string& path, const Type* type) {
  // Relies on main-first order: for an Icon.png whose sidecar says "Sprite Icon_0", a null type
  // gives the texture, while Sprite skips it and gives Icon_0.
  for (const auto& o : Objects(path))
    if (IsAssetOfType(*o, type)) return Handle<Object>(o);
  return nullptr;
}

std::vector<Handle<Object>> AssetDatabase::LoadAllAssetsAtPath(const std::string& path) {
  std::vector<Handle<Object>> out;
  for (const auto& o : Objects(path)) out.emplace_back(o);
  return out;
}

bool AssetDatabase::LoadSceneInPlayMode(const std::string& path, LoadSceneMode mode) {
  auto entry = ReadScene(path);
  if (!entry) return false;
  SceneLoading::OpenFromPayload(SceneLoading::SceneNameOf(path), entry->bytes, mode);
  return true;
}

std::shared_ptr<AsyncOperation> AssetDatabase::LoadSceneAsyncInPlayMode(const std::string& path, LoadSceneMode mode) {
  auto entry = ReadScene(path);
  if (!entry) return nullptr;
  return SceneLoading::ScheduleFromPayload(SceneLoading::SceneNameOf(path), std::move(entry->bytes), mode);
}

}  // namespace engine
