#pragma once
// Asks the app's Android activity whether the shipped content holds a file. The player
// class and the activity are obtained through the Android bridge on first use and kept
// for the life of the process (a test reset drops them). Main thread; synchronous.

#include <string>

#include "platform/android/android_bridge.h"

namespace Ostrel::Asset {

class StreamingAssetsUtil {
 public:
  StreamingAssetsUtil() = delete;

  // The engine player's class (platform::android::kPlayerClassName).
  static const platform::android::JavaRef& PlayerClass();
  // The player class's static field "currentActivity".
  static const platform::android::JavaRef& CurrentActivity();
  // The activity's CheckAssetExist(filePath); a failing bridge call throws
  // platform::android::JavaException to the caller.
  static bool FileExists(const std::string& filePath);
};

}  // namespace Ostrel::Asset
