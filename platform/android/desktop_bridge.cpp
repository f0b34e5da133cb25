#include "platform/android/desktop_bridge.h"

#include <filesystem>
#include <system_error>

#include "engine/application.h"

namespace platform::android {
namespace {

std::string Describe(const std::string& className, const std::string& member) {
  return "java.lang.NoSuchMethodError: " + className + "." + member + " (desktop bridge)";
}

}  // namespace

JavaRef DesktopBridge::Make(std::string className, bool isClass) {
  return std::make_shared<const JavaObject>(JavaObject{std::move(className), _nextId++, isClass});
}

JavaRef DesktopBridge::FindClass(const std::string& className) {
  if (className.empty()) throw JavaException("java.lang.ClassNotFoundException: empty class name");
  return Make(className, true);
}

JavaValue DesktopBridge::GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) {
  if (!cls) throw JavaException("java.lang.NullPointerException: static field " + field + " of a null class");
  if (cls->className == kPlayerClassName && field == "currentActivity" && type == JavaType::Object) {
    if (!_activity) _activity = Make(std::string(kDesktopActivityClassName), false);
    return _activity;
  }
  throw JavaException("java.lang.NoSuchFieldError: " + cls->className + "." + field + " (desktop bridge)");
}

JavaValue DesktopBridge::CallStatic(const JavaRef& cls, const std::string& method, JavaType,
                                    const std::vector<JavaValue>&) {
  if (!cls) throw JavaException("java.lang.NullPointerException: static call " + method + " on a null class");
  throw JavaException(Describe(cls->className, method));
}

JavaValue DesktopBridge::Call(const JavaRef& object, const std::string& method, JavaType returnType,
                              const std::vector<JavaValue>& args) {
  if (!object) throw JavaException("java.lang.NullPointerException: call " + method + " on a null object");
  if (object->className == kDesktopActivityClassName && method == "CheckAssetExist" &&
      returnType == JavaType::Boolean && args.size() == 1 && TypeOf(args[0]) == JavaType::String) {
    return CheckAssetExist(std::get<std::string>(args[0]));
  }
  throw JavaException(Describe(object->className, method));
}

JavaRef DesktopBridge::NewObject(const std::string& className, const std::vector<JavaValue>&) {
  if (className.empty()) throw JavaException("java.lang.ClassNotFoundException: empty class name");
  return Make(className, false);
}

bool DesktopBridge::CheckAssetExist(const std::string& fileName) {
  const std::filesystem::path relative(fileName);
  if (fileName.empty() || relative.is_absolute() || relative.has_root_path()) return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  std::error_code error;
  const auto full = std::filesystem::path(engine::Application::StreamingAssetsPath()) / relative;
  return std::filesystem::is_regular_file(full, error);
}

}  // namespace platform::android
