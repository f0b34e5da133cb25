#include "assets/loaders/scene_loader_from_bundle.h"

#include "assets/catalog/asset_info.h"
#include "engine/asset_database.h"
#include "engine/async_operation.h"
#include "engine/log.h"
#include "engine/scene_loading.h"

namespace Ostrel::Asset {

void SceneLoadFromDatabase::Start(SceneProvider& provider) {
  _provider = std::static_pointer_cast<SceneProvider>(provider.shared_from_this());
  _assetInfo = provider.AssetInfo();
  _step = Steps::LoadDependency;
  _operation.reset();
}

void SceneLoadFromDatabase::Update() {
  auto provider = _provider.lock();
  if (!provider || provider->IsDone() || !_assetInfo) return;
  if (_step == Steps::LoadDependency) {
    const std::string& path = _assetInfo->Path();
    if (_isWaitForAsyncComplete) {
      if (!engine::AssetDatabase::LoadSceneInPlayMode(path, provider->SceneMode())) {
        Fail(*provider);
        return;
      }
      Succeed(*provider);
      return;
    }
    _operation = engine::AssetDatabase::LoadSceneAsyncInPlayMode(path, provider->SceneMode());
    if (!_operation) {
      Fail(*provider);
      return;
    }
    _step = Steps::LoadScene;
    return;
  }
  if (!_operation || !_operation->isDone()) return;
  _operation.reset();
  Succeed(*provider);
}

void SceneLoadFromDatabase::WaitForAsyncComplete() {
  _isWaitForAsyncComplete = true;
  auto provider = _provider.lock();
  for (int i = 0; i < 999 && provider && !provider->IsDone(); ++i) Update();
}

void SceneLoadFromDatabase::Succeed(SceneProvider& provider) {
  engine::Debug::Log("场景加载完成=====");
  provider.SetSceneObject(engine::SceneManager::GetSceneAt(engine::SceneManager::SceneCount() - 1));
  provider.SetStatus(TaskStatus::Success, "");
}

void SceneLoadFromDatabase::Fail(SceneProvider& provider) {
  const std::string text = "failed load scene : " + engine::SceneLoading::SceneNameOf(_assetInfo->Path());
  engine::Debug::LogError(text);
  provider.SetStatus(TaskStatus::Fail, text);
}

}  // namespace Ostrel::Asset
