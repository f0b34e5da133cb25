/*
 * Keeps the registry that turns a stored type name into a descriptor and a factory, and applies
 * the type filter used by loads. The built-in types enter the registry when it is first used;
 * RegisterFactory then replaces or appends entries, and Find and Create share one name lookup.
 */
#include "engine/asset_object.h"

#include <vector>

namespace engine {
namespace {

struct Registration {
  const Type* type;
  AssetTypes::Factory factory;
};

std::vector<Registration>& Registry() {
  static std::vector<Registration> registry = [] {
    std::vector<Registration> list;
    // The null pointer arguments below serve only to deduce T; they are never dereferenced.
    const auto add = [&list]<class T>(T*) {
      const Type& type = TypeOf<T>();
      list.push_back({&type, [&type](std::string name, std::string bytes) -> std::shared_ptr<AssetObject> {
                        return std::make_shared<T>(std::move(name), std::move(bytes), type, type.FullName());
                      }});
    };
    add(static_cast<AssetObject*>(nullptr));
    add(static_cast<TextAsset*>(nullptr));
    add(static_cast<Texture2D*>(nullptr));
    add(static_cast<Sprite*>(nullptr));
    return list;
  }();
  return registry;
}

const Registration* FindRegistration(std::string_view name) {
  // Full names are tried across the whole registry before simple ones, so a simple name cannot
  // hide another type's full name. Among equal simple names the earliest registration wins.
  for (const auto& r : Registry())
    if (r.type->FullName() == name) return &r;
  for (const auto& r : Registry())
    if (r.type->Name() == name) return &r;
  return nullptr;
}

}  // namespace

bool IsAssetOfType(const Object& object, const Type* wanted) {
  if (!wanted) return true;
  const auto* asset = dynamic_cast<const AssetObject*>(&object);
  return asset && wanted->IsAssignableFrom(asset->GetType());
}

AssetObject::AssetObject(std::string name, std::string bytes, const Type& type, std::string typeName)
    : Object(std::move(name)), _bytes(std::move(bytes)), _type(&type), _typeName(std::move(typeName)) {}

std::string_view TextAsset::text() const {
  std::string_view t = Bytes();
  // Drops the three mark bytes from the view only: EF BB BF followed by "hi" reads as "hi", while
  // Bytes() still has five bytes.
  if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  return t;
}

void AssetTypes::RegisterFactory(const Type& type, Factory factory) {
  for (auto& r : Registry()) {
    // Descriptors are matched by address, so registering a type again swaps its factory in place
    // and keeps its position.
    if (r.type != &type) continue;
    r.factory = std::move(factory);
    return;
  }
  Registry().push_back({&type, std::move(factory)});
}

const Type* AssetTypes::Find(std::string_view name) {
  const auto* r = FindRegistration(name);
  return r ? r->type : nullptr;
}

std::shared_ptr<AssetObject> AssetTypes::Create(std::string_view typeName, std::string name, std::string bytes) {
  if (const auto* r = FindRegistration(typeName)) return r->factory(std::move(name), std::move(bytes));
  // An unknown "Game.Foo" gets the AssetObject descriptor but keeps "Game.Foo" as its stored type
  // name.
  return std::make_shared<AssetObject>(std::move(name), std::move(bytes), TypeOf<AssetObject>(), std::string(typeName));
}

}  // namespace engine
