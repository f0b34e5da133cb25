#pragma once
// The bridge where no Android exists. It knows the engine player's class, whose static
// field "currentActivity" gives a stand-in for the app's activity; the stand-in answers
// `CheckAssetExist(String)` from the engine's shipped content folder. It also answers the
// store jump: an `android.content.Intent` built with `setAction`, `setData` (a Uri from
// `android.net.Uri.parse`) and `setPackage`, handed to the activity's `startActivity`,
// which writes one engine-log line with the intent's action, data and package (no store
// app exists here). `getSystemService(String)` answers null: no service exists here. Any
// other class member raises JavaException, as a missing member does on a device; a null
// handle raises MissingJavaObject.

#include <map>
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
  struct Intent {
    std::string action, data, package;
  };
  JavaRef Make(std::string className, bool isClass);
  JavaValue CallIntent(const JavaRef& intent, const std::string& method, const std::vector<JavaValue>& args);
  JavaRef _activity;
  std::map<int64_t, Intent> _intents;  // by object id
  std::map<int64_t, std::string> _uris;
  int64_t _nextId = 1;
};

}  // namespace platform::android
