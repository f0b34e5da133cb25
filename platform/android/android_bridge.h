#pragma once
// The bridge to Android's platform classes, as the engine offers it: find a class, read a
// static field, call a static or instance method with typed arguments, create an object.
// Every caller goes through `Bridge()`: the desktop build by default, a fake in tests.
// Calls are synchronous and run on the main thread; a failed call throws JavaException
// (MissingJavaObject when the object it needs is null).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::android {

// Fixed name of the engine player's Android class, through which the current activity is
// reached (static field "currentActivity").
inline constexpr std::string_view kPlayerClassName = "org.ostrel.player.OstrelPlayerActivity";

// A class or object reference held on the Java side. Copies share the reference.
struct JavaObject {
  std::string className;  // the class of the object, or the class itself for a class handle
  int64_t id = 0;         // identity given by the bridge
  bool isClass = false;
};
using JavaRef = std::shared_ptr<const JavaObject>;

// The Java types a call can pass or return, in the order of JavaValue's alternatives.
enum class JavaType { Void, Boolean, Int, Long, Float, Double, String, Object, IntArray, LongArray };

std::string_view JavaTypeName(JavaType type);  // "void", "boolean", "int", ..., "long[]"

using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, JavaRef,
                               std::vector<int32_t>, std::vector<int64_t>>;

JavaType TypeOf(const JavaValue& value);

// Raised by a bridge call that fails: no such class, field or method, a wrong return type,
// or an exception thrown on the Java side.
class JavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform object a call needs is missing: raised for a call on a null handle (no bridge
// passes one to Java) and for a java.lang.NullPointerException thrown on the Java side.
class MissingJavaObject : public JavaException {
 public:
  using JavaException::JavaException;
};

class IAndroidBridge {
 public:
  virtual ~IAndroidBridge() = default;

  virtual JavaRef FindClass(const std::string& className) = 0;
  virtual JavaValue GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) = 0;
  virtual JavaValue CallStatic(const JavaRef& cls, const std::string& method, JavaType returnType,
                               const std::vector<JavaValue>& args) = 0;
  virtual JavaValue Call(const JavaRef& object, const std::string& method, JavaType returnType,
                         const std::vector<JavaValue>& args) = 0;
  virtual JavaRef NewObject(const std::string& className, const std::vector<JavaValue>& args) = 0;
};

// The bridge in use; the desktop bridge until SetBridge installs another one.
IAndroidBridge& Bridge();
// nullptr restores the desktop bridge. A test reset restores it too.
void SetBridge(std::shared_ptr<IAndroidBridge> bridge);

namespace detail {
template <class T>
constexpr JavaType JavaTypeFor() {
  if constexpr (std::is_same_v<T, void>) return JavaType::Void;
  else if constexpr (std::is_same_v<T, bool>) return JavaType::Boolean;
  else if constexpr (std::is_same_v<T, int32_t>) return JavaType::Int;
  else if constexpr (std::is_same_v<T, int64_t>) return JavaType::Long;
  else if constexpr (std::is_same_v<T, float>) return JavaType::Float;
  else if constexpr (std::is_same_v<T, double>) return JavaType::Double;
  else if constexpr (std::is_same_v<T, std::string>) return JavaType::String;
  else if constexpr (std::is_same_v<T, JavaRef>) return JavaType::Object;
  else if constexpr (std::is_same_v<T, std::vector<int32_t>>) return JavaType::IntArray;
  else if constexpr (std::is_same_v<T, std::vector<int64_t>>) return JavaType::LongArray;
  else static_assert(sizeof(T) == 0, "not a Java bridge type");
}

template <class T>
T Take(JavaValue value, std::string_view what) {
  if constexpr (std::is_same_v<T, void>) {
    (void)value;
    (void)what;
  } else {
    if (auto* typed = std::get_if<T>(&value)) return std::move(*typed);
    throw JavaException(std::string(what) + " returned " + std::string(JavaTypeName(TypeOf(value))) + ", expected " +
                        std::string(JavaTypeName(JavaTypeFor<T>())));
  }
}

inline JavaValue Arg(const char* text) { return std::string(text); }
inline JavaValue Arg(std::string_view text) { return std::string(text); }
template <class T>
JavaValue Arg(T&& value) {
  return JavaValue(std::forward<T>(value));
}
}  // namespace detail

// Typed front ends: `Call<bool>(activity, "CheckAssetExist", name)`.
template <class R, class... Args>
R Call(const JavaRef& object, const std::string& method, Args&&... args) {
  std::vector<JavaValue> values{detail::Arg(std::forward<Args>(args))...};
  return detail::Take<R>(Bridge().Call(object, method, detail::JavaTypeFor<R>(), values), method);
}

template <class R, class... Args>
R CallStatic(const JavaRef& cls, const std::string& method, Args&&... args) {
  std::vector<JavaValue> values{detail::Arg(std::forward<Args>(args))...};
  return detail::Take<R>(Bridge().CallStatic(cls, method, detail::JavaTypeFor<R>(), values), method);
}

template <class R>
R GetStatic(const JavaRef& cls, const std::string& field) {
  return detail::Take<R>(Bridge().GetStaticField(cls, field, detail::JavaTypeFor<R>()), field);
}

inline JavaRef FindClass(const std::string& className) { return Bridge().FindClass(className); }

template <class... Args>
JavaRef NewObject(const std::string& className, Args&&... args) {
  std::vector<JavaValue> values{detail::Arg(std::forward<Args>(args))...};
  return Bridge().NewObject(className, values);
}

}  // namespace platform::android
