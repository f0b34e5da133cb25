#pragma once
// The test process's Java VM for the JNI bridge tests: one per process (a second
// JNI_CreateJavaVM fails; ctest runs each case in a process of its own, a run of the whole
// program shares it between cases), started with
// -Xcheck:jni and a vfprintf hook that keeps everything the VM prints, so that a test can
// fail on any JNI warning. The Java stand-ins live in a jar outside the class path.

#include <jni.h>

#include <memory>
#include <string>

#include "platform/android/jni/jni_bridge.h"
#include "testing/engine_harness.h"

namespace platform::android::testing {

JavaVM* TestVm();
// Everything the VM printed since it started.
const std::string& VmOutput();
// A new URLClassLoader over the stand-ins' jar (a local reference of the caller's frame).
jobject StandInLoader(JNIEnv* env);
// The system class loader, which does not see the stand-ins.
jobject SystemLoader(JNIEnv* env);

// The engine harness with a JniBridge over the stand-ins installed as the process's bridge;
// Reinstall() puts it back after a reset.
class JniTest : public testing_support::EngineTest {
 protected:
  void SetUp() override;
  // Fails the test when the checked VM printed anything (a JNI warning) during it.
  void TearDown() override;
  void Reinstall();
  JNIEnv* Env() const;
  // What the VM printed since this test started (earlier tests of the program may have
  // made it print).
  std::string VmOutputOfThisTest() const { return VmOutput().substr(_outputAtStart); }

  std::shared_ptr<JniBridge> bridge;
  bool expectSilentVm = true;

 private:
  size_t _outputAtStart = 0;
};

}  // namespace platform::android::testing
