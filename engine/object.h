#pragma once
// Engine objects and components. A `GameObject` has a name, an active flag, a transform
// (transform.h), components and a scene; a `Component` gets the engine's hooks, called by
// the frame driver (player.h):
//   Awake      synchronously inside AddComponent;
//   Start      in the first frame that follows its creation, before its first Update;
//   Update, LateUpdate, FixedUpdate, OnApplicationPause(bool), OnApplicationQuit;
//   OnDestroy  when it (or its object) is destroyed.
// Objects are owned by the engine; code keeps `Handle`s, which read as null once the object
// is destroyed. `Destroy` takes effect at the end of the frame, `DestroyImmediate` at once.
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/coroutine.h"
#include "engine/handle.h"
#include "engine/transform.h"
#include "engine/type.h"

namespace engine {

class GameObject;

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  const std::string& Name() const { return _name; }
  void SetName(std::string name) { _name = std::move(name); }
  // False once the engine has destroyed the object.
  bool IsAlive() const { return _alive; }

 protected:
  explicit Object(std::string name) : _name(std::move(name)) {}

 private:
  friend struct World;
  std::string _name;
  bool _alive = true;
  bool _destroyPending = false;
};

class Component : public Object {
 public:
  Component() : Object("") {}

  Handle<GameObject> Owner() const { return _owner; }
  GameObject& gameObject() const;
  // The transform of its object.
  Transform& transform() const;
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled) { _enabled = enabled; }
  // Alive, enabled, and its object is active.
  bool IsActiveAndEnabled() const;

  // Runs `routine` at once up to its first wait; the frame driver resumes it afterwards.
  // The routine ends when its host is destroyed.
  RoutineHandle StartCoroutine(Coroutine routine);
  void StopCoroutine(const RoutineHandle& routine);
  void StopAllCoroutines();

 protected:
  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}
  virtual void OnDestroy() {}

 private:
  friend struct World;
  friend class GameObject;
  Handle<GameObject> _owner;
  bool _enabled = true;
  bool _started = false;
};

void DontDestroyOnLoad(Object* object);

// Scene handle of the holder of objects that survive scene loads.
inline constexpr int kSurvivorSceneHandle = -1;

class GameObject final : public Object {
  struct Key {};

 public:
  GameObject(Key, std::string name) : Object(std::move(name)) {}

  // A new active object in the active scene.
  static Handle<GameObject> Create(std::string name);
  // The first active object of that name in the loaded scenes (survivors included).
  static Handle<GameObject> Find(std::string_view name);

  // Adds a component and calls its Awake before returning. When Awake destroys the object,
  // the returned handle reads as null.
  template <class T, class... Args>
  Handle<T> AddComponent(Args&&... args) {
    auto component = std::make_shared<T>(std::forward<Args>(args)...);
    Attach(component);
    return Handle<T>(component);
  }

  // The first live component of type T (or derived from it).
  template <class T>
  Handle<T> GetComponent() const {
    for (const auto& c : _components)
      if (auto t = std::dynamic_pointer_cast<T>(c); t && t->IsAlive()) return Handle<T>(t);
    return nullptr;
  }

  Transform& transform() { return _transform; }
  const Transform& transform() const { return _transform; }

  bool ActiveSelf() const { return _active; }
  void SetActive(bool active) { _active = active; }
  int SceneHandle() const { return _scene; }
  bool SurvivesSceneLoads() const { return _scene == kSurvivorSceneHandle; }

 private:
  friend struct World;
  friend void DontDestroyOnLoad(Object* object);
  void Attach(const std::shared_ptr<Component>& component);

  std::vector<std::shared_ptr<Component>> _components;
  Transform _transform;
  bool _active = true;
  int _scene = 0;
};

inline Transform& Component::transform() const { return gameObject().transform(); }

// Destroys at the end of the current frame (or of the next frame when called between frames).
void Destroy(Object* object);
void DestroyImmediate(Object* object);
template <class T>
void Destroy(const Handle<T>& h) {
  Destroy(static_cast<Object*>(h.Get()));
}
template <class T>
void DestroyImmediate(const Handle<T>& h) {
  DestroyImmediate(static_cast<Object*>(h.Get()));
}

// Moves the object (the one a component sits on, for a component) to the holder of objects
// that survive scene loads.
void DontDestroyOnLoad(Object* object);

namespace detail {
std::vector<std::shared_ptr<Component>> LiveComponents();
void AdoptInstance(std::shared_ptr<Object> object);
}  // namespace detail

// A new object of class T made in code (an asset object that no bundle holds, for example),
// owned by the engine until `Destroy` or `DestroyImmediate` ends it; the handle reads as null
// from then on.
template <class T, class... Args>
  requires(std::is_base_of_v<Object, T> && !std::is_base_of_v<Component, T> && !std::is_same_v<T, GameObject>)
Handle<T> CreateInstance(Args&&... args) {
  auto object = std::make_shared<T>(std::forward<Args>(args)...);
  detail::AdoptInstance(object);
  return Handle<T>(object);
}

// The first live, enabled component of type T on an active object in the loaded scenes
// (survivors included), in creation order.
template <class T>
Handle<T> FindObjectOfType() {
  for (const auto& c : detail::LiveComponents())
    if (auto t = std::dynamic_pointer_cast<T>(c); t && t->IsActiveAndEnabled()) return Handle<T>(t);
  return nullptr;
}

}  // namespace engine

// The root of the run-time type names of engine objects (loads "of a type" match it).
ENGINE_DECLARE_TYPE(engine::Object, "Engine.Object", void);
ENGINE_DECLARE_TYPE(engine::Component, "Engine.Component", engine::Object);
