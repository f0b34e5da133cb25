#pragma once
// Action clips and the operations the game's player evaluates a sequence with. `ActionClip`
// is the abstract base of the clips the game places on a track: a start time and name, a
// link to its track, and overridable length and blend values from which end times, local
// times and weights follow. `IDirectableExtensions` works on any element: length, local
// time, weight, blend and scale capabilities, siblings, and the loop-aligned lengths of clips
// that play a looping sub-clip. Nothing is cached: each call reads the element and its
// registered class afresh. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "engine/type_registry.h"
#include "sequencer/directable.h"

namespace Ostrel::ActionSequencer {

class ActionClip : public IKeyable {
 public:
  // The parent's root; none without a parent.
  std::shared_ptr<IDirector> root() const final;
  std::shared_ptr<IDirectable> parent() const final { return _parent.lock(); }
  // None: a clip has no children (not an empty list).
  DirectableList children() const final { return {}; }
  const std::optional<std::string>& Name() const final { return _name; }
  void SetName(std::optional<std::string> name) { _name = std::move(name); }
  float StartTime() const final { return _startTime; }
  // Within 0.0001 of the current value, or not finite: nothing changes. Otherwise stores
  // max(value, 0), then fits BlendIn into [0, Length - BlendOut] and BlendOut into
  // [0, Length - BlendIn], in that order.
  void SetStartTime(float value);
  // startTime + Length.
  float EndTime() const final { return _startTime + Length(); }
  // Within 0.0001 of the current end, or not finite: nothing changes. Otherwise Length =
  // max(value - startTime, 0), then BlendOut is fitted first and BlendIn second.
  void SetEndTime(float value);
  // The parent's state; false without a parent.
  bool IsActive() const final;
  bool IsCollapsed() const final;
  bool IsLocked() const final;
  // Stores `parent`; `root` is ignored.
  void Validate(const std::shared_ptr<IDirector>& root, const std::shared_ptr<IDirectable>& parent) final;
  void Validate() {}
  // Stores `parent`: for code that adds a clip to a linked track.
  void PostCreate(const std::shared_ptr<IDirectable>& parent) { _parent = parent; }
  // Always none.
  engine::Box AnimatedParametersTarget() const final { return {}; }

  // Overridable, in slot order. A class with a length (or a blend side) overrides the read
  // and the write, stores the value itself and registers a public read-write property of
  // that name, which CanScale (CanBlendIn, CanBlendOut) looks for. A blend of -1 means
  // "does not blend on that side".
  virtual float Length() const { return 0; }
  virtual void SetLength(float) {}
  float BlendIn() const override { return 0; }
  virtual void SetBlendIn(float) {}
  float BlendOut() const override { return 0; }
  virtual void SetBlendOut(float) {}
  bool CanCrossBlend() const override { return false; }
  // The NameAttribute of the class or a base class, else the class's simple name split at
  // its capitals ("MoveToTarget" gives "Move To Target").
  virtual std::string info() const;
  virtual bool isValid() const { return false; }
  void OnBeforeSerialize() override {}
  void OnAfterDeserialize() override {}

  // The next sibling (IDirectableExtensions::GetNextSibling) as a clip; raises std::bad_cast
  // when it is an element of another class.
  std::shared_ptr<ActionClip> GetNextClip() const;
  // The weight rule at local `time` with the clip's blends, one value for both sides, or
  // the given two.
  float GetClipWeight(float time) const;
  float GetClipWeight(float time, float blendInOut) const;
  float GetClipWeight(float time, float blendIn, float blendOut) const;
  // For a sub-clip container (ISubClipContainable) with a positive finite loop length
  // (subClipLength / subClipSpeed); otherwise nothing. Length = the loop length.
  void TryMatchSubClipLength();
  // Length = the previous loop time (IDirectableExtensions::GetPreviousLoopLocalTime).
  void TryMatchPreviousSubClipLoop();
  // Length = the next loop time unless the clip would then end after the next clip's start.
  void TryMatchNexSubClipLoop();

  static void Reflect(engine::ClassBuilder<ActionClip>& b);

 protected:
  ActionClip() = default;

 private:
  float _startTime = 0;
  std::optional<std::string> _name;
  std::weak_ptr<IDirectable> _parent;
};

// Operations on any element. Each raises std::invalid_argument for a missing (null)
// element, except CanCrossBlend, which answers false.
struct IDirectableExtensions {
  // EndTime - StartTime.
  static float GetLength(const IDirectable* directable);
  // Sequence `time` as time since the element's start, clamped to [0, length].
  static float ToLocalTime(const IDirectable* directable, float time);
  // The same, unclamped.
  static float ToLocalTimeUnclamped(const IDirectable* directable, float time);
  // Weight at local time t with blends `in` and `out`, the first case that holds:
  // t <= 0: 1 when in <= 0, else 0; t >= length: 1 when out <= 0, else 0; t < in: t / in;
  // t > length - out: (length - t) / out; otherwise 1. The short forms take the element's
  // own blends, or one value for both sides.
  static float GetWeight(const IDirectable* directable, float time);
  static float GetWeight(const IDirectable* directable, float time, float blendInOut);
  static float GetWeight(const IDirectable* directable, float time, float blendIn, float blendOut);
  // Both present, at least one reports CanCrossBlend, and both of exactly the same class.
  static bool CanCrossBlend(const IDirectable* directable, const IDirectable* other);
  // The element's registered class, or a base of it below ActionClip, declares a public
  // writable member of that name; for the blends, the value is also not -1 (within 0.0001).
  // A track can blend but not scale; a group can do neither.
  static bool CanBlendIn(const IDirectable* directable);
  static bool CanBlendOut(const IDirectable* directable);
  static bool CanScale(const IDirectable* directable);
  // The last entry of the parent's children, in list order, other than the element, whose
  // StartTime is strictly below the element's; none without a parent.
  static std::shared_ptr<IDirectable> GetPreviousSibling(const IDirectable* directable);
  // The first such entry whose StartTime is strictly above the element's.
  static std::shared_ptr<IDirectable> GetNextSibling(const IDirectable* directable);
  // The same as a T; raises std::bad_cast when the sibling is of another class.
  template <class T>
  static std::shared_ptr<T> GetNextSibling(const IDirectable* directable) {
    std::shared_ptr<IDirectable> next = GetNextSibling(directable);
    if (next == nullptr) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(std::move(next));
    if (typed == nullptr) throw std::bad_cast();
    return typed;
  }
  // With loop = subClipLength / subClipSpeed, L = the clip's length and m = fmod(L -
  // subClipOffset, loop): L when L <= loop; else L - m, or L - loop when |m| < 0.01.
  // L as well when loop is not a positive finite number.
  static float GetPreviousLoopLocalTime(const ISubClipContainable* clip);
  // L + loop when |m| < 0.01 or |loop - m| < 0.01, else L + (loop - m); L when loop is not
  // a positive finite number.
  static float GetNextLoopLocalTime(const ISubClipContainable* clip);
};

}  // namespace Ostrel::ActionSequencer

ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::ActionClip, "Ostrel.ActionSequencer.ActionClip", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::IDirectableExtensions, "Ostrel.ActionSequencer.IDirectableExtensions",
                    void);
