/*
 * Shares asset providers between requests through a process-wide registry and hands the loading
 * itself to a replaceable loader. A request finds or adds the provider and runs it; starting makes
 * the loader, processing steps it, and destruction takes the provider off the registry before the
 * loader lets go of its bundles.
 */
#include "assets/providers/asset_provider.h"

#include "assets/catalog/addressable.h"
#include "assets/loaders/asset_loader_from_bundle.h"
#include "assets/providers/provider_registry.h"
#include "engine/log.h"
#include "engine/reset.h"

namespace Ostrel::Asset {

namespace {

struct AssetProviderState {
  AssetProvider::LoaderFactory createLoader = AssetLoaderFromBundle::CreateInstance;
  detail::ProviderRegistry<AssetProvider, Asset::AssetInfo> providers;
};

AssetProviderState& State() { return engine::ProcessState<AssetProviderState>(); }

}  // namespace

// Code outside the class cannot name the private `Key`, while make_shared can still reach this
// public constructor.
AssetProvider::AssetProvider(Key, std::shared_ptr<Asset::AssetInfo> info, bool isAll)
    : _assetInfo(std::move(info)), _isAll(isAll) {}

AssetProvider::~AssetProvider() = default;

AssetProvider::LoaderFactory& AssetProvider::CreateLoader() { return State().createLoader; }

std::vector<std::shared_ptr<AssetProvider>> AssetProvider::GetAssetProviders() { return State().providers.Snapshot(); }

std::shared_ptr<AssetProvider> AssetProvider::GetAssetProvider(const std::shared_ptr<Asset::AssetInfo>& info,
                                                               bool isAll) {
  if (!info) return nullptr;
  // The key is the address of the description, not its path, and `isAll` is read only when a new
  // provider is made.
  auto provider =
      State().providers.FindOrAdd(info.get(), [&] { return std::make_shared<AssetProvider>(Key{}, info, isAll); });
  provider->Run();
  return provider;
}

void AssetProvider::ReleaseAllAssets(bool force) { State().providers.ReleaseAll(force); }

void AssetProvider::ReleaseAllAssetsByTag(const std::vector<std::string>& tags, bool force) {
  State().providers.ReleaseAll(force, [&](const AssetProvider& provider) { return provider._assetInfo->HasTag(tags); });
}

void AssetProvider::OnStart() {
  // A loader from an earlier start is kept. An empty factory leaves none, and starting then does
  // nothing.
  if (!_loader) {
    if (const auto& factory = CreateLoader()) _loader = factory();
  }
  if (_loader) _loader->Start(*this);
}

TaskStatus AssetProvider::OnProcess() { return ProcessLoader(_loader.get()); }

void AssetProvider::Destroy() {
  engine::Debug::Log("卸载资源===" + _assetInfo->Path());
  ProviderBase::Destroy();
  // The registry may hold the last reference; without this one, Remove could delete the provider
  // while its loader is still to be destroyed.
  auto self = shared_from_this();
  State().providers.Remove(_assetInfo.get(), this);
  if (_loader) _loader->Destroy();
  _loader.reset();
}

}  // namespace Ostrel::Asset
