/*
 * Holds the one World, with its objects, components, loose instances, coroutines and scenes, and
 * drives it frame by frame. Player::RunFrame sets the order: time, queued work and pumps first,
 * then component hooks and coroutines, then end-of-frame pumps and the destroys asked for
 * meanwhile. Hooks may create, destroy or stop things while a pass runs, so passes walk copies of
 * the lists and check for life before each call. Dying things are marked dead before their hooks
 * run, which makes repeated or nested destroys harmless no-ops. Quit and ResetForTests tear the
 * same state down.
 */
#include "engine/world.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/hash_worker.h"
#include "engine/log.h"
#include "engine/main_thread_queue.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/time.h"

namespace engine {

namespace detail {
void AdvanceTime(float dt);
int TakeFixedSteps();
void ResetTime();
void ResetApplication();
void ResetPlayerPrefs();
}  // namespace detail

namespace {

// Matches by address and keeps the order of the rest; an item not in the list is ignored. Erasing
// may release the last reference, so a caller that still needs the item must hold its own.
template <class T>
void EraseOne(std::vector<std::shared_ptr<T>>& list, const void* item) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == item; });
  if (it != list.end()) list.erase(it);
}

// The first list runs before any component hook of the frame, the second after the last fixed
// step. The same delegate may be listed more than once.
struct PumpList {
  std::vector<Delegate<void()>> pumps;
  std::vector<Delegate<void()>> endOfFrame;
};
PumpList& Pumps() {
  static PumpList list;
  return list;
}

// Removes the most recently added match, so for A, B, A removing A leaves A, B. The step with
// std::next is needed because base() of a reverse iterator points one element past the one it
// refers to.
void EraseLast(std::vector<Delegate<void()>>& list, const Delegate<void()>& pump) {
  auto it = std::find(list.rbegin(), list.rend(), pump);
  if (it != list.rend()) list.erase(std::next(it).base());
}

// Runs a copy of `list`, so that a pump may add or remove pumps while it runs.
void RunPumps(const std::vector<Delegate<void()>>& list) {
  // A pump removed during the run is still called this time, and one added waits for the next run.
  const auto pumps = list;
  for (const auto& pump : pumps) {
    // Caught per pump, so one that throws does not keep the later ones from running.
    try {
      pump();
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
}

std::vector<void (*)()>& ResetHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

}  // namespace

// ---- World ---------------------------------------------------------------------------

World& World::Get() {
  // ResetState is called on the local object and touches only its own members. Going through Get()
  // here would re-enter the initialisation of this static.
  static World world = [] {
    World w;
    w.ResetState();
    return w;
  }();
  return world;
}

// Call only from inside a catch block; elsewhere std::current_exception() is null.
void World::LogHookException(Component& component) { Debug::LogException(std::current_exception(), &component); }

// Null and already dead objects are ignored. Game objects and components have their own teardown;
// anything else is marked dead and leaves the instance list.
void World::DestroyNow(Object* object) {
  if (!object || !object->_alive) return;
  if (auto* go = dynamic_cast<GameObject*>(object)) return DestroyGameObjectNow(*go);
  if (auto* c = dynamic_cast<Component*>(object)) return DestroyComponentNow(*c);
  object->_alive = false;
  EraseOne(instances, object);
}

void World::DestroyComponentNow(Component& component) {
  if (!component._alive) return;
  // Keeps the component in memory while the lists below give up their references to it.
  auto keep = std::static_pointer_cast<Component>(component.shared_from_this());
  // Cleared before OnDestroy, so a nested destroy of this component returns at once and a
  // coroutine started from the hook is discarded.
  component._alive = false;
  KillRoutinesOf(&component);
  Guarded(component, [&] { component.OnDestroy(); });
  if (auto* owner = component._owner.Weak().lock().get()) EraseOne(owner->_components, &component);
  EraseOne(components, &component);
}

void World::DestroyGameObjectNow(GameObject& object) {
  if (!object._alive) return;
  auto keep = std::static_pointer_cast<GameObject>(object.shared_from_this());
  object._alive = false;
  // A copy, because DestroyComponentNow erases each component from the object's own list.
  const auto attached = object._components;
  for (const auto& c : attached) DestroyComponentNow(*c);
  EraseOne(objects, &object);
}

// Only marks; the object stays alive and keeps getting its hooks until FlushDestroys runs at the
// end of the frame.
void World::MarkForDestroy(Object* object) {
  if (!object || !object->_alive) return;
  object->_destroyPending = true;
  destroysPending = true;
}

void World::FlushDestroys() {
  if (!destroysPending) return;  // the common frame: no scan of every object
  // Cleared before anything is destroyed, so a mark set by an OnDestroy hook raises it again and
  // is handled by the next flush.
  destroysPending = false;
  // Collected first, since destroying changes the lists being scanned. A component that was marked
  // together with its game object is dead by its own turn, and DestroyNow skips it.
  std::vector<std::shared_ptr<Object>> doomed;
  for (const auto& o : objects)
    if (o->_destroyPending) doomed.push_back(o);
  for (const auto& c : components)
    if (c->_destroyPending) doomed.push_back(c);
  for (const auto& o : instances)
    if (o->_destroyPending) doomed.push_back(o);
  for (const auto& o : doomed) DestroyNow(o.get());
}

void World::DestroyEverything() {
  const auto all = objects;
  for (const auto& o : all) DestroyGameObjectNow(*o);
  const auto made = instances;
  for (const auto& o : made) DestroyNow(o.get());
}

void World::Adopt(std::shared_ptr<Object> object) { instances.push_back(std::move(object)); }

// Runs one step of a coroutine, up to its next wait, or ends it if it was stopped or its host is
// gone. The locked host stays in memory during the step, even if the step destroys it.
void World::ResumeRoutine(const std::shared_ptr<detail::RoutineState>& state) {
  auto host = state->host.lock();
  if (!host || !host->IsAlive() || state->stopped || !state->handle) {
    state->stopped = true;
  } else {
    // While this is set, StopRoutine only marks the coroutine. A body that stops itself or
    // destroys its host thus runs on to its next wait, and its frame is freed below.
    state->running = true;
    state->handle.resume();
    state->running = false;
    if (state->handle.done()) {
      // The error lives in the promise, so it has to be read before the frame is destroyed.
      if (auto error = state->handle.promise().error) Debug::LogException(error, host.get());
      state->stopped = true;
    }
  }
  if (state->stopped && state->handle) {
    state->handle.destroy();
    state->handle = nullptr;
  }
}

// Destroying a coroutine frame that is not suspended is undefined behaviour, so a running one is
// left to ResumeRoutine.
void World::StopRoutine(detail::RoutineState& state) {
  state.stopped = true;
  if (!state.running && state.handle) {
    state.handle.destroy();
    state.handle = nullptr;
  }
}

void World::KillRoutinesOf(const Component* host) {
  for (const auto& s : routines)
    if (s->host.lock().get() == host && !s->stopped) StopRoutine(*s);
}

// A coroutine stopped during its own step still has its handle and stays listed until
// ResumeRoutine has freed the frame.
void World::DropFinishedRoutines() {
  std::erase_if(routines, [](const auto& s) { return s->stopped && !s->handle; });
}

// An enumerator takes precedence over a condition, and that over the frame number. Asking moves
// the enumerator on one step, so ask once per frame. A wait until frame 11 is not over at frame 10
// and is over at 11.
bool World::WaitIsOver(detail::RoutineWait& wait) {
  if (wait.enumerator) return !wait.enumerator->MoveNext();
  if (wait.condition) return wait.condition();
  return Time::FrameCount() >= wait.untilFrame;
}

// Calls no OnDestroy itself; ResetForTests runs DestroyEverything first for that. Coroutine frames
// are destroyed by hand, as a coroutine_handle does not own its frame. "Main" gets handle 1, and 0
// is left to mean no active scene.
void World::ResetState() {
  objects.clear();
  components.clear();
  instances.clear();
  for (const auto& s : routines)
    if (s->handle) s->handle.destroy();
  routines.clear();
  scenes.clear();
  nextSceneHandle = 1;
  scenes.push_back(Scene{nextSceneHandle++, "Main"});
  activeScene = scenes.front().handle;
  quit = false;
  destroysPending = false;
}

// ---- Routines ------------------------------------------------------------------------

long long detail::CurrentFrame() { return Time::FrameCount(); }

// Hands the wait to the shared state, where RunRoutinePhase polls it. StartCoroutine must have set
// the state pointer before the first resume.
void Coroutine::promise_type::Awaiter::await_suspend(std::coroutine_handle<>) noexcept {
  promise->state->wait = std::move(wait);
}

bool RoutineHandle::IsRunning() const {
  auto s = _state.lock();
  return s && !s->stopped && s->handle && !s->handle.done();
}

// The first step runs inside this call, so the coroutine may already be finished when the handle
// is returned. On a dead component the frame is destroyed unstarted and an empty handle comes
// back.
RoutineHandle Component::StartCoroutine(Coroutine routine) {
  auto handle = routine.Release();
  if (!handle) return {};
  if (!IsAlive()) {
    handle.destroy();
    return {};
  }
  auto& world = World::Get();
  auto state = std::make_shared<detail::RoutineState>();
  state->handle = handle;
  state->host = std::static_pointer_cast<Component>(shared_from_this());
  handle.promise().state = state.get();
  // Listed before it first runs, so that StopAllCoroutines called from that first step finds it.
  world.routines.push_back(state);
  world.ResumeRoutine(state);
  return RoutineHandle(state);
}

void Component::StopCoroutine(const RoutineHandle& routine) {
  auto s = routine.State().lock();
  if (!s || s->stopped || s->host.lock().get() != this) return;
  World::StopRoutine(*s);
}

void Component::StopAllCoroutines() { World::Get().KillRoutinesOf(this); }

// ---- Objects -------------------------------------------------------------------------

GameObject& Component::gameObject() const { return *_owner; }

bool Component::IsActiveAndEnabled() const {
  if (!IsAlive() || !_enabled) return false;
  auto* owner = _owner.Get();
  return owner && owner->ActiveSelf();
}

Handle<GameObject> GameObject::Create(std::string name) {
  auto& world = World::Get();
  // No scene is active once the last one has been closed. Additive mode opens one without
  // destroying existing objects.
  if (world.activeScene == 0) SceneManager::OpenScene("Untitled", LoadSceneMode::Additive);
  auto object = std::make_shared<GameObject>(Key{}, std::move(name));
  object->_scene = world.activeScene;
  world.objects.push_back(object);
  return Handle<GameObject>(object);
}

// Returns the first match in creation order and skips inactive objects; null when there is none.
Handle<GameObject> GameObject::Find(std::string_view name) {
  for (const auto& o : World::Get().objects)
    if (o->IsAlive() && o->ActiveSelf() && o->Name() == name) return Handle<GameObject>(o);
  return nullptr;
}

// Owner, name and both lists are set before Awake, so the hook can already use its game object.
// Awake runs at once, whereas Start waits for a start pass of RunFrame.
void GameObject::Attach(const std::shared_ptr<Component>& component) {
  if (!IsAlive()) throw std::logic_error("AddComponent on a destroyed object: " + Name());
  component->_owner = Handle<GameObject>(std::static_pointer_cast<GameObject>(shared_from_this()));
  component->SetName(Name());
  _components.push_back(component);
  World::Get().components.push_back(component);
  World::CallAwake(*component);
}

void Destroy(Object* object) { World::Get().MarkForDestroy(object); }
void DestroyImmediate(Object* object) { World::Get().DestroyNow(object); }

namespace detail {
void AdoptInstance(std::shared_ptr<Object> object) { World::Get().Adopt(std::move(object)); }
}  // namespace detail

// A component stands for its game object. With the survivor handle the object no longer matches
// its old scene, so CloseScene on that scene leaves it alone.
void DontDestroyOnLoad(Object* object) {
  GameObject* go = dynamic_cast<GameObject*>(object);
  if (!go)
    if (auto* c = dynamic_cast<Component*>(object)) go = c->Owner().Get();
  if (go && go->IsAlive()) go->_scene = kSurvivorSceneHandle;
}

std::vector<std::shared_ptr<Component>> detail::LiveComponents() { return World::Get().components; }

// ---- Scenes --------------------------------------------------------------------------

int SceneManager::SceneCount() { return static_cast<int>(World::Get().scenes.size()); }

Scene SceneManager::GetSceneAt(int index) {
  const auto& scenes = World::Get().scenes;
  if (index < 0 || index >= static_cast<int>(scenes.size())) return {};
  return scenes[static_cast<std::size_t>(index)];
}

Scene SceneManager::GetActiveScene() {
  auto& world = World::Get();
  for (const auto& s : world.scenes)
    if (s.handle == world.activeScene) return s;
  return {};
}

Scene SceneManager::GetSceneByName(const std::string& name) {
  for (const auto& s : World::Get().scenes)
    if (s.name == name) return s;
  return {};
}

// Compares handles only; an unknown one leaves the active scene as it was.
bool SceneManager::SetActiveScene(const Scene& scene) {
  auto& world = World::Get();
  for (const auto& s : world.scenes) {
    if (s.handle != scene.handle) continue;
    world.activeScene = s.handle;
    return true;
  }
  return false;
}

// Single mode first destroys the objects that do not survive loads and forgets the open scenes.
// Handles keep counting up, so after "Main" with 1 the next scene gets 2, and a Scene value kept
// from before matches no later one.
Scene SceneManager::OpenScene(const std::string& name, LoadSceneMode mode, const std::function<void()>& populate) {
  auto& world = World::Get();
  if (mode == LoadSceneMode::Single) {
    const auto all = world.objects;
    for (const auto& o : all)
      if (!o->SurvivesSceneLoads()) world.DestroyGameObjectNow(*o);
    world.scenes.clear();
  }
  Scene scene{world.nextSceneHandle++, name};
  world.scenes.push_back(scene);
  // Set before populate runs, so objects it creates belong to the new scene.
  world.activeScene = scene.handle;
  if (populate) populate();
  return scene;
}

bool SceneManager::CloseScene(const Scene& scene) {
  auto& world = World::Get();
  auto it = std::find(world.scenes.begin(), world.scenes.end(), scene);
  if (it == world.scenes.end()) return false;
  world.scenes.erase(it);
  const auto all = world.objects;
  for (const auto& o : all)
    if (o->SceneHandle() == scene.handle) world.DestroyGameObjectNow(*o);
  // The oldest scene still open takes over, or 0 when none is left.
  if (world.activeScene == scene.handle) world.activeScene = world.scenes.empty() ? 0 : world.scenes.front().handle;
  return true;
}

// ---- Frame driver --------------------------------------------------------------------

namespace {

// The copy holds references, so a component destroyed by an earlier call is still in memory and is
// skipped as dead. One added during the pass is not visited until the next.
template <class F>
void ForEachLive(F&& f) {
  const auto snapshot = World::Get().components;
  for (const auto& c : snapshot)
    if (c->IsAlive()) f(*c);
}

void RunRoutinePhase(World& world) {
  // A coroutine started during this phase has already run its first step and is not polled before
  // the next frame.
  const auto snapshot = world.routines;
  for (const auto& s : snapshot) {
    if (s->stopped || !s->handle) continue;
    auto host = s->host.lock();
    if (!host || !host->IsAlive()) {
      world.ResumeRoutine(s);  // ends it
      continue;
    }
    bool over = false;
    try {
      over = World::WaitIsOver(s->wait);
    } catch (...) {
      Debug::LogException(std::current_exception(), host.get());
      // A wait that throws ends its coroutine: with this set, ResumeRoutine frees the frame
      // instead of resuming it.
      s->stopped = true;
      world.ResumeRoutine(s);
      continue;
    }
    if (!over) continue;
    // Cleared before resuming, because the step may store its next wait here.
    s->wait = {};
    world.ResumeRoutine(s);
  }
  world.DropFinishedRoutines();
}

}  // namespace

void Player::RunFrame(float dt) {
  auto& world = World::Get();
  // Time moves first, so waits and hooks see the new frame number.
  detail::AdvanceTime(dt);

  MainThreadQueue::Drain();
  RunPumps(Pumps().pumps);

  // A component that is inactive or disabled is passed over and gets its Start in the first frame
  // that finds it active. One attached after this pass has no Update until it has started in a
  // later frame.
  ForEachLive([](Component& c) {
    if (!World::Started(c) && c.IsActiveAndEnabled()) World::CallStart(c);
  });
  RunRoutinePhase(world);
  ForEachLive([](Component& c) {
    if (World::Started(c) && c.IsActiveAndEnabled()) World::CallUpdate(c);
  });
  ForEachLive([](Component& c) {
    if (World::Started(c) && c.IsActiveAndEnabled()) World::CallLateUpdate(c);
  });
  // The count is taken once. With 3 steps the components are walked three times, each time from a
  // fresh copy; with 0 not at all.
  for (int steps = detail::TakeFixedSteps(); steps > 0; --steps) {
    ForEachLive([](Component& c) {
      if (World::Started(c) && c.IsActiveAndEnabled()) World::CallFixedUpdate(c);
    });
  }
  RunPumps(Pumps().endOfFrame);
  world.FlushDestroys();
  // The flush may have stopped coroutines after their phase was over, so the list is tidied again.
  world.DropFinishedRoutines();
}

// Reaches disabled and not yet started components too.
void Player::Pause(bool paused) {
  ForEachLive([paused](Component& c) { World::CallPause(c, paused); });
}

void Player::Quit() {
  auto& world = World::Get();
  if (world.quit) return;
  // Set before the hooks run, so a Quit called from one of them returns at once.
  world.quit = true;
  detail::CloseMainThreadQueue();
  detail::StopHashWorker();
  ForEachLive([](Component& c) { World::CallQuit(c); });
  world.DestroyEverything();
}

bool Player::HasQuit() { return World::Get().quit; }

void Player::AddPump(Delegate<void()> pump) {
  if (pump) Pumps().pumps.push_back(std::move(pump));
}

void Player::RemovePump(const Delegate<void()>& pump) { EraseLast(Pumps().pumps, pump); }

void Player::AddEndOfFramePump(Delegate<void()> pump) {
  if (pump) Pumps().endOfFrame.push_back(std::move(pump));
}

void Player::RemoveEndOfFramePump(const Delegate<void()>& pump) { EraseLast(Pumps().endOfFrame, pump); }

// ---- Reset ---------------------------------------------------------------------------

void AddResetHook(void (*hook)()) { ResetHooks().push_back(hook); }

// Objects are destroyed first, while pumps, queue and log sink still stand for their OnDestroy
// hooks. Reset hooks then run in reverse order of registration, B before A if A was added first,
// and stay registered for later resets. The log sink goes last, so messages from the earlier steps
// still reach it.
void ResetForTests() {
  auto& world = World::Get();
  world.DestroyEverything();
  const auto hooks = ResetHooks();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  world.ResetState();
  Pumps().pumps.clear();
  Pumps().endOfFrame.clear();
  detail::ResetTime();
  detail::ResetApplication();
  detail::ResetPlayerPrefs();
  detail::ResetMainThreadQueue();
  SetLogSink(nullptr);
}

}  // namespace engine
