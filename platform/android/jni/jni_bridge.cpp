/*
 * Drives Java through JNI by member name and argument types: reflection picks the member, a cache
 * keeps its ID, and JNI uses it. A member access gets the thread's JNIEnv, opens a Frame, finds or
 * resolves the ID under a text key, then converts arguments and result between C++ and Java. Java
 * objects come back as JavaRefs, each with one global reference in the shared State that its
 * deleter gives up. Pending Java exceptions are cleared and rethrown as C++ ones. A Frame must be
 * opened before the Locals of its call, so that they are deleted before it pops.
 */
#include "platform/android/jni/jni_bridge.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "engine/text_encoding.h"

namespace platform::android {
namespace {

constexpr jint kJniVersion = JNI_VERSION_1_6;
// getModifiers() returns bit flags: a `public static` method gives 0x0009, and masking with 0x0008
// leaves a nonzero value; a plain `public` one gives 0x0001 and leaves zero.
constexpr jint kStaticModifier = 0x0008;  // java.lang.reflect.Modifier.STATIC
// Every bridge call runs in a local frame of its own, so no local reference outlives it;
// loops over reflection arrays delete their elements as they go and stay well below this.
constexpr jint kFrameCapacity = 32;

// A JNIEnv belongs to one thread, so it is fetched for each bridge call and not kept in State. A
// thread the VM does not know yet is attached here; one already attached gets its existing env.
JNIEnv* EnvOf(JavaVM* vm) {
  void* env = nullptr;
  const jint status = vm->GetEnv(&env, kJniVersion);
  if (status == JNI_EDETACHED) {
    if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) throw JavaException("cannot attach the thread to the JVM");
  } else if (status != JNI_OK) {
    throw JavaException("the JVM does not offer JNI 1.6");
  }
  return static_cast<JNIEnv*>(env);
}

// A local reference, deleted when it goes out of scope.
template <class T = jobject>
class Local {
 public:
  Local(JNIEnv* env, T ref) : _env(env), _ref(ref) {}
  // The source is left null, so its destructor deletes nothing and the reference keeps one owner.
  // FindMethod relies on this when it moves a candidate into `best` just before the loop body
  // ends.
  Local(Local&& other) noexcept : _env(other._env), _ref(std::exchange(other._ref, nullptr)) {}
  Local& operator=(Local&& other) noexcept {
    if (this != &other) {
      Reset();
      _env = other._env;
      _ref = std::exchange(other._ref, nullptr);
    }
    return *this;
  }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  ~Local() { Reset(); }

  T get() const { return _ref; }
  explicit operator bool() const { return _ref != nullptr; }

 private:
  void Reset() {
    if (_ref) _env->DeleteLocalRef(_ref);
    _ref = nullptr;
  }
  JNIEnv* _env;
  T _ref;
};

// The local frame of one bridge call.
class Frame {
 public:
  explicit Frame(JNIEnv* env) : _env(env) {
    // When the push fails the constructor throws, so the destructor does not run and no frame is
    // popped that was never pushed.
    if (_env->PushLocalFrame(kFrameCapacity) != JNI_OK) {
      _env->ExceptionClear();
      throw JavaException("java.lang.OutOfMemoryError: no room for a JNI local frame");
    }
  }
  // Popping also frees what no Local owns, such as the strings and arrays made by ToJava. The null
  // argument carries no reference to the outer frame: by now a result is a C++ value or a global
  // reference.
  ~Frame() { _env->PopLocalFrame(nullptr); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  JNIEnv* _env;
};

std::string KeyOf(JavaType type) { return std::string(JavaTypeName(type)); }

// What a JavaRef stands for on the Java side: a class handle is an instance of Class.
const std::string& RuntimeClassName(const JavaObject& object) {
  static const std::string kClass = "java.lang.Class";
  // A handle for class a.B has className "a.B", yet an instance call on it reaches the methods of
  // java.lang.Class. Keys made from className alone would mix those with the methods of a.B's own
  // objects.
  return object.isClass ? kClass : object.className;
}

}  // namespace

// The classes and IDs of java.lang and java.lang.reflect the bridge reasons with, the
// loader, the caches, and the global references held by live JavaRefs. Shared with the
// JavaRefs' deleters, which may outlive the bridge.
struct JniBridge::State {
  // Must be set before the first Env() call. Release still needs it after the bridge is gone.
  JavaVM* vm = nullptr;
  jobject loader = nullptr;
  jclass classClass = nullptr, stringClass = nullptr, nullPointerClass = nullptr;
  jmethodID forName = nullptr, getName = nullptr, getMethods = nullptr, getConstructors = nullptr,
            getField = nullptr, isAssignableFrom = nullptr, methodName = nullptr, methodParameters = nullptr,
            methodReturn = nullptr, methodModifiers = nullptr, constructorParameters = nullptr, fieldType = nullptr,
            fieldModifiers = nullptr, throwableToString = nullptr;
  // Only successful lookups are stored, so a member that was not found is searched for again on
  // the next call.
  std::unordered_map<std::string, jmethodID> methods;  // "static|instance class.name(args)ret"
  std::unordered_map<std::string, jfieldID> fields;
  // Keyed by the JavaObject's address: copies of one JavaRef share an entry, while a handle made
  // by another bridge has none and is refused by Global. Wrap adds entries and Release removes
  // them.
  std::unordered_map<const JavaObject*, jobject> globals;
  int64_t nextId = 1;

  JNIEnv* Env() const { return EnvOf(vm); }

  // Turns a pending Java exception into a C++ one, clearing it.
  void ThrowPending(JNIEnv* env) const {
    if (!env->ExceptionCheck()) return;
    Local<jthrowable> error(env, env->ExceptionOccurred());
    // JNI allows very few calls while an exception is pending, so it has to be cleared before
    // toString() can be called on the exception object.
    env->ExceptionClear();
    std::string text = "java.lang.Throwable";
    {
      Local<jstring> described(env, static_cast<jstring>(env->CallObjectMethod(error.get(), throwableToString)));
      // toString() is Java code and may throw too. That second exception is dropped and the
      // fallback text is used, so the caller still learns of the first.
      if (env->ExceptionCheck()) {
        env->ExceptionClear();
      } else if (described) {
        text = ToString(env, described.get());
      }
    }
    // A NullPointerException thrown deep inside the called Java code also ends here, so
    // MissingJavaObject does not prove that the target handle was null.
    if (env->IsInstanceOf(error.get(), nullPointerClass)) throw MissingJavaObject(text);
    throw JavaException(text);
  }

  // Checks a call's result: a pending exception first, then a null that means failure.
  template <class T>
  T Checked(JNIEnv* env, T result, const char* what) const {
    // Fits only calls for which null is no valid answer. Results of the Java members a caller
    // asked for go through ThrowPending alone, since a method may return null and a field may hold
    // it.
    ThrowPending(env);
    if (!result) throw JavaException(std::string("JNI ") + what + " failed");
    return result;
  }

  std::string ToString(JNIEnv* env, jstring text) const {
    // Copies UTF-16 units because JNI's own UTF functions use modified UTF-8: U+1F600 has length 2
    // here, and JNI would write it as six bytes where standard UTF-8 has four. `text` must not be
    // null.
    const jsize length = env->GetStringLength(text);
    std::u16string units(static_cast<size_t>(length), u'\0');
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
    ThrowPending(env);
    return engine::ToUtf8(units);
  }

  jstring NewString(JNIEnv* env, const std::string& text) const {
    // The string returned is a local reference that the caller must place: LoadClass and
    // FindStaticField put it in a Local, while ToJava leaves it to the frame.
    const std::u16string units = engine::ToUtf16(text);
    return Checked(env, env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size())),
                   "NewString");
  }

  std::string ClassName(JNIEnv* env, jclass cls) const {
    Local<jstring> name(env, static_cast<jstring>(env->CallObjectMethod(cls, getName)));
    return ToString(env, Checked(env, name.get(), "Class.getName"));
  }

  jobject Global(const JavaRef& ref) const {
    // A null handle becomes Java's null and is no error here, which is what lets null be passed as
    // an argument. Methods that need a target test for null before they call this.
    if (!ref) return nullptr;
    const auto found = globals.find(ref.get());
    if (found == globals.end()) throw JavaException("not an object of this JNI bridge: " + ref->className);
    return found->second;
  }

  JavaRef Wrap(JNIEnv* env, jobject local, std::shared_ptr<State> self) {
    if (!local) return nullptr;
    // The name kept is that of the runtime class, not of the declared type: a method declared to
    // return Object that returns a String yields "java.lang.String". For an instance of Class it
    // is the name of the class it stands for.
    const bool isClass = env->IsInstanceOf(local, classClass);
    std::string name;
    if (isClass) {
      name = ClassName(env, static_cast<jclass>(local));
    } else {
      Local<jclass> cls(env, env->GetObjectClass(local));
      name = ClassName(env, cls.get());
    }
    const jobject global = Checked(env, env->NewGlobalRef(local), "NewGlobalRef");
    auto object = std::make_unique<const JavaObject>(JavaObject{std::move(name), nextId++, isClass});
    globals.emplace(object.get(), global);
    // The deleter holds a share of State, so the map and the VM pointer still exist when the last
    // JavaRef goes after the bridge. State keeps only raw pointers to the JavaObjects, so no
    // ownership cycle arises.
    return JavaRef(object.release(), [self = std::move(self)](const JavaObject* released) {
      self->Release(released);
      delete released;
    });
  }

  void Release(const JavaObject* object) noexcept {
    // Runs from a deleter, on whichever thread drops the last copy, so nothing may be thrown out
    // of it. The entry is erased before JNI is tried: the object's memory is freed next, and a
    // later JavaObject at the same address must not meet a stale entry.
    const auto found = globals.find(object);
    if (found == globals.end()) return;
    const jobject global = found->second;
    globals.erase(found);
    try {
      Env()->DeleteGlobalRef(global);
    } catch (const JavaException&) {
      // No JNI on this thread: the reference stays with the VM.
    }
  }

  Local<jclass> LoadClass(JNIEnv* env, const std::string& className) const {
    // JNI's FindClass would search the system loader on a natively attached thread and miss the
    // app's own classes, so the stored loader is passed to Class.forName(). That takes dotted
    // names such as "java.lang.String". JNI_TRUE asks for static initialization, so an exception
    // from a static initializer also surfaces here.
    Local<jstring> name(env, NewString(env, className));
    return Local<jclass>(env, Checked(env,
                                      static_cast<jclass>(env->CallStaticObjectMethod(
                                          classClass, forName, name.get(), JNI_TRUE, loader)),
                                      "Class.forName"));
  }

  // Whether a parameter or field of class `declared` takes a value of `type` (`value` for
  // the object of an Object argument).
  bool Accepts(JNIEnv* env, jclass declared, JavaType type, const JavaValue* value) const {
    const std::string name = ClassName(env, declared);
    switch (type) {
      // Primitives match by exact name, without widening or boxing: an Int argument fits `int`,
      // but neither `long` nor `java.lang.Integer`.
      case JavaType::Boolean: return name == "boolean";
      case JavaType::Int: return name == "int";
      case JavaType::Long: return name == "long";
      case JavaType::Float: return name == "float";
      case JavaType::Double: return name == "double";
      // Class.getName() writes the type int[] as "[I" and long[] as "[J".
      case JavaType::IntArray: return name == "[I";
      case JavaType::LongArray: return name == "[J";
      case JavaType::Void: return false;
      // Looser than equality: a String also fits a parameter declared as CharSequence or Object.
      case JavaType::String: return env->IsAssignableFrom(stringClass, declared);
      case JavaType::Object: {
        if (IsPrimitiveName(name)) return false;
        // A null argument has no instance to test and so fits every non-primitive parameter;
        // MoreSpecific then decides between the overloads left.
        const jobject object = value ? Global(std::get<JavaRef>(*value)) : nullptr;
        return !object || env->IsInstanceOf(object, declared);
      }
    }
    return false;
  }

  // Whether a method's return or a field's class gives a value of `type`.
  bool Gives(JNIEnv* env, jclass declared, JavaType type) const {
    const std::string name = ClassName(env, declared);
    switch (type) {
      case JavaType::Void: return name == "void";
      // Stricter than Accepts, because FromJava casts the result to jstring unchecked. A method
      // declared to return Object does not match a String request, even if it returns a String at
      // run time.
      case JavaType::String: return name == "java.lang.String";
      // Strings and arrays pass as Object too; the caller then gets a handle to them instead of a
      // converted value.
      case JavaType::Object: return !IsPrimitiveName(name) && name != "void";
      default: return Accepts(env, declared, type, nullptr);
    }
  }

  static bool IsPrimitiveName(const std::string& name) {
    return name == "boolean" || name == "byte" || name == "char" || name == "short" || name == "int" ||
           name == "long" || name == "float" || name == "double" || name == "void";
  }

  // Whether every parameter class of `params` takes the argument at its place.
  bool ParametersTake(JNIEnv* env, jobjectArray params, const std::vector<JavaValue>& args) const {
    // Equal counts keep the index below inside both lists. Varargs are not expanded: a Java
    // `int...` parameter has to be given as one IntArray.
    if (env->GetArrayLength(params) != static_cast<jsize>(args.size())) return false;
    for (size_t i = 0; i < args.size(); ++i) {
      Local<jclass> param(env, static_cast<jclass>(env->GetObjectArrayElement(params, static_cast<jsize>(i))));
      ThrowPending(env);
      if (!Accepts(env, param.get(), TypeOf(args[i]), &args[i])) return false;
    }
    return true;
  }

  // Whether each parameter of `a` is assignable to the one of `b` at its place.
  bool MoreSpecific(JNIEnv* env, jobjectArray a, jobjectArray b) const {
    // One length serves both arrays, since each has passed ParametersTake with the same arguments.
    // For a String argument f(String) beats f(Object), because String is assignable to Object and
    // not the reverse. Equal or empty parameter lists give true.
    const jsize count = env->GetArrayLength(a);
    for (jsize i = 0; i < count; ++i) {
      Local<jclass> pa(env, static_cast<jclass>(env->GetObjectArrayElement(a, i)));
      Local<jclass> pb(env, static_cast<jclass>(env->GetObjectArrayElement(b, i)));
      ThrowPending(env);
      if (!env->IsAssignableFrom(pa.get(), pb.get())) return false;
    }
    return true;
  }

  // The most specific public method or constructor of `cls` (`name` empty: constructors)
  // that takes `args` and gives `returnType`.
  jmethodID FindMethod(JNIEnv* env, jclass cls, const std::string& name, bool isStatic, JavaType returnType,
                       const std::vector<JavaValue>& args) const {
    const bool constructor = name.empty();
    // Both reflection calls list public members only. getMethods() includes inherited ones, so a
    // superclass method is found through `cls`; getConstructors() covers just the class itself.
    Local<jobjectArray> candidates(
        env, static_cast<jobjectArray>(env->CallObjectMethod(cls, constructor ? getConstructors : getMethods)));
    Checked(env, candidates.get(), "reflection");
    Local<jobject> best(env, nullptr);
    Local<jobjectArray> bestParams(env, nullptr);
    const jsize count = env->GetArrayLength(candidates.get());
    for (jsize i = 0; i < count; ++i) {
      Local<jobject> candidate(env, env->GetObjectArrayElement(candidates.get(), i));
      ThrowPending(env);
      if (!constructor) {
        Local<jstring> candidateName(env, static_cast<jstring>(env->CallObjectMethod(candidate.get(), methodName)));
        if (ToString(env, Checked(env, candidateName.get(), "Method.getName")) != name) continue;
        const jint modifiers = env->CallIntMethod(candidate.get(), methodModifiers);
        ThrowPending(env);
        if (((modifiers & kStaticModifier) != 0) != isStatic) continue;
      }
      Local<jobjectArray> params(env, static_cast<jobjectArray>(env->CallObjectMethod(
                                          candidate.get(), constructor ? constructorParameters : methodParameters)));
      Checked(env, params.get(), "getParameterTypes");
      if (!ParametersTake(env, params.get(), args)) continue;
      if (!constructor) {
        Local<jclass> returned(env, static_cast<jclass>(env->CallObjectMethod(candidate.get(), methodReturn)));
        if (!Gives(env, Checked(env, returned.get(), "getReturnType"), returnType)) continue;
      }
      // A fitting candidate replaces the best so far only if all its parameters are at least as
      // specific. For two String arguments, f(String, Object) and f(Object, String) do not beat
      // each other, so the one listed first stays.
      if (best && !MoreSpecific(env, params.get(), bestParams.get())) continue;
      // Both move together, so `bestParams` keeps describing `best` in the next comparison.
      // Assigning deletes the references of the candidate that was beaten.
      best = std::move(candidate);
      bestParams = std::move(params);
    }
    // No match is an answer, not an exception: the callers raise their own error, which names the
    // member and the types asked for.
    if (!best) return nullptr;
    return Checked(env, env->FromReflectedMethod(best.get()), "FromReflectedMethod");
  }

  jfieldID FindStaticField(JNIEnv* env, jclass cls, const std::string& name, JavaType type) const {
    Local<jstring> fieldName(env, NewString(env, name));
    Local<jobject> field(env, env->CallObjectMethod(cls, getField, fieldName.get()));
    if (env->ExceptionCheck()) {
      env->ExceptionClear();  // NoSuchFieldException: reported with the requested type below
      return nullptr;
    }
    const jint modifiers = env->CallIntMethod(field.get(), fieldModifiers);
    ThrowPending(env);
    // getField() finds public instance fields as well, and the GetStatic...Field functions must
    // not be given the ID of one.
    if ((modifiers & kStaticModifier) == 0) return nullptr;
    Local<jclass> declared(env, static_cast<jclass>(env->CallObjectMethod(field.get(), fieldType)));
    if (!Gives(env, Checked(env, declared.get(), "Field.getType"), type)) return nullptr;
    return Checked(env, env->FromReflectedField(field.get()), "FromReflectedField");
  }
};

namespace {

using State = JniBridge::State;

std::string Signature(const std::string& className, const std::string& member, JavaType returnType,
                      const std::vector<JavaValue>& args) {
  std::string key = className + "." + member + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) key += ",";
    key += KeyOf(TypeOf(args[i]));
    // The overload chosen depends on an Object argument's runtime class, so the key has to hold
    // it. With show(Base) and show(Derived), a Derived argument resolves to the second; under a
    // shared key a later Base argument would reuse that ID and be passed where a Derived is
    // required. Null has its own mark because it fits more overloads than an instance does.
    if (const auto* ref = std::get_if<JavaRef>(&args[i])) key += " " + (*ref ? RuntimeClassName(**ref) : "null");
  }
  return key + ")" + KeyOf(returnType);
}

// The arguments as jvalues; strings and arrays are local references of the call's frame.
std::vector<jvalue> ToJava(JNIEnv* env, const State& state, const std::vector<JavaValue>& args) {
  std::vector<jvalue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    jvalue& out = values[i];
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            throw JavaException("a void value cannot be an argument");
          } else if constexpr (std::is_same_v<T, bool>) {
            out.z = value ? JNI_TRUE : JNI_FALSE;
          } else if constexpr (std::is_same_v<T, int32_t>) {
            out.i = value;
          } else if constexpr (std::is_same_v<T, int64_t>) {
            out.j = value;
          } else if constexpr (std::is_same_v<T, float>) {
            out.f = value;
          } else if constexpr (std::is_same_v<T, double>) {
            out.d = value;
          } else if constexpr (std::is_same_v<T, std::string>) {
            out.l = state.NewString(env, value);
          } else if constexpr (std::is_same_v<T, JavaRef>) {
            out.l = state.Global(value);
          } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
            jintArray array = state.Checked(env, env->NewIntArray(static_cast<jsize>(value.size())), "NewIntArray");
            env->SetIntArrayRegion(array, 0, static_cast<jsize>(value.size()), value.data());
            out.l = array;
          } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
            jlongArray array = state.Checked(env, env->NewLongArray(static_cast<jsize>(value.size())), "NewLongArray");
            static_assert(sizeof(jlong) == sizeof(int64_t));
            env->SetLongArrayRegion(array, 0, static_cast<jsize>(value.size()),
                                    reinterpret_cast<const jlong*>(value.data()));
            out.l = array;
          }
        },
        args[i]);
    // Tested after each argument, so that an exception from one conversion is not still pending
    // during the JNI calls for the next.
    state.ThrowPending(env);
  }
  return values;
}

// A reference result as the requested type; a null String reads as "", a null array as empty.
JavaValue FromJava(JNIEnv* env, State& state, const std::shared_ptr<State>& self, jobject result, JavaType type) {
  switch (type) {
    // The unchecked casts in this function hold because an ID is only resolved after Gives has
    // matched the member's declared type to `type`.
    case JavaType::String: return result ? state.ToString(env, static_cast<jstring>(result)) : std::string();
    case JavaType::IntArray: {
      std::vector<int32_t> values(result ? static_cast<size_t>(env->GetArrayLength(static_cast<jarray>(result))) : 0);
      if (!values.empty()) env->GetIntArrayRegion(static_cast<jintArray>(result), 0, static_cast<jsize>(values.size()), values.data());
      state.ThrowPending(env);
      return values;
    }
    case JavaType::LongArray: {
      std::vector<int64_t> values(result ? static_cast<size_t>(env->GetArrayLength(static_cast<jarray>(result))) : 0);
      if (!values.empty()) {
        env->GetLongArrayRegion(static_cast<jlongArray>(result), 0, static_cast<jsize>(values.size()),
                                reinterpret_cast<jlong*>(values.data()));
      }
      state.ThrowPending(env);
      return values;
    }
    // Object results land here. Wrap turns a null one into a null JavaRef.
    default: return state.Wrap(env, result, self);
  }
}

// Calls `id` on `object` (instance) or on `cls` (static, object null) and converts the result.
JavaValue Invoke(JNIEnv* env, State& state, const std::shared_ptr<State>& self, jobject object, jclass cls,
                 jmethodID id, JavaType returnType, const jvalue* args) {
  // A null `object` selects the static path, which is why Call must refuse a null handle before it
  // gets here.
  const bool isStatic = object == nullptr;
  // When Java has thrown, the value JNI returns means nothing. ThrowPending leaves the lambda
  // first, so that value does not reach the caller.
  const auto checked = [&](auto value) {
    state.ThrowPending(env);
    return value;
  };
  switch (returnType) {
    case JavaType::Void:
      isStatic ? env->CallStaticVoidMethodA(cls, id, args) : env->CallVoidMethodA(object, id, args);
      return checked(std::monostate{});
    case JavaType::Boolean:
      return checked((isStatic ? env->CallStaticBooleanMethodA(cls, id, args)
                               : env->CallBooleanMethodA(object, id, args)) == JNI_TRUE);
    case JavaType::Int:
      return checked(int32_t{isStatic ? env->CallStaticIntMethodA(cls, id, args) : env->CallIntMethodA(object, id, args)});
    case JavaType::Long:
      return checked(int64_t{isStatic ? env->CallStaticLongMethodA(cls, id, args) : env->CallLongMethodA(object, id, args)});
    case JavaType::Float:
      return checked(isStatic ? env->CallStaticFloatMethodA(cls, id, args) : env->CallFloatMethodA(object, id, args));
    case JavaType::Double:
      return checked(isStatic ? env->CallStaticDoubleMethodA(cls, id, args) : env->CallDoubleMethodA(object, id, args));
    default: {
      Local<jobject> result(env, isStatic ? env->CallStaticObjectMethodA(cls, id, args)
                                          : env->CallObjectMethodA(object, id, args));
      state.ThrowPending(env);
      return FromJava(env, state, self, result.get(), returnType);
    }
  }
}

Local<jclass> SystemClass(JNIEnv* env, const char* name) {
  // Used while the bridge is being built. Failures are reported here and not by ThrowPending,
  // which needs `throwableToString` and `nullPointerClass`, and these are not set yet at this
  // stage.
  Local<jclass> local(env, env->FindClass(name));
  if (env->ExceptionCheck() || !local) {
    env->ExceptionClear();
    throw JavaException(std::string("java.lang.NoClassDefFoundError: ") + name);
  }
  return local;
}

jclass GlobalClass(JNIEnv* env, const char* name) {
  // The temporary Local lives until the end of the full expression, so the global reference is
  // taken before the local one is deleted.
  return static_cast<jclass>(env->NewGlobalRef(SystemClass(env, name).get()));
}

// `signature` is a JVM method descriptor: "()I" takes nothing and returns int, and
// "()Ljava/lang/String;" takes nothing and returns a String.
jmethodID MethodId(JNIEnv* env, jclass cls, const char* name, const char* signature, bool isStatic = false) {
  const jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, signature) : env->GetMethodID(cls, name, signature);
  if (env->ExceptionCheck() || !id) {
    env->ExceptionClear();
    throw JavaException(std::string("java.lang.NoSuchMethodError: ") + name + signature);
  }
  return id;
}

std::string NoMember(const char* kind, const std::string& className, const std::string& member, JavaType returnType,
                     const std::vector<JavaValue>& args) {
  std::string text = std::string("java.lang.NoSuch") + kind + "Error: " + className + "." + member + "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + KeyOf(TypeOf(args[i]));
  // Lists the types that were asked for, not those the class offers. A field has no arguments, so
  // its parentheses stay empty: field `x` of a.B reads "java.lang.NoSuchFieldError: a.B.x()
  // returning " and the type's name.
  return text + ") returning " + KeyOf(returnType);
}

}  // namespace

JniBridge::JniBridge(JavaVM* vm, jobject classLoader) : _state(std::make_shared<State>()) {
  // The caller keeps ownership of the `classLoader` reference it passes; the bridge takes a global
  // reference of its own at the end.
  if (!vm || !classLoader) throw std::invalid_argument("JniBridge needs a JavaVM and a class loader");
  State& s = *_state;
  s.vm = vm;
  JNIEnv* env = s.Env();
  Frame frame(env);
  s.classClass = GlobalClass(env, "java/lang/Class");
  s.stringClass = GlobalClass(env, "java/lang/String");
  s.nullPointerClass = GlobalClass(env, "java/lang/NullPointerException");
  const jclass throwable = GlobalClass(env, "java/lang/Throwable");
  // Local references are enough for the reflection classes: only their method IDs are kept, and
  // core classes of the boot loader are not unloaded.
  const Local<jclass> method = SystemClass(env, "java/lang/reflect/Method");
  const Local<jclass> constructor = SystemClass(env, "java/lang/reflect/Constructor");
  const Local<jclass> field = SystemClass(env, "java/lang/reflect/Field");
  s.forName = MethodId(env, s.classClass, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", true);
  s.getName = MethodId(env, s.classClass, "getName", "()Ljava/lang/String;");
  s.getMethods = MethodId(env, s.classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
  s.getConstructors = MethodId(env, s.classClass, "getConstructors", "()[Ljava/lang/reflect/Constructor;");
  s.getField = MethodId(env, s.classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
  s.methodName = MethodId(env, method.get(), "getName", "()Ljava/lang/String;");
  s.methodParameters = MethodId(env, method.get(), "getParameterTypes", "()[Ljava/lang/Class;");
  s.methodReturn = MethodId(env, method.get(), "getReturnType", "()Ljava/lang/Class;");
  s.methodModifiers = MethodId(env, method.get(), "getModifiers", "()I");
  s.constructorParameters = MethodId(env, constructor.get(), "getParameterTypes", "()[Ljava/lang/Class;");
  s.fieldType = MethodId(env, field.get(), "getType", "()Ljava/lang/Class;");
  s.fieldModifiers = MethodId(env, field.get(), "getModifiers", "()I");
  s.throwableToString = MethodId(env, throwable, "toString", "()Ljava/lang/String;");
  // Needed just to look up toString(). It is not stored in State, so the destructor could not
  // delete it.
  env->DeleteGlobalRef(throwable);
  s.loader = env->NewGlobalRef(classLoader);
}

JniBridge::~JniBridge() {
  // Only the bridge's own references go here. Those of JavaRefs still alive stay in State until
  // Release deletes them, which uses no more than the VM pointer and the map.
  State& s = *_state;
  try {
    JNIEnv* env = s.Env();
    for (jobject global : {s.loader, static_cast<jobject>(s.classClass), static_cast<jobject>(s.stringClass),
                           static_cast<jobject>(s.nullPointerClass)}) {
      if (global) env->DeleteGlobalRef(global);
    }
  } catch (const JavaException&) {
    // No JNI on this thread: the references stay with the VM.
  }
  s.loader = nullptr;
}

// The global reference still belongs to the handle: the caller must not delete it, and must hold a
// copy of `ref` for as long as it uses the result.
jobject JniBridge::Handle(const JavaRef& ref) const { return _state->Global(ref); }

JavaRef JniBridge::FindClass(const std::string& className) {
  State& s = *_state;
  JNIEnv* env = s.Env();
  Frame frame(env);
  Local<jclass> cls = s.LoadClass(env, className);
  // Wrap sees an instance of Class and so marks the handle as a class, which GetStaticField and
  // CallStatic insist on.
  return s.Wrap(env, cls.get(), _state);
}

JavaValue JniBridge::GetStaticField(const JavaRef& cls, const std::string& field, JavaType type) {
  if (!cls) throw MissingJavaObject("java.lang.NullPointerException: static field " + field + " of a null class");
  // The cast to jclass below checks nothing, so an object handle has to be turned away before JNI
  // takes it for a class.
  if (!cls->isClass) throw JavaException("static field " + field + " read on an object of " + cls->className);
  State& s = *_state;
  JNIEnv* env = s.Env();
  Frame frame(env);
  const auto target = static_cast<jclass>(s.Global(cls));
  // The type is part of the key because an ID is stored only after its field matched that type.
  // Reading the same field as another type must go through the match again and not reuse the ID.
  const std::string key = cls->className + "." + field + ":" + KeyOf(type);
  auto found = s.fields.find(key);
  if (found == s.fields.end()) {
    const jfieldID id = s.FindStaticField(env, target, field, type);
    if (!id) throw JavaException(NoMember("Field", cls->className, field, type, {}));
    found = s.fields.emplace(key, id).first;
  }
  const jfieldID id = found->second;
  const auto checked = [&](auto value) {
    s.ThrowPending(env);
    return value;
  };
  switch (type) {
    case JavaType::Void: throw JavaException("a field has no void type");
    case JavaType::Boolean: return checked(env->GetStaticBooleanField(target, id) == JNI_TRUE);
    case JavaType::Int: return checked(int32_t{env->GetStaticIntField(target, id)});
    case JavaType::Long: return checked(int64_t{env->GetStaticLongField(target, id)});
    case JavaType::Float: return checked(env->GetStaticFloatField(target, id));
    case JavaType::Double: return checked(env->GetStaticDoubleField(target, id));
    default: {
      Local<jobject> value(env, env->GetStaticObjectField(target, id));
      s.ThrowPending(env);
      return FromJava(env, s, _state, value.get(), type);
    }
  }
}

JavaValue JniBridge::CallStatic(const JavaRef& cls, const std::string& method, JavaType returnType,
                                const std::vector<JavaValue>& args) {
  if (!cls) throw MissingJavaObject("java.lang.NullPointerException: static call " + method + " on a null class");
  if (!cls->isClass) throw JavaException("static call " + method + " on an object of " + cls->className);
  State& s = *_state;
  JNIEnv* env = s.Env();
  Frame frame(env);
  const auto target = static_cast<jclass>(s.Global(cls));
  // The prefix keeps the kinds of member apart in one map: instance keys have none and constructor
  // keys start with "new ".
  const std::string key = "static " + Signature(cls->className, method, returnType, args);
  auto found = s.methods.find(key);
  if (found == s.methods.end()) {
    const jmethodID id = s.FindMethod(env, target, method, true, returnType, args);
    if (!id) throw JavaException(NoMember("Method", cls->className, method, returnType, args));
    found = s.methods.emplace(key, id).first;
  }
  // Converted after the lookup, so a missing member fails before Java strings or arrays are made.
  // `values` has to live through Invoke, which gets just a pointer to it.
  const std::vector<jvalue> values = ToJava(env, s, args);
  return Invoke(env, s, _state, nullptr, target, found->second, returnType, values.data());
}

JavaValue JniBridge::Call(const JavaRef& object, const std::string& method, JavaType returnType,
                          const std::vector<JavaValue>& args) {
  if (!object) throw MissingJavaObject("java.lang.NullPointerException: call " + method + " on a null object");
  State& s = *_state;
  JNIEnv* env = s.Env();
  Frame frame(env);
  const jobject target = s.Global(object);
  const std::string& className = RuntimeClassName(*object);
  const std::string key = Signature(className, method, returnType, args);
  auto found = s.methods.find(key);
  if (found == s.methods.end()) {
    // The search starts at the object's runtime class, so it also finds public methods that the
    // type it was declared as does not have.
    Local<jclass> cls(env, env->GetObjectClass(target));
    const jmethodID id = s.FindMethod(env, cls.get(), method, false, returnType, args);
    if (!id) throw JavaException(NoMember("Method", className, method, returnType, args));
    found = s.methods.emplace(key, id).first;
  }
  const std::vector<jvalue> values = ToJava(env, s, args);
  return Invoke(env, s, _state, target, nullptr, found->second, returnType, values.data());
}

JavaRef JniBridge::NewObject(const std::string& className, const std::vector<JavaValue>& args) {
  State& s = *_state;
  JNIEnv* env = s.Env();
  Frame frame(env);
  // Loaded on every call, even when the constructor is cached, because NewObjectA needs the class
  // as well as the ID.
  Local<jclass> cls = s.LoadClass(env, className);
  const std::string key = "new " + Signature(className, "<init>", JavaType::Object, args);
  auto found = s.methods.find(key);
  if (found == s.methods.end()) {
    // The empty name is what makes FindMethod look at constructors; "<init>", the JVM's name for
    // them, serves only the key and the error text.
    const jmethodID id = s.FindMethod(env, cls.get(), "", false, JavaType::Object, args);
    if (!id) throw JavaException(NoMember("Method", className, "<init>", JavaType::Object, args));
    found = s.methods.emplace(key, id).first;
  }
  const std::vector<jvalue> values = ToJava(env, s, args);
  Local<jobject> object(env, env->NewObjectA(cls.get(), found->second, values.data()));
  s.ThrowPending(env);
  return s.Wrap(env, object.get(), _state);
}

std::shared_ptr<JniBridge> InstallJniBridge(JavaVM* vm, jobject classLoader) {
  // If construction throws, SetBridge is not reached and the bridge set before stays in place.
  auto bridge = std::make_shared<JniBridge>(vm, classLoader);
  SetBridge(bridge);
  return bridge;
}

}  // namespace platform::android
