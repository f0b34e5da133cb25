/*
 * Looks up a scene in the loaded bundles and turns its text payload into an open scene with one
 * root object per non-blank line. The immediate and the deferred load share the lookup and the
 * same OpenFromPayload; they differ in when it runs. A found entry belongs to its bundle, so both
 * copy the payload before any scene is opened or closed.
 */
#include "engine/scene_loading.h"

#include "engine/asset_bundle.h"
#include "engine/log.h"
#include "engine/object.h"

namespace engine {
namespace {

// Owns its name and payload, so Execute needs nothing from the bundle. Construction does not call
// Schedule; Start does.
class SceneLoadOperation final : public AsyncOperation {
 public:
  SceneLoadOperation(std::string name, std::string payload, LoadSceneMode mode)
      : _name(std::move(name)), _payload(std::move(payload)), _mode(mode) {}
  void Start() { Schedule(); }

 private:
  void Execute() override { SceneLoading::OpenFromPayload(_name, _payload, _mode); }
  std::string _name;
  std::string _payload;
  LoadSceneMode _mode;
};

// The first bundle with a match wins. The result points into that bundle's data, so it is of use
// only while the bundle stays loaded.
const BundleEntryView* FindInLoadedBundles(const std::string& nameOrPath) {
  for (const auto& handle : AssetBundle::GetAllLoadedAssetBundles())
    if (const auto* entry = handle->FindScene(nameOrPath)) return entry;
  return nullptr;
}

void WarnMissing(const std::string& nameOrPath) {
  Debug::LogWarning("Scene '" + nameOrPath + "' cannot be loaded: no loaded scene bundle holds it");
}

}  // namespace

std::string SceneLoading::SceneNameOf(std::string_view path) {
  // Folders go first, so a dot in a folder name is not taken for the extension. Only the last
  // extension is cut: "a.b/Battle.v2.scene" gives "Battle.v2".
  if (const auto slash = path.find_last_of("/\\"); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (const auto dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return std::string(path);
}

Scene SceneLoading::OpenFromPayload(const std::string& name, std::string_view payload, LoadSceneMode mode) {
  // The lambda holds a view, not a copy, so the caller's payload must outlive the call.
  return SceneManager::OpenScene(name, mode, [payload] {
    std::string_view rest = payload;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // Without a final newline the last line is still used, and the empty rest ends the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (!line.empty()) GameObject::Create(std::string(line));
    }
  });
}

std::shared_ptr<AsyncOperation> SceneLoading::ScheduleFromPayload(std::string name, std::string payload,
                                                                  LoadSceneMode mode) {
  auto op = std::make_shared<SceneLoadOperation>(std::move(name), std::move(payload), mode);
  op->Start();
  return op;
}

bool SceneLoading::LoadScene(const std::string& nameOrPath, LoadSceneMode mode) {
  const auto* entry = FindInLoadedBundles(nameOrPath);
  if (!entry) {
    WarnMissing(nameOrPath);
    return false;
  }
  // A copy: a single-mode load destroys the open scenes' objects first, and one of them
  // may unload the bundle that holds the entry.
  const std::string payload(entry->bytes);
  // The name is worked out before the open begins, while `entry` can still be read; do not use
  // `entry` after this call.
  OpenFromPayload(SceneNameOf(entry->name), payload, mode);
  return true;
}

std::shared_ptr<AsyncOperation> SceneLoading::LoadSceneAsync(const std::string& nameOrPath, LoadSceneMode mode) {
  const auto* entry = FindInLoadedBundles(nameOrPath);
  if (!entry) {
    WarnMissing(nameOrPath);
    return nullptr;
  }
  // The payload is copied now, so unloading the bundle before the operation finishes
  // leaves the load intact.
  return ScheduleFromPayload(SceneNameOf(entry->name), std::string(entry->bytes), mode);
}

}  // namespace engine
