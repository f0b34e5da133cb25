/*
 * Treats the bundle providers behind one asset as a unit. Building it requests each provider once;
 * its holder then polls or waits until the set is done, takes the main bundle and finally calls
 * Release. Release keeps the list, so it must be called once only.
 */
#include "assets/providers/dependency.h"

#include "assets/catalog/addressable.h"
#include "assets/providers/bundle_provider.h"
#include "engine/log.h"

namespace Ostrel::Asset {

std::unique_ptr<Dependency> Dependency::GetAssetDependency(const std::shared_ptr<AssetInfo>& assetInfo) {
  std::vector<std::shared_ptr<BundledProvider>> providers;
  for (const auto& info : Addressable::GetAllDependBundleInfos(assetInfo))
    if (info) providers.push_back(BundledProvider::GetBundleProvider(info));
  return std::make_unique<Dependency>(std::move(providers));
}

void Dependency::Release() {
  for (const auto& provider : _dependBundles) provider->Release(false);
}

bool Dependency::IsDone() const {
  for (const auto& provider : _dependBundles)
    if (!provider->IsDone()) return false;
  return true;
}

bool Dependency::IsSucceed() const {
  for (const auto& provider : _dependBundles)
    if (provider->Status() != TaskStatus::Success) return false;
  return true;
}

void Dependency::WaitForAsyncComplete() {
  // Each provider gets one bounded wait, so a slow one, such as a download, may still be running
  // afterwards.
  for (const auto& provider : _dependBundles)
    if (!provider->IsDone()) provider->WaitForAsyncComplete();
}

std::shared_ptr<BundledProvider> Dependency::GetMainBundledProvider() const {
  return _dependBundles.empty() ? nullptr : _dependBundles.front();
}

engine::Handle<engine::AssetBundle> Dependency::LoadedMainBundle(ProviderBase& provider) const {
  // A provider still running counts as failed here, so IsDone must be true first.
  if (!IsSucceed()) {
    engine::Debug::LogError("error");
    provider.SetStatus(TaskStatus::Fail, "dependency fail");
    return nullptr;
  }
  auto main = GetMainBundledProvider();
  // An empty list passes IsSucceed and ends here.
  if (!main || !main->AssetBundle()) {
    engine::Debug::LogError("error1");
    provider.SetStatus(TaskStatus::Fail, "error");
    return nullptr;
  }
  return main->AssetBundle();
}

}  // namespace Ostrel::Asset
