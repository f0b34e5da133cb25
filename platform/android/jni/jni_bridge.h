#pragma once
// The Android bridge over a Java VM through JNI. On a phone the VM comes from the app's
// JNI_OnLoad and the class loader from the app (FindClass on an attached native thread sees
// only the system classes); in tests the test process creates the VM.
//
// Methods, constructors and static fields are chosen by name and argument types through
// java.lang.reflect: primitives match exactly (an int64_t reaches `long`, never `int`),
// objects by assignability, the most specific overload wins; a reference return is accepted
// for JavaType::Object whatever its class; no match is a JavaException. Their IDs are cached
// by class name, member, argument types (an object argument by its class name) and return
// type, so two loaders' classes of the same name must not both reach one bridge.
// Text crosses as UTF-16 (an embedded NUL and characters beyond the BMP intact). After
// every JNI call a pending Java exception becomes a JavaException (MissingJavaObject for a
// NullPointerException) and is cleared; a null handle never reaches JNI (MissingJavaObject).
// Local references live within one call; a JavaRef holds a global reference, released with
// its last copy. Main thread only; the calling thread is attached on first use.

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/android/android_bridge.h"

namespace platform::android {

class JniBridge final : public IAndroidBridge {
 public:
  // `classLoader` (a java.lang.ClassLoader, not null) finds the classes of FindClass and
  // NewObject; the bridge keeps its own global reference. `vm` must outlive the bridge and
  // every JavaRef it hands out.
  JniBridge(JavaVM* vm, jobject classLoader);
  ~JniBridge() override;
  JniBridge(const JniBridge&) = delete;
  JniBridge& operator=(const JniBridge&) = delete;

  JavaRef FindClass(const std::string& className) override;
  JavaValue GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) override;
  JavaValue CallStatic(const JavaRef& cls, const std::string& method, JavaType returnType,
                       const std::vector<JavaValue>& args) override;
  JavaValue Call(const JavaRef& object, const std::string& method, JavaType returnType,
                 const std::vector<JavaValue>& args) override;
  JavaRef NewObject(const std::string& className, const std::vector<JavaValue>& args) override;

  // The global reference a JavaRef of this bridge holds (nullptr for a null JavaRef), for
  // code that calls JNI itself; it stays valid while the JavaRef lives. A JavaRef of another
  // bridge raises JavaException.
  jobject Handle(const JavaRef& ref) const;

  struct State;

 private:
  std::shared_ptr<State> _state;
};

// Makes a JniBridge over `vm` and `classLoader` the process's bridge and returns it: what
// the app's JNI_OnLoad calls once it has the class loader of its own classes.
std::shared_ptr<JniBridge> InstallJniBridge(JavaVM* vm, jobject classLoader);

}  // namespace platform::android
