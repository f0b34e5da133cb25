/*
 * Serves a provider straight from the engine's asset database. Start only remembers the provider;
 * the first Update that finds it alive and unfinished loads, stores the result and then marks
 * success.
 */
#include "assets/loaders/asset_loader_from_bundle.h"

#include "assets/catalog/asset_info.h"
#include "engine/asset_database.h"
#include "engine/asset_object.h"

namespace Ostrel::Asset {

void AssetLoadFromDatabase::Start(AssetProvider& provider) {
  _provider = std::static_pointer_cast<AssetProvider>(provider.shared_from_this());
}

void AssetLoadFromDatabase::Update() {
  auto provider = _provider.lock();
  // Further steps on a finished provider return here and do not load again.
  if (!provider || provider->IsDone()) return;
  const auto& info = provider->AssetInfo();
  const engine::Type* type = info->AssetType();
  if (provider->IsAll()) {
    std::vector<engine::Handle<engine::Object>> kept;
    const auto all = engine::AssetDatabase::LoadAllAssetsAtPath(info->Path());
    // As a bundle gives them: the main object and the sub-assets that match the type.
    for (const auto& handle : all) {
      auto asset = std::dynamic_pointer_cast<engine::AssetObject>(handle.Lock());
      // A null type keeps every entry; with a type set, an entry that is not an AssetObject is
      // dropped along with those of other types.
      if (!type || (asset && type->IsAssignableFrom(asset->GetType()))) kept.push_back(handle);
    }
    provider->SetAllAsset(std::move(kept));
  } else {
    provider->SetAsset(engine::AssetDatabase::LoadAssetAtPath(info->Path(), type));
  }
  provider->SetStatus(TaskStatus::Success, "");
}

}  // namespace Ostrel::Asset
