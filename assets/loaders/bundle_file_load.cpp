/*
 * Opens one bundle file and turns the result into its provider's status. A synchronous load leaves
 * no request behind, so whether `_request` is set tells the check which way the load was begun.
 */
#include "assets/loaders/bundle_file_load.h"

#include "assets/catalog/addressable.h"
#include "assets/providers/bundle_provider.h"
#include "engine/log.h"

namespace Ostrel::Asset::detail {

void BundleFileLoad::Load(const std::string& path, bool wait) {
  if (wait)
    _bundle = engine::AssetBundle::LoadFromFile(path);
  else
    _request = engine::AssetBundle::LoadFromFileAsync(path);
}

bool BundleFileLoad::Check(BundledProvider& provider, bool wait) {
  if (_request) {
    if (!wait && !_request->isDone()) return false;
    _bundle = _request->assetBundle();
  }
  if (!_bundle) {
    ReportFailure(provider);
    return true;
  }
  // The bundle goes in before the status, so that a provider showing Success already holds its
  // bundle.
  provider.SetAssetBundle(_bundle);
  provider.SetStatus(TaskStatus::Success, "");
  return true;
}

void BundleFileLoad::ReportFailure(BundledProvider& provider) {
  const auto& record = provider.BundleInfo()->Bundle;
  const std::string text = "failed load assetBundle : " + (record ? record->Name : std::string());
  provider.SetStatus(TaskStatus::Fail, text);
  engine::Debug::LogError(text);
}

}  // namespace Ostrel::Asset::detail
