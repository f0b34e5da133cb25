/*
 * Plays the Java side on a desktop for a small set of calls. A call must match in class, method,
 * return type and arguments; anything else ends in a JavaException with a Java-style message.
 * Handles carry only a class name and an id, and the data behind URIs and intents sits in maps
 * keyed by that id. A store link thus passes from "parse" into `_uris`, through setData into
 * `_intents`, and out as a log line in startActivity.
 */
#include "platform/android/desktop_bridge.h"

#include <filesystem>
#include <system_error>

#include "engine/application.h"
#include "engine/log.h"

namespace platform::android {
namespace {

constexpr const char* kIntentClass = "android.content.Intent";
constexpr const char* kUriClass = "android.net.Uri";

std::string Describe(const std::string& className, const std::string& member) {
  return "java.lang.NoSuchMethodError: " + className + "." + member + " (desktop bridge)";
}

bool OneArg(const std::vector<JavaValue>& args, JavaType type) { return args.size() == 1 && TypeOf(args[0]) == type; }

}  // namespace

// Every handle gets a new id, so two lookups of one class give different handles; code that needs
// to know the class compares names.
JavaRef DesktopBridge::Make(std::string className, bool isClass) {
  return std::make_shared<const JavaObject>(JavaObject{std::move(className), _nextId++, isClass});
}

// Any name that is not empty is accepted. An unknown class therefore shows up only when one of its
// members is used.
JavaRef DesktopBridge::FindClass(const std::string& className) {
  if (className.empty()) throw JavaException("java.lang.ClassNotFoundException: empty class name");
  return Make(className, true);
}

JavaValue DesktopBridge::GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) {
  if (!cls) throw MissingJavaObject("java.lang.NullPointerException: static field " + field + " of a null class");
  if (cls->className == kPlayerClassName && field == "currentActivity" && type == JavaType::Object) {
    // Created on first use and kept, so callers always see the same activity.
    if (!_activity) _activity = Make(std::string(kDesktopActivityClassName), false);
    return _activity;
  }
  if (cls->className == kIntentClass && field == "ACTION_VIEW" && type == JavaType::String)
    return std::string("android.intent.action.VIEW");
  throw JavaException("java.lang.NoSuchFieldError: " + cls->className + "." + field + " (desktop bridge)");
}

JavaValue DesktopBridge::CallStatic(const JavaRef& cls, const std::string& method, JavaType returnType,
                                    const std::vector<JavaValue>& args) {
  if (!cls) throw MissingJavaObject("java.lang.NullPointerException: static call " + method + " on a null class");
  if (cls->className == kUriClass && method == "parse" && returnType == JavaType::Object &&
      OneArg(args, JavaType::String)) {
    JavaRef uri = Make(kUriClass, false);
    // The text is stored as given, without being parsed or checked.
    _uris[uri->id] = std::get<std::string>(args[0]);
    return uri;
  }
  throw JavaException(Describe(cls->className, method));
}

JavaValue DesktopBridge::Call(const JavaRef& object, const std::string& method, JavaType returnType,
                              const std::vector<JavaValue>& args) {
  if (!object) throw MissingJavaObject("java.lang.NullPointerException: call " + method + " on a null object");
  if (object->className == kDesktopActivityClassName && method == "CheckAssetExist" &&
      returnType == JavaType::Boolean && args.size() == 1 && TypeOf(args[0]) == JavaType::String) {
    return CheckAssetExist(std::get<std::string>(args[0]));
  }
  // Android answers null for a system service the device lacks; the desktop lacks them all.
  if (object->className == kDesktopActivityClassName && method == "getSystemService" &&
      returnType == JavaType::Object && OneArg(args, JavaType::String)) {
    return JavaRef{};
  }
  if (object->className == kDesktopActivityClassName && method == "startActivity" && returnType == JavaType::Void &&
      OneArg(args, JavaType::Object)) {
    const JavaRef& target = std::get<JavaRef>(args[0]);
    // An intent is recognised by its id in the map, not by its class name. A null argument is sent
    // to end() and fails with the same exception.
    auto it = target ? _intents.find(target->id) : _intents.end();
    if (it == _intents.end()) throw JavaException("android.content.ActivityNotFoundException: not an intent");
    engine::Debug::Log("desktop bridge: startActivity action=" + it->second.action + " data=" + it->second.data +
                       " package=" + it->second.package);
    // An empty value is the variant's first alternative, which `Take<void>` accepts.
    return {};
  }
  // The intent setters are all declared as returning an object, so a call that asks for another
  // type falls through to the error below.
  if (object->className == kIntentClass && returnType == JavaType::Object) return CallIntent(object, method, args);
  throw JavaException(Describe(object->className, method));
}

JavaValue DesktopBridge::CallIntent(const JavaRef& intent, const std::string& method,
                                    const std::vector<JavaValue>& args) {
  // A reference into the map, so each setter changes the stored intent and a later call replaces
  // the earlier value.
  Intent& fields = _intents[intent->id];
  if (method == "setAction" && OneArg(args, JavaType::String)) {
    fields.action = std::get<std::string>(args[0]);
  } else if (method == "setPackage" && OneArg(args, JavaType::String)) {
    fields.package = std::get<std::string>(args[0]);
  } else if (method == "setData" && OneArg(args, JavaType::Object)) {
    const JavaRef& uri = std::get<JavaRef>(args[0]);
    auto it = uri ? _uris.find(uri->id) : _uris.end();
    // Thrown before `data` is assigned, so a null or foreign handle leaves the earlier address in
    // place.
    if (it == _uris.end()) throw JavaException("java.lang.IllegalArgumentException: setData needs a Uri");
    fields.data = it->second;
  } else {
    throw JavaException(Describe(intent->className, method));
  }
  return intent;  // the builder calls return the intent itself
}

// Constructor arguments are ignored: an intent created with an action string still needs
// setAction.
JavaRef DesktopBridge::NewObject(const std::string& className, const std::vector<JavaValue>&) {
  if (className.empty()) throw JavaException("java.lang.ClassNotFoundException: empty class name");
  JavaRef object = Make(className, false);
  // Registers the intent at once, so that startActivity knows it even if no setter was called.
  if (className == kIntentClass) _intents[object->id] = {};
  return object;
}

// Answers only for regular files below the streaming assets folder; every rule that fails gives
// false and not an exception.
bool DesktopBridge::CheckAssetExist(const std::string& fileName) {
  const std::filesystem::path relative(fileName);
  // has_root_path also catches Windows forms such as "C:x", which are not absolute but would still
  // replace the base folder when joined to it.
  if (fileName.empty() || relative.is_absolute() || relative.has_root_path()) return false;
  for (const auto& part : relative) {
    // Whole path parts are compared, so "a/../b" is refused while a file named "a..b" is fine.
    if (part == "..") return false;
  }
  std::error_code error;
  const auto full = std::filesystem::path(engine::Application::StreamingAssetsPath()) / relative;
  // With the error argument a failed look-up, such as a missing file, gives false instead of
  // throwing.
  return std::filesystem::is_regular_file(full, error);
}

}  // namespace platform::android
