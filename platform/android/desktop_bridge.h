#pragma once
// The bridge where no Android exists. It knows the engine player's class, whose static
// field "currentActivity" gives a stand-in for the app's activity; the stand-in answers
// `CheckAssetExist(String)` from the engine's shipped content folder. Any other class
// member raises JavaException, as a missing member does on a device.

#include <string>

#include "platform/android/android_bridge.h"

namespace platform::android {

inline constexpr std::string_view kDesktopActivityClassName = "org.ostrel.player.DesktopActivity";

class DesktopBridge final : public IAndroidBridge {
 public:
  JavaRef FindClass(const std::string& className) override;
  JavaValue GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) override;
  JavaValue CallStatic(const JavaRef& cls, const std::string& method, JavaType returnType,
                       const std::vector<JavaValue>& args) override;
  JavaValue Call(const JavaRef& object, const std::string& method, JavaType returnType,
                 const std::vector<JavaValue>& args) override;
  JavaRef NewObject(const std::string& className, const std::vector<JavaValue>& args) override;

  // The stand-in activity's answer: true when `fileName` names a regular file directly
  // under the shipped content folder or below it. A name that is empty, absolute or holds
  // a ".." part is answered false: the app package holds nothing outside its content.
  static bool CheckAssetExist(const std::string& fileName);

 private:
  JavaRef Make(std::string className, bool isClass);
  JavaRef _activity;
  int64_t _nextId = 1;
};

}  // namespace platform::android
