/*
 * Answers bridge calls from memory, with no Java behind them. Field reads and method calls build a
 * record and hand it to Answer, which logs it and then takes the reply from the handler of that
 * member name or, failing that, from ZeroOf. FindClass and NewObject log their own records and
 * consult no handler. One counter numbers classes and objects alike, so ids do not repeat within
 * one fake.
 */
#include "platform/android/fake_android_bridge.h"

namespace platform::android {
namespace {

std::vector<JavaType> TypesOf(const std::vector<JavaValue>& args) {
  std::vector<JavaType> types;
  types.reserve(args.size());
  for (const auto& arg : args) types.push_back(TypeOf(arg));
  return types;
}

// The returned name lives inside the JavaObject, so it is good only while `ref` holds it.
const std::string& ClassOf(const JavaRef& ref, const std::string& member) {
  if (!ref) throw MissingJavaObject("java.lang.NullPointerException: " + member + " on a null handle");
  return ref->className;
}

}  // namespace

std::vector<RecordedCall> FakeAndroidBridge::CallsOf(const std::string& member) const {
  std::vector<RecordedCall> out;
  for (const auto& call : _calls) {
    if (call.member == member) out.push_back(call);
  }
  return out;
}

JavaRef FakeAndroidBridge::MakeObject(const std::string& className) {
  return std::make_shared<const JavaObject>(JavaObject{className, _nextId++, false});
}

JavaRef FakeAndroidBridge::FindClass(const std::string& className) {
  // Logged before the check, so a failed lookup still shows up in Calls().
  _calls.push_back({JavaCallKind::FindClass, className, "", JavaType::Object, {}, {}});
  if (_missingClasses.count(className)) throw JavaException("java.lang.ClassNotFoundException: " + className);
  return std::make_shared<const JavaObject>(JavaObject{className, _nextId++, true});
}

JavaValue FakeAndroidBridge::GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) {
  return Answer({JavaCallKind::GetStaticField, ClassOf(cls, field), field, type, {}, {}});
}

JavaValue FakeAndroidBridge::CallStatic(const JavaRef& cls, const std::string& method, JavaType returnType,
                                        const std::vector<JavaValue>& args) {
  return Answer({JavaCallKind::CallStatic, ClassOf(cls, method), method, returnType, TypesOf(args), args});
}

JavaValue FakeAndroidBridge::Call(const JavaRef& object, const std::string& method, JavaType returnType,
                                  const std::vector<JavaValue>& args) {
  return Answer({JavaCallKind::Call, ClassOf(object, method), method, returnType, TypesOf(args), args});
}

JavaRef FakeAndroidBridge::NewObject(const std::string& className, const std::vector<JavaValue>& args) {
  _calls.push_back({JavaCallKind::NewObject, className, "", JavaType::Object, TypesOf(args), args});
  return MakeObject(className);
}

// The record is logged before the handler runs, so a call whose handler throws is still counted.
// The handler gets `call` itself and not the logged element: if it calls the bridge again,
// `_calls` may grow and move its elements without harm.
JavaValue FakeAndroidBridge::Answer(RecordedCall call) {
  _calls.push_back(call);
  const auto found = _handlers.find(call.member);
  if (found != _handlers.end()) return found->second(call);
  return ZeroOf(call.returnType, call.member);
}

JavaValue FakeAndroidBridge::ZeroOf(JavaType type, const std::string& member) {
  switch (type) {
    case JavaType::Void: return std::monostate{};
    case JavaType::Boolean: return false;
    case JavaType::Int: return int32_t{0};
    case JavaType::Long: return int64_t{0};
    case JavaType::Float: return 0.0f;
    case JavaType::Double: return 0.0;
    case JavaType::String: return std::string();
    // The new object takes the member's name as its class: an unhandled `getWindow` returning
    // Object gives a handle with className "getWindow".
    case JavaType::Object: return MakeObject(member);
    case JavaType::IntArray: return std::vector<int32_t>{};
    case JavaType::LongArray: return std::vector<int64_t>{};
  }
  return std::monostate{};
}

std::shared_ptr<FakeAndroidBridge> InstallFakeBridge() {
  auto fake = std::make_shared<FakeAndroidBridge>();
  SetBridge(fake);
  return fake;
}

}  // namespace platform::android
