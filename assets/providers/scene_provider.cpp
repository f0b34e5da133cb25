/*
 * Keeps one live provider per scene description and takes it from request to destruction.
 * GetSceneProvider finds or creates the provider and then calls Run, which counts the request and
 * queues the work; the runner's steps reach the loader through OnStart and OnProcess. The registry
 * shares ownership, so a provider stays alive without outside holders until Destroy removes it.
 */
#include "assets/providers/scene_provider.h"

#include "assets/catalog/addressable.h"
#include "assets/loaders/scene_loader_from_bundle.h"
#include "assets/providers/provider_registry.h"
#include "assets/task_runner.h"
#include "engine/reset.h"

namespace Ostrel::Asset {

namespace {

struct SceneProviderState {
  SceneProvider::LoaderFactory createLoader = SceneLoaderFromBundle::CreateInstance;
  detail::ProviderRegistry<SceneProvider, Asset::AssetInfo> providers;
};

SceneProviderState& State() { return engine::ProcessState<SceneProviderState>(); }

}  // namespace

SceneProvider::SceneProvider(Key, std::shared_ptr<Asset::AssetInfo> info, engine::LoadSceneMode mode,
                             std::unique_ptr<ISceneLoader> loader)
    : _assetInfo(std::move(info)), _sceneMode(mode), _loader(std::move(loader)) {}

SceneProvider::~SceneProvider() = default;

SceneProvider::LoaderFactory& SceneProvider::CreateLoader() { return State().createLoader; }

std::vector<std::shared_ptr<SceneProvider>> SceneProvider::GetSceneProviders() { return State().providers.Snapshot(); }

std::shared_ptr<SceneProvider> SceneProvider::GetSceneProvider(const std::shared_ptr<Asset::AssetInfo>& info,
                                                               bool additive) {
  if (!info) return nullptr;
  auto provider = State().providers.FindOrAdd(info.get(), [&] {
    // An empty factory gives a provider without a loader, hence the null checks in OnStart and
    // Destroy.
    const auto& factory = CreateLoader();
    return std::make_shared<SceneProvider>(
        Key{}, info, additive ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single,
        factory ? factory() : nullptr);
  });
  // Runs for found and new providers alike, so a new one starts at count 1.
  provider->Run();
  return provider;
}

void SceneProvider::ReleaseAllAssets(bool force) { State().providers.ReleaseAll(force); }

void SceneProvider::ReleaseAllAssetsByTag(const std::vector<std::string>& tags, bool force) {
  State().providers.ReleaseAll(force, [&](const SceneProvider& provider) { return provider._assetInfo->HasTag(tags); });
}

void SceneProvider::Run() {
  Retain();
  // Goes to Task::Run directly, because ProviderBase::Run does not queue a done provider again.
  // While running, only the count grows.
  if (!IsRunning()) Task::Run(&TaskRunner::ProviderRunner);
}

void SceneProvider::OnStart() {
  if (_loader) _loader->Start(*this);
}

TaskStatus SceneProvider::OnProcess() { return ProcessLoader(_loader.get()); }

void SceneProvider::Destroy() {
  ProviderBase::Destroy();
  // Keeps this object alive to the end of the method, since Remove drops the registry's reference.
  auto self = shared_from_this();
  // Leaves the registry before the loader goes, so a request from here on gets a new provider.
  State().providers.Remove(_assetInfo.get(), this);
  if (_loader) _loader->Destroy();
  _loader.reset();
}

}  // namespace Ostrel::Asset
