/*
 * Starts the Java VM of the test process, records what it prints, builds the class loaders and
 * gives each test an installed bridge. TestVm creates the VM on first use, and its print hook
 * appends to the buffer that VmOutput returns. SetUp notes the buffer's length, so TearDown judges
 * only what was added since. A failed VM start or loader setup aborts the process, as no later
 * test could work.
 */
#include "platform/android/jni/jni_test_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform::android::testing {
namespace {

// Built on first use, so the hook has a buffer even for messages printed while the VM is still
// being created.
std::string& Output() {
  static std::string output;
  return output;
}

extern "C" jint JNICALL CaptureVmOutput(FILE*, const char* format, va_list args) {
  char buffer[2048];
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  // vsnprintf returns the length the whole message would need, not what it stored: for a
  // 3000-character message it returns 3000 while the buffer holds 2047 and a NUL. The minimum
  // keeps the append inside the buffer; a negative result adds nothing.
  if (written > 0) Output().append(buffer, std::min<size_t>(static_cast<size_t>(written), sizeof buffer - 1));
  return written;
}

JavaVM* CreateVm() {
  JavaVMOption options[2] = {};
  options[0].optionString = const_cast<char*>("-Xcheck:jni");
  options[1].optionString = const_cast<char*>("vfprintf");
  // For the "vfprintf" option the VM takes the hook's address from extraInfo.
  options[1].extraInfo = reinterpret_cast<void*>(&CaptureVmOutput);
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_6;
  args.nOptions = 2;
  args.options = options;
  // An option the VM does not know then fails the start, instead of letting the tests run without
  // the checks or the hook.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  void* env = nullptr;
  if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) {
    std::fprintf(stderr, "JNI_CreateJavaVM failed\n");
    std::abort();
  }
  return vm;
}

// Aborts on a pending exception or a null result: the fixture cannot go on without it.
template <class T>
T Sure(JNIEnv* env, T value) {
  if (env->ExceptionCheck() || !value) {
    env->ExceptionDescribe();
    std::abort();
  }
  return value;
}

jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  return Sure(env, env->GetMethodID(cls, name, signature));
}

}  // namespace

JavaVM* TestVm() {
  static JavaVM* const vm = CreateVm();
  return vm;
}

const std::string& VmOutput() { return Output(); }

jobject StandInLoader(JNIEnv* env) {
  // new URLClassLoader(new URL[] {new File(jar).toURI().toURL()})
  const jclass fileClass = Sure(env, env->FindClass("java/io/File"));
  const jclass uriClass = Sure(env, env->FindClass("java/net/URI"));
  const jclass urlClass = Sure(env, env->FindClass("java/net/URL"));
  const jclass loaderClass = Sure(env, env->FindClass("java/net/URLClassLoader"));
  const jstring path = Sure(env, env->NewStringUTF(OSTREL_STANDINS_JAR));
  const jobject file = Sure(env, env->NewObject(fileClass, Method(env, fileClass, "<init>", "(Ljava/lang/String;)V"), path));
  const jobject uri = Sure(env, env->CallObjectMethod(file, Method(env, fileClass, "toURI", "()Ljava/net/URI;")));
  const jobject url = Sure(env, env->CallObjectMethod(uri, Method(env, uriClass, "toURL", "()Ljava/net/URL;")));
  const jobjectArray urls = Sure(env, env->NewObjectArray(1, urlClass, url));
  const jobject loader =
      Sure(env, env->NewObject(loaderClass, Method(env, loaderClass, "<init>", "([Ljava/net/URL;)V"), urls));
  // Only the loader is handed on. The caller is native code with no Java frame whose return would
  // free local references, so these nine would pile up with every new fixture.
  for (jobject local : {static_cast<jobject>(fileClass), static_cast<jobject>(uriClass),
                        static_cast<jobject>(urlClass), static_cast<jobject>(loaderClass),
                        static_cast<jobject>(path), file, uri, url, static_cast<jobject>(urls)}) {
    env->DeleteLocalRef(local);
  }
  return loader;
}

jobject SystemLoader(JNIEnv* env) {
  const jclass loaderClass = Sure(env, env->FindClass("java/lang/ClassLoader"));
  const jmethodID get =
      Sure(env, env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;"));
  const jobject loader = Sure(env, env->CallStaticObjectMethod(loaderClass, get));
  env->DeleteLocalRef(loaderClass);
  return loader;
}

JNIEnv* JniTest::Env() const {
  void* env = nullptr;
  // GetEnv finds an environment only for an attached thread. The thread that created the VM is
  // attached; on another one this would return null.
  TestVm()->GetEnv(&env, JNI_VERSION_1_6);
  return static_cast<JNIEnv*>(env);
}

void JniTest::SetUp() {
  EngineTest::SetUp();
  TestVm();
  // Taken after TestVm(), so what the VM prints while starting is not held against the first test.
  _outputAtStart = VmOutput().size();
  Reinstall();
}

void JniTest::TearDown() {
  if (expectSilentVm) {
    // Checked before the base teardown, so output from that teardown does not count.
    EXPECT_EQ(VmOutputOfThisTest(), "");
  }
  EngineTest::TearDown();
}

void JniTest::Reinstall() {
  JNIEnv* env = Env();
  // A second call within a test installs the same bridge again, so JavaRefs obtained before a
  // reset stay usable after it.
  if (!bridge) {
    const jobject loader = StandInLoader(env);
    bridge = std::make_shared<JniBridge>(TestVm(), loader);
    env->DeleteLocalRef(loader);
  }
  SetBridge(bridge);
}

}  // namespace platform::android::testing
