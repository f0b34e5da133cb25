#pragma once
// The interfaces every timeline element answers, and the vocabulary of the game's sequence
// player. A sequence asset (`IDirector`) holds groups, a group tracks, a track clips; each is
// an `IDirectable`. Elements are shared (`std::shared_ptr`); `root` and `parent` are back
// links, rebuilt by the asset's `Validate`. The system plays nothing: the game module's
// player evaluates elements through these interfaces and `IDirectableExtensions`. Main
// thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/box.h"
#include "engine/type.h"

namespace Ostrel::ActionSequencer {

class IDirectable;

// Marker of every sequencer data object.
class IData {
 public:
  virtual ~IData() = default;
};

// A sequence root.
class IDirector : public virtual IData {
 public:
  // Length of the sequence in seconds.
  virtual float Length() const = 0;
  virtual void Validate() = 0;
};

// The children of an element: a read-only view of its list, or none (a clip has no list).
// Borrows the list: valid while the owner's list is neither replaced nor resized.
class DirectableList {
 public:
  // None.
  DirectableList() = default;
  template <class T>
  DirectableList(const std::vector<std::shared_ptr<T>>& list)  // NOLINT: a view of the list
      : _list(&list),
        _size(list.size()),
        _at(&At<T>),
        _share(&Share<T>),
        _firstAfter(&FirstAfter<T>),
        _lastBefore(&LastBefore<T>) {}

  // False for none (not for an empty list).
  bool HasValue() const { return _list != nullptr; }
  std::size_t size() const { return _size; }
  bool empty() const { return _size == 0; }
  // The entry at `i` (nullptr for an empty entry); `i` < size().
  IDirectable* operator[](std::size_t i) const { return _at(_list, i); }
  // The same entry as a shared reference.
  std::shared_ptr<IDirectable> Share(std::size_t i) const { return _share(_list, i); }
  // The index of the first entry, in list order, other than `self` whose StartTime is
  // strictly above `time`, of the last one whose StartTime is strictly below it; size()
  // when there is none. Empty entries are passed over.
  std::size_t FirstStartingAfter(const IDirectable* self, float time) const {
    return _list ? _firstAfter(_list, self, time) : 0;
  }
  std::size_t LastStartingBefore(const IDirectable* self, float time) const {
    return _list ? _lastBefore(_list, self, time) : 0;
  }

 private:
  template <class T>
  static IDirectable* At(const void* list, std::size_t i) {
    return (*static_cast<const std::vector<std::shared_ptr<T>>*>(list))[i].get();
  }
  template <class T>
  static std::shared_ptr<IDirectable> Share(const void* list, std::size_t i) {
    return (*static_cast<const std::vector<std::shared_ptr<T>>*>(list))[i];
  }

  // One loop per element class, so that a StartTime the class fixes is read without a call.
  template <class T>
  static std::size_t FirstAfter(const void* list, const IDirectable* self, float time);
  template <class T>
  static std::size_t LastBefore(const void* list, const IDirectable* self, float time);

  const void* _list = nullptr;
  std::size_t _size = 0;
  IDirectable* (*_at)(const void*, std::size_t) = nullptr;
  std::shared_ptr<IDirectable> (*_share)(const void*, std::size_t) = nullptr;
  std::size_t (*_firstAfter)(const void*, const IDirectable*, float) = nullptr;
  std::size_t (*_lastBefore)(const void*, const IDirectable*, float) = nullptr;
};

// A timeline element: an asset's group, a group's track or a track's clip. Operations in
// slot order.
class IDirectable : public virtual IData {
 public:
  // The sequence; none until the asset validated the element.
  virtual std::shared_ptr<IDirector> root() const = 0;
  // The owning element; none for a group and for an element not validated yet.
  virtual std::shared_ptr<IDirectable> parent() const = 0;
  virtual DirectableList children() const = 0;
  // Display name; none (null) until one is set.
  virtual const std::optional<std::string>& Name() const = 0;
  virtual bool IsActive() const = 0;
  virtual bool IsCollapsed() const = 0;
  virtual bool IsLocked() const = 0;
  // Times in seconds on the sequence.
  virtual float StartTime() const = 0;
  virtual float EndTime() const = 0;
  // Blend times in seconds; -1 means "does not blend on that side".
  virtual float BlendIn() const = 0;
  virtual float BlendOut() const = 0;
  virtual bool CanCrossBlend() const = 0;
  // Links the element into its sequence (called by the asset's Validate).
  virtual void Validate(const std::shared_ptr<IDirector>& root, const std::shared_ptr<IDirectable>& parent) = 0;
  // Called by the asset before its owner saves it.
  virtual void OnBeforeSerialize() = 0;
  // Called by the asset at the end of each Validate, in element order.
  virtual void OnAfterDeserialize() = 0;
};

template <class T>
std::size_t DirectableList::FirstAfter(const void* list, const IDirectable* self, float time) {
  const auto& entries = *static_cast<const std::vector<std::shared_ptr<T>>*>(list);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const T* entry = entries[i].get();
    if (entry != nullptr && entry->StartTime() > time && static_cast<const IDirectable*>(entry) != self) return i;
  }
  return entries.size();
}

template <class T>
std::size_t DirectableList::LastBefore(const void* list, const IDirectable* self, float time) {
  const auto& entries = *static_cast<const std::vector<std::shared_ptr<T>>*>(list);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const T* entry = entries[i].get();
    if (entry != nullptr && entry->StartTime() < time && static_cast<const IDirectable*>(entry) != self) return i;
  }
  return entries.size();
}

// An element whose parameters are animated on an object.
class IKeyable : public virtual IDirectable {
 public:
  virtual engine::Box AnimatedParametersTarget() const = 0;
};

// A clip that plays a looping sub-clip: its offset in seconds, its playback speed factor
// and its length in seconds.
class ISubClipContainable : public virtual IDirectable {
 public:
  virtual float subClipOffset() const = 0;
  virtual void SetSubClipOffset(float value) = 0;
  virtual float subClipSpeed() const = 0;
  virtual float subClipLength() const = 0;
};

enum class WrapMode : std::int32_t { Once = 0, Loop = 1, PingPong = 2 };
enum class StopMode : std::int32_t { Skip = 0, Rewind = 1, Hold = 2, SkipRewindNoUndo = 3 };
enum class UpdateMode : std::int32_t { Normal = 0, AnimatePhysics = 1, UnscaledTime = 2, Manual = 3 };
enum class PlayingDirection : std::int32_t { Forwards = 0, Backwards = 1 };

}  // namespace Ostrel::ActionSequencer

ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::IData, "Ostrel.ActionSequencer.IData", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::IDirector, "Ostrel.ActionSequencer.IDirector", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::IDirectable, "Ostrel.ActionSequencer.IDirectable", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::IKeyable, "Ostrel.ActionSequencer.IKeyable", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::ISubClipContainable, "Ostrel.ActionSequencer.ISubClipContainable",
                    void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::WrapMode, "Ostrel.ActionSequencer.WrapMode", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::StopMode, "Ostrel.ActionSequencer.StopMode", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::UpdateMode, "Ostrel.ActionSequencer.UpdateMode", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::PlayingDirection, "Ostrel.ActionSequencer.PlayingDirection", void);
