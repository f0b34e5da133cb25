#pragma once
// A bridge for tests: it records every call with its class, member, return type and the
// types and values of its arguments, and answers from handlers the test installs. A call
// without a handler answers the return type's zero value (a new object for Object), so a
// test states only the answers it cares about. A call on a null handle raises
// MissingJavaObject without being recorded, as no bridge passes null to Java. Install it
// with `InstallFakeBridge()`.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/android/android_bridge.h"

namespace platform::android {

enum class JavaCallKind { FindClass, GetStaticField, CallStatic, Call, NewObject };

struct RecordedCall {
  JavaCallKind kind;
  std::string className;  // the class found or created, or the class of the target
  std::string member;     // field or method name; empty for FindClass and NewObject
  JavaType returnType = JavaType::Void;
  std::vector<JavaType> argTypes;
  std::vector<JavaValue> args;
};

class FakeAndroidBridge final : public IAndroidBridge {
 public:
  using Handler = std::function<JavaValue(const RecordedCall&)>;

  // Answers the calls and field reads named `member` (any class). A handler may throw
  // JavaException to stand for a failing Java call.
  void On(const std::string& member, Handler handler) { _handlers[member] = std::move(handler); }
  // From now on FindClass(className) is recorded and raises JavaException (ClassNotFound).
  void MissingClass(const std::string& className) { _missingClasses.insert(className); }

  const std::vector<RecordedCall>& Calls() const { return _calls; }
  // The recorded calls of `member`, in order.
  std::vector<RecordedCall> CallsOf(const std::string& member) const;
  void ClearCalls() { _calls.clear(); }

  JavaRef FindClass(const std::string& className) override;
  JavaValue GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) override;
  JavaValue CallStatic(const JavaRef& cls, const std::string& method, JavaType returnType,
                       const std::vector<JavaValue>& args) override;
  JavaValue Call(const JavaRef& object, const std::string& method, JavaType returnType,
                 const std::vector<JavaValue>& args) override;
  JavaRef NewObject(const std::string& className, const std::vector<JavaValue>& args) override;

  // A fresh object of `className`, for handlers that return objects.
  JavaRef MakeObject(const std::string& className);

 private:
  JavaValue Answer(RecordedCall call);
  JavaValue ZeroOf(JavaType type, const std::string& member);

  std::map<std::string, Handler> _handlers;
  std::set<std::string> _missingClasses;
  std::vector<RecordedCall> _calls;
  int64_t _nextId = 1;
};

// Makes a new fake the process's bridge and returns it.
std::shared_ptr<FakeAndroidBridge> InstallFakeBridge();

}  // namespace platform::android
