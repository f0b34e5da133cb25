#include "platform/android/jni/jni_bridge.h"

#include <gtest/gtest.h>

#include "platform/android/jni/jni_test_vm.h"

namespace platform::android {
namespace {

using testing::JniTest;
using testing::VmOutput;

constexpr const char* kOverloads = "org.ostrel.test.Overloads";

class JniBridgeTest : public JniTest {
 protected:
  // Looked up anew in each test rather than kept in a static: gtest makes a new fixture object per
  // test, so the bridge that issued an earlier handle is not the one in use.
  JavaRef Overloads() { return FindClass(kOverloads); }
};

TEST_F(JniBridgeTest, ClassesComeFromTheLoaderHandedToTheBridge) {
  const auto cls = Overloads();
  ASSERT_TRUE(cls);
  EXPECT_TRUE(cls->isClass);
  EXPECT_EQ(cls->className, kOverloads);
  // An unknown class raises; it does not come back as a null JavaRef.
  EXPECT_THROW(FindClass("org.ostrel.test.Missing"), JavaException);

  JNIEnv* env = Env();
  const jobject system = testing::SystemLoader(env);
  // This second bridge is used directly and never installed, so the fixture's bridge stays the
  // process's one. Asking both for the same name shows that the loader alone decides what is
  // found.
  JniBridge systemBridge(testing::TestVm(), system);
  // The bridge has its own global reference by now, so the local one can go before the bridge is
  // used.
  env->DeleteLocalRef(system);
  EXPECT_THROW(systemBridge.FindClass(kOverloads), JavaException);  // the jar is not on the class path
  EXPECT_EQ(systemBridge.FindClass("java.lang.String")->className, "java.lang.String");
}

TEST_F(JniBridgeTest, OverloadsAreChosenByExactPrimitivesAndAssignableObjects) {
  const auto cls = Overloads();
  const auto named = NewObject(kOverloads, "named");
  struct Case {
    JavaValue arg;
    std::string picked;
  };
  // The argument's C++ type drives the choice: the same 7 reaches pick(int) as an int32_t and
  // pick(long) as an int64_t. A null fits both CharSequence and Object, and the narrower
  // CharSequence wins, as it does for a string.
  for (const auto& c : std::vector<Case>{{int32_t{7}, "int 7"},
                                         {int64_t{7}, "long 7"},
                                         {std::string("text"), "CharSequence text"},  // most specific
                                         {named, "Object " + std::string("org.ostrel.test.Overloads@")},
                                         {JavaRef{}, "CharSequence null"}}) {
    // The argument is already a JavaValue whose type varies by case, so this goes to the bridge
    // itself instead of the typed helper. std::get throws if the answer is not a string.
    const auto picked = std::get<std::string>(Bridge().CallStatic(cls, "pick", JavaType::String, {c.arg}));
    // Compares only as many characters as the case gives, because the text after "Overloads@" is
    // not fixed.
    EXPECT_EQ(picked.substr(0, c.picked.size()), c.picked);
  }
  EXPECT_THROW(CallStatic<std::string>(cls, "pick", true), JavaException);            // no pick(boolean)
  EXPECT_THROW(CallStatic<int32_t>(cls, "pick", int32_t{1}), JavaException);          // returns String
  EXPECT_THROW(CallStatic<std::string>(cls, "pick", int32_t{1}, int32_t{2}), JavaException);
  EXPECT_THROW(Call<std::string>(cls, "pick", int32_t{1}), JavaException);            // static, not on Class
  EXPECT_EQ(Call<std::string>(named, "name"), "named");
  EXPECT_EQ(Call<std::string>(NewObject(kOverloads, int32_t{5}), "name"), "number 5");
  EXPECT_EQ(Call<std::string>(cls, "getName"), kOverloads);  // a class handle is a Class object
  // Any reference return is an Object.
  EXPECT_EQ(CallStatic<JavaRef>(cls, "echo", "x")->className, "java.lang.String");
}

TEST_F(JniBridgeTest, ValuesOfEveryTypeCrossBothWays) {
  const auto cls = Overloads();
  // The third element needs more than 32 bits: 2^40 must come back as 2^41, which shows that
  // elements are not narrowed to int on either way.
  EXPECT_EQ(CallStatic<std::vector<int64_t>>(cls, "doubled", std::vector<int64_t>{1, -2, int64_t{1} << 40}),
            (std::vector<int64_t>{2, -4, int64_t{1} << 41}));
  EXPECT_EQ(CallStatic<std::vector<int32_t>>(cls, "reversed", std::vector<int32_t>{1, 2, 3}),
            (std::vector<int32_t>{3, 2, 1}));
  // An empty array is a value of its own and must come back empty, without an exception.
  EXPECT_EQ(CallStatic<std::vector<int32_t>>(cls, "reversed", std::vector<int32_t>{}), std::vector<int32_t>{});
  EXPECT_FALSE(CallStatic<bool>(cls, "negate", true));
  EXPECT_DOUBLE_EQ(CallStatic<double>(cls, "half", 3.0), 1.5);
  EXPECT_FLOAT_EQ(CallStatic<float>(cls, "third", 3.0f), 1.0f);
  EXPECT_EQ(GetStatic<int32_t>(cls, "answer"), 42);
  EXPECT_EQ(GetStatic<std::string>(cls, "greeting"), "hello");
  EXPECT_THROW(GetStatic<int64_t>(cls, "answer"), JavaException);  // an int field is not a long
  EXPECT_THROW(GetStatic<int32_t>(cls, "missing"), JavaException);
}

TEST_F(JniBridgeTest, TextCrossesAsUtf16) {
  const auto cls = Overloads();
  struct Case {
    std::string text;
    int32_t units;
    std::string codePoints;
  };
  // Units are UTF-16 code units, not bytes or characters: U+1F600 takes four bytes in UTF-8 and a
  // surrogate pair in UTF-16, so its length is 2 while codePoints lists one value. The text with
  // the NUL is built with an explicit length of 3; from a plain literal std::string would stop
  // after "a".
  for (const auto& c : std::vector<Case>{{"é", 1, "e9"},
                                         {"😀", 2, "1f600"},
                                         {std::string("a\0b", 3), 3, "61 0 62"},
                                         {"", 0, ""},
                                         {"中文", 2, "4e2d 6587"}}) {
    EXPECT_EQ(CallStatic<std::string>(cls, "echo", c.text), c.text);
    EXPECT_EQ(CallStatic<int32_t>(cls, "length", c.text), c.units);
    EXPECT_EQ(CallStatic<std::string>(cls, "codePoints", c.text), c.codePoints);
  }
  EXPECT_EQ(CallStatic<std::string>(cls, "echo", "\xff"), "\xEF\xBF\xBD");  // malformed UTF-8 reads as U+FFFD
}

TEST_F(JniBridgeTest, JavaExceptionsAreRaisedAndCleared) {
  const auto cls = Overloads();
  // Written out instead of EXPECT_THROW because the exact kind and the message both matter. The
  // narrower MissingJavaObject has to be caught first, or the JavaException handler would take it.
  try {
    CallStatic<void>(cls, "fail", "boom");
    FAIL() << "no exception";
  } catch (const MissingJavaObject&) {
    FAIL() << "an IllegalStateException is not a missing object";
  } catch (const JavaException& error) {
    EXPECT_STREQ(error.what(), "java.lang.IllegalStateException: boom");
  }
  EXPECT_THROW(CallStatic<int32_t>(cls, "nullDereference"), MissingJavaObject);
  EXPECT_EQ(CallStatic<std::string>(cls, "echo", "after"), "after");  // nothing left pending
  EXPECT_THROW(Call<void>(JavaRef{}, "cancel"), MissingJavaObject);
  EXPECT_THROW(CallStatic<void>(JavaRef{}, "fail", "x"), MissingJavaObject);
  EXPECT_THROW(GetStatic<int32_t>(JavaRef{}, "answer"), MissingJavaObject);
  EXPECT_THROW(NewObject("org.ostrel.test.Missing"), JavaException);
}

TEST_F(JniBridgeTest, TheActivityAnswersOverJni) {
  const auto activity = GetStatic<JavaRef>(FindClass(std::string(kPlayerClassName)), "currentActivity");
  ASSERT_TRUE(activity);
  // className is the class of the object itself, whatever type the field is declared with.
  EXPECT_EQ(activity->className, "org.ostrel.player.StandInActivity");
  EXPECT_TRUE(Call<bool>(activity, "CheckAssetExist", "ui_abc.bundle"));
  EXPECT_FALSE(Call<bool>(activity, "CheckAssetExist", "other.bundle"));
  EXPECT_EQ(Call<JavaRef>(activity, "getSystemService", "vibrator")->className, "android.os.Vibrator");
  // A Java null result is a null JavaRef, not an exception.
  EXPECT_EQ(Call<JavaRef>(activity, "getSystemService", "sensor"), nullptr);
}

TEST_F(JniBridgeTest, AJavaRefHoldsOneGlobalReferenceUntilItsLastCopy) {
  JavaRef copy;
  jobject global = nullptr;
  {
    // The inner scope ends the life of this first JavaRef, leaving `copy` as the only holder.
    const auto named = NewObject(kOverloads, "kept");
    copy = named;
    global = bridge->Handle(named);
    EXPECT_EQ(Env()->GetObjectRefType(global), JNIGlobalRefType);
  }
  // The same handle after copying shows that copies share one global reference instead of each
  // making their own.
  EXPECT_EQ(bridge->Handle(copy), global);
  EXPECT_EQ(Call<std::string>(copy, "name"), "kept");
  // The last copy goes here, so `global` must not be used below this line.
  copy.reset();
  // A JavaObject put together by hand has a plausible class name but no reference issued by the
  // bridge, and the call must be refused for that reason.
  auto fake = std::make_shared<const JavaObject>(JavaObject{kOverloads, 1, false});
  EXPECT_THROW(Call<std::string>(fake, "name"), JavaException);  // not an object of this bridge
}

TEST_F(JniBridgeTest, TheVmOutputHookSeesALocalReferenceOverflow) {
  // The check the 10,000-call test relies on: -Xcheck:jni reports a frame that holds more
  // local references than it has room for, and the report reaches the hook.
  expectSilentVm = false;
  JNIEnv* env = Env();
  ASSERT_EQ(env->PushLocalFrame(16), JNI_OK);
  // 100 live strings in a frame with room for 16 go well past its capacity.
  for (int i = 0; i < 100; ++i) {
    env->NewStringUTF("leak");
    env->ExceptionCheck();
  }
  // Releases all the strings at once, so the deliberate overflow ends with this frame.
  env->PopLocalFrame(nullptr);
  EXPECT_NE(VmOutput().find("exceeds capacity"), std::string::npos) << VmOutput();
}

}  // namespace
}  // namespace platform::android
