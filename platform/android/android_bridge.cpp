/*
 * Keeps the bridge in use in one process-wide slot and fills it on demand. An empty slot means the
 * desktop bridge, so installing null or resetting needs no special case: the next `Bridge()` call
 * creates a new one.
 */
#include "platform/android/android_bridge.h"

#include "engine/reset.h"
#include "platform/android/desktop_bridge.h"

namespace platform::android {
namespace {

struct BridgeState {
  std::shared_ptr<IAndroidBridge> current;
};

std::shared_ptr<IAndroidBridge>& Current() { return engine::ProcessState<BridgeState>().current; }

}  // namespace

std::string_view JavaTypeName(JavaType type) {
  switch (type) {
    case JavaType::Void: return "void";
    case JavaType::Boolean: return "boolean";
    case JavaType::Int: return "int";
    case JavaType::Long: return "long";
    case JavaType::Float: return "float";
    case JavaType::Double: return "double";
    case JavaType::String: return "String";
    case JavaType::Object: return "Object";
    case JavaType::IntArray: return "int[]";
    case JavaType::LongArray: return "long[]";
  }
  return "unknown";
}

// The cast relies on both lists having the same order: monostate is index 0 and gives Void,
// JavaRef is index 7 and gives Object.
JavaType TypeOf(const JavaValue& value) { return static_cast<JavaType>(value.index()); }

IAndroidBridge& Bridge() {
  auto& current = Current();
  if (!current) current = std::make_shared<DesktopBridge>();
  return *current;
}

void SetBridge(std::shared_ptr<IAndroidBridge> bridge) { Current() = std::move(bridge); }

}  // namespace platform::android
