/*
 * Keeps a provider for each bundle description in use and takes it from loading to unloading.
 * GetBundleProvider looks in the process-wide list, gives a new provider its loader and counts the
 * request through Run. The task steps then forward to that loader, which reports through
 * SetStatus. Destroy takes the provider off the list, ends the loader and unloads the bundle.
 */
#include "assets/providers/bundle_provider.h"

#include <stdexcept>

#include "assets/catalog/addressable.h"
#include "assets/loaders/bundle_loader_from_download.h"
#include "assets/loaders/bundle_loader_from_local.h"
#include "assets/providers/provider_registry.h"
#include "engine/log.h"
#include "engine/reset.h"

namespace Ostrel::Asset {

namespace {

struct BundleProviderState {
  BundledProvider::LoaderFactory createLoader;
  detail::ProviderRegistry<BundledProvider, Asset::BundleInfo> providers;
};

BundleProviderState& State() { return engine::ProcessState<BundleProviderState>(); }

}  // namespace

BundledProvider::BundledProvider(Key, std::shared_ptr<Asset::BundleInfo> info) : _bundleInfo(std::move(info)) {}

BundledProvider::~BundledProvider() = default;

BundledProvider::LoaderFactory& BundledProvider::CreateLoader() { return State().createLoader; }

std::vector<std::shared_ptr<BundledProvider>> BundledProvider::GetBundleProviders() { return State().providers.Snapshot(); }

std::shared_ptr<BundledProvider> BundledProvider::GetBundleProvider(const std::shared_ptr<Asset::BundleInfo>& info) {
  if (!info) throw std::invalid_argument("BundleInfo NOT NULL!");
  auto provider = State().providers.FindOrAdd(info.get(), [&] {
    auto made = std::make_shared<BundledProvider>(Key{}, info);
    // The loader is fixed here, from the LoadMode of this moment. A later change of LoadMode
    // reaches the next provider of the description, not this one.
    made->_loader = GetBundleLoader(*made);
    return made;
  });
  // Runs for a found provider as well as a new one, so each call owes one Release.
  provider->Run();
  return provider;
}

std::unique_ptr<IBundleLoader> BundledProvider::GetBundleLoader(const BundledProvider& provider) {
  if (const auto& factory = CreateLoader()) {
    if (auto loader = factory()) return loader;
  }
  if (provider._bundleInfo->LoadMode == BundleLoadMode::LoadFromRemote) return BundleLoaderFromDownload::CreateInstance();
  return BundleLoaderFromLocal::CreateInstance();
}

void BundledProvider::OnStart() {
  if (_loader) _loader->Start(*this);
}

TaskStatus BundledProvider::OnProcess() { return ProcessLoader(_loader.get()); }

void BundledProvider::Destroy() {
  const auto& record = _bundleInfo->Bundle;
  engine::Debug::Log("卸载Bundle===" + (record ? record->Name : std::string()));
  ProviderBase::Destroy();
  // Keeps this provider alive while it leaves the list that may hold its last reference.
  auto self = shared_from_this();
  State().providers.Remove(_bundleInfo.get(), this);
  if (_loader) _loader->Destroy();
  // Lock gives null when loading failed or the bundle is already gone, and then there is nothing
  // to unload.
  if (auto bundle = _assetBundle.Lock()) bundle->Unload(true);
  _assetBundle = nullptr;
  _loader.reset();
}

}  // namespace Ostrel::Asset
