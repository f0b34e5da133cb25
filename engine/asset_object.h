#pragma once
// Objects loaded from bundles (and, in the editor's simulation mode, from the source folder):
// `AssetObject` holds an asset's bytes and its type; `TextAsset` adds its text; `Texture2D`
// and `Sprite` stand for image assets and their sub-assets. The engine owns loaded objects;
// callers hold `Handle`s, which read as null once the bundle is unloaded with its objects.
// The type registry maps the type names stored in bundle files to descriptors and
// factories; a name it does not know loads as a plain `AssetObject`. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/handle.h"
#include "engine/object.h"
#include "engine/type.h"

namespace engine {

class AssetObject : public Object {
 public:
  AssetObject(std::string name, std::string bytes, const Type& type, std::string typeName);

  // The descriptor the object was made as; `StoredTypeName` is the name its file gave,
  // which differs for a type the registry does not know.
  const Type& GetType() const { return *_type; }
  const std::string& StoredTypeName() const { return _typeName; }
  const std::string& Bytes() const { return _bytes; }

 private:
  std::string _bytes;
  const Type* _type;
  std::string _typeName;
};

class TextAsset final : public AssetObject {
 public:
  using AssetObject::AssetObject;
  const std::string& bytes() const { return Bytes(); }
  // The bytes read as UTF-8 text; a leading byte order mark is skipped.
  std::string_view text() const;
};

class Texture2D final : public AssetObject {
 public:
  using AssetObject::AssetObject;
};

class Sprite final : public AssetObject {
 public:
  using AssetObject::AssetObject;
};

// True when `wanted` is null (any object) or `object` is an asset whose type is `wanted` or
// derives from it: the type filter of the bundle and editor loads.
bool IsAssetOfType(const Object& object, const Type* wanted);

// The shared object behind `handle` as a `T`, or a null handle when it is gone or of
// another type: the checked way from a loaded `Handle<Object>` to the type asked for.
template <class T, class U>
Handle<T> HandleCast(const Handle<U>& handle) {
  return Handle<T>(std::dynamic_pointer_cast<T>(handle.Lock()));
}

struct AssetTypes {
  using Factory = std::function<std::shared_ptr<AssetObject>(std::string name, std::string bytes)>;

  // Makes `T` loadable under its full type name (and its simple name in source sidecars).
  template <class T>
  static void Register() {
    const Type& type = TypeOf<T>();
    RegisterFactory(type, [&type](std::string name, std::string bytes) -> std::shared_ptr<AssetObject> {
      return std::make_shared<T>(std::move(name), std::move(bytes), type, type.FullName());
    });
  }
  static void RegisterFactory(const Type& type, Factory factory);

  // The descriptor registered under a full or simple name, or nullptr.
  static const Type* Find(std::string_view name);
  // A new object of the registered type; a plain AssetObject for an unknown name.
  static std::shared_ptr<AssetObject> Create(std::string_view typeName, std::string name, std::string bytes);
};

}  // namespace engine

ENGINE_DECLARE_TYPE(engine::AssetObject, "Engine.AssetObject", engine::Object);
ENGINE_DECLARE_TYPE(engine::TextAsset, "Engine.TextAsset", engine::AssetObject);
ENGINE_DECLARE_TYPE(engine::Texture2D, "Engine.Texture2D", engine::AssetObject);
ENGINE_DECLARE_TYPE(engine::Sprite, "Engine.Sprite", engine::AssetObject);
