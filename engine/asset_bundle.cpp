#include "engine/asset_bundle.h"

#include <algorithm>

#include "engine/asset_object.h"
#include "engine/file_util.h"
#include "engine/log.h"
#include "engine/reset.h"
#include "engine/scene_loading.h"

namespace engine {

struct AssetBundle::Loaded {
  std::shared_ptr<Object> main;
  std::vector<std::shared_ptr<Object>> subs;
};

namespace {

struct BundleState {
  std::vector<std::shared_ptr<AssetBundle>> bundles;  // loaded, in load order
  std::vector<std::shared_ptr<Object>> kept;          // objects left alive by Unload(false)
};

void ResetBundles();

BundleState& State() {
  static BundleState state;
  static const bool hooked = (AddResetHook(&ResetBundles), true);
  (void)hooked;
  return state;
}

void ResetBundles() {
  auto& s = State();
  const auto bundles = s.bundles;
  for (const auto& b : bundles) b->Unload(true);
  for (const auto& o : s.kept) DestroyImmediate(o.get());
  s = BundleState{};
}

// The object name of a main asset: its file name without folders and extension.
std::string ObjectName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

AssetBundle::AssetBundle(Key, std::string path, BundleContent content)
    : Object(ObjectName(path)), _path(std::move(path)), _content(std::move(content)), _loaded(_content.entries.size()) {}

Handle<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::string* error) {
  std::string reason;
  auto bytes = ReadFileBytes(path);
  std::optional<BundleContent> content;
  if (!bytes)
    reason = "cannot read the file";
  else
    content = DecodeBundle(*bytes, &reason);
  if (!content) {
    Debug::LogWarning("AssetBundle load failed: " + path + ": " + reason);
    if (error) *error = reason;
    return nullptr;
  }
  if (error) error->clear();
  auto bundle = std::make_shared<AssetBundle>(Key{}, path, std::move(*content));
  State().bundles.push_back(bundle);
  return Handle<AssetBundle>(bundle);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
  auto request = std::make_shared<AssetBundleCreateRequest>(AssetBundleCreateRequest::Key{}, path);
  request->Schedule();
  return request;
}

std::vector<Handle<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  std::vector<Handle<AssetBundle>> out;
  for (const auto& b : State().bundles)
    if (b->IsAlive()) out.emplace_back(b);
  return out;
}

bool AssetBundle::Contains(const std::string& name) const { return FindEntry(name) != nullptr; }

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> names;
  if (isStreamedSceneAssetBundle()) return names;
  for (const auto& e : _content.entries) names.push_back(e.name);
  return names;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> names;
  if (!isStreamedSceneAssetBundle()) return names;
  for (const auto& e : _content.entries) names.push_back(e.name);
  return names;
}

const BundleEntry* AssetBundle::FindEntry(const std::string& name) const {
  if (!IsAlive()) return nullptr;
  for (const auto& e : _content.entries)
    if (e.name == name) return &e;
  return nullptr;
}

const BundleEntry* AssetBundle::FindScene(const std::string& nameOrPath) const {
  if (!IsAlive() || !isStreamedSceneAssetBundle()) return nullptr;
  for (const auto& e : _content.entries)
    if (e.name == nameOrPath || SceneLoading::SceneNameOf(e.name) == nameOrPath) return &e;
  return nullptr;
}

std::shared_ptr<Object> AssetBundle::MainObject(std::size_t entry) {
  auto& slot = _loaded[entry];
  if (!slot) slot = std::make_shared<Loaded>();
  if (!slot->main || !slot->main->IsAlive()) {
    const auto& e = _content.entries[entry];
    slot->main = AssetTypes::Create(e.type, ObjectName(e.name), e.bytes);
  }
  return slot->main;
}

std::shared_ptr<Object> AssetBundle::SubObject(std::size_t entry, std::size_t sub) {
  auto& slot = _loaded[entry];
  if (!slot) slot = std::make_shared<Loaded>();
  const auto& e = _content.entries[entry];
  if (slot->subs.size() < e.subAssets.size()) slot->subs.resize(e.subAssets.size());
  auto& object = slot->subs[sub];
  if (!object || !object->IsAlive()) {
    const auto& s = e.subAssets[sub];
    object = AssetTypes::Create(s.type, s.name, s.bytes);
  }
  return object;
}

Handle<Object> AssetBundle::LoadAsset(const std::string& name, const Type* type) {
  const BundleEntry* e = isStreamedSceneAssetBundle() ? nullptr : FindEntry(name);
  if (!e) return nullptr;
  const auto index = static_cast<std::size_t>(e - _content.entries.data());
  if (auto main = MainObject(index); IsAssetOfType(*main, type)) return Handle<Object>(main);
  for (std::size_t i = 0; i < e->subAssets.size(); ++i)
    if (auto sub = SubObject(index, i); IsAssetOfType(*sub, type)) return Handle<Object>(sub);
  return nullptr;
}

std::vector<Handle<Object>> AssetBundle::LoadAssetWithSubAssets(const std::string& name, const Type* type) {
  std::vector<Handle<Object>> out;
  const BundleEntry* e = isStreamedSceneAssetBundle() ? nullptr : FindEntry(name);
  if (!e) return out;
  const auto index = static_cast<std::size_t>(e - _content.entries.data());
  if (auto main = MainObject(index); IsAssetOfType(*main, type)) out.emplace_back(main);
  for (std::size_t i = 0; i < e->subAssets.size(); ++i)
    if (auto sub = SubObject(index, i); IsAssetOfType(*sub, type)) out.emplace_back(sub);
  return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::ScheduleLoad(const std::string& name, const Type* type,
                                                              bool withSubAssets) {
  auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
  auto request = std::make_shared<AssetBundleRequest>(AssetBundleRequest::Key{}, Handle<AssetBundle>(self), name,
                                                      type, withSubAssets);
  request->Schedule();
  return request;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& name, const Type* type) {
  return ScheduleLoad(name, type, false);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetWithSubAssetsAsync(const std::string& name,
                                                                            const Type* type) {
  return ScheduleLoad(name, type, true);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (!IsAlive()) return;
  auto self = shared_from_this();
  auto& state = State();
  std::erase_if(state.bundles, [this](const auto& b) { return b.get() == this; });
  for (const auto& slot : _loaded) {
    if (!slot) continue;
    std::vector<std::shared_ptr<Object>> objects = slot->subs;
    objects.insert(objects.begin(), slot->main);
    for (const auto& o : objects) {
      if (!o || !o->IsAlive()) continue;
      if (unloadAllLoadedObjects)
        DestroyImmediate(o.get());
      else
        state.kept.push_back(o);
    }
  }
  _loaded.clear();
  DestroyImmediate(this);
}

// ---- Requests ------------------------------------------------------------------------

Handle<AssetBundle> AssetBundleCreateRequest::assetBundle() {
  Complete();
  return _bundle;
}

void AssetBundleCreateRequest::Execute() { _bundle = AssetBundle::LoadFromFile(_path, &_error); }

Handle<Object> AssetBundleRequest::asset() {
  Complete();
  for (const auto& h : _result)
    if (h) return h;
  return nullptr;
}

std::vector<Handle<Object>> AssetBundleRequest::allAssets() {
  Complete();
  return _result;
}

void AssetBundleRequest::Execute() {
  auto* bundle = _bundleHandle.Get();
  if (!bundle) return;
  if (_withSubAssets) {
    _result = bundle->LoadAssetWithSubAssets(_name, _type);
    return;
  }
  if (auto h = bundle->LoadAsset(_name, _type)) _result.push_back(h);
}

}  // namespace engine
