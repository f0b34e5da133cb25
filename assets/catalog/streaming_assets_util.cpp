/*
 * Looks up the player class and the activity through the Android bridge, keeps both handles in
 * per-process state, and asks the activity about files.
 */
#include "assets/catalog/streaming_assets_util.h"

#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

struct Handles {
  platform::android::JavaRef playerClass;
  platform::android::JavaRef currentActivity;
};

Handles& State() { return engine::ProcessState<Handles>(); }

}  // namespace

const platform::android::JavaRef& StreamingAssetsUtil::PlayerClass() {
  auto& s = State();
  if (!s.playerClass) s.playerClass = platform::android::FindClass(std::string(platform::android::kPlayerClassName));
  return s.playerClass;
}

const platform::android::JavaRef& StreamingAssetsUtil::CurrentActivity() {
  auto& s = State();
  // PlayerClass runs first, so the first FileExists makes three bridge calls and later ones make
  // one.
  if (!s.currentActivity) {
    s.currentActivity = platform::android::GetStatic<platform::android::JavaRef>(PlayerClass(), "currentActivity");
  }
  return s.currentActivity;
}

bool StreamingAssetsUtil::FileExists(const std::string& filePath) {
  return platform::android::Call<bool>(CurrentActivity(), "CheckAssetExist", filePath);
}

}  // namespace Ostrel::Asset
