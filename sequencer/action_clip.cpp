/*
 * Keeps a clip's start, end and blends consistent, and computes the weights, sibling lookups and
 * loop-aligned lengths a sequence is played with. The clip owns only its start time, name and
 * parent link; length and blends go through virtual reads and writes, so code here reads them back
 * after a write instead of assuming the value was kept. Root, active, collapsed and locked state
 * are asked of the parent, which must be linked first through Validate or PostCreate. The TryMatch
 * methods turn the static loop calculations into a new length.
 */
#include "sequencer/action_clip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "engine/math.h"
#include "sequencer/attributes.h"
#include "sequencer/reflection_tools.h"
#include "sequencer/string_utility.h"

namespace Ostrel::ActionSequencer {
namespace {

// The finer tolerance decides whether a start or end edit is a change at all and whether a blend
// counts as -1. The coarser one absorbs the rounding left by fmod when a length sits on a loop
// boundary.
constexpr float kTimeTolerance = 0.0001f;
constexpr float kLoopTolerance = 0.01f;

const IDirectable& Require(const IDirectable* directable) {
  if (directable == nullptr) throw std::invalid_argument("directable must not be null");
  return *directable;
}

// A public, writable instance member `name` declared by the element's registered class or a
// base class of it below ActionClip.
bool DeclaresWritable(const IDirectable& element, std::string_view name) {
  // The walk stops short of ActionClip because its own length and blend setters discard the value,
  // so a property found there would not mean the clip can store one. An element that is not a clip
  // never meets this stop and is searched up to its topmost registered base. A class the registry
  // does not know gives null at once, and so false, even if its C++ base is registered.
  const engine::TypeInfo* clipBase = engine::TypeRegistry::Find<ActionClip>();
  for (const engine::TypeInfo* type = engine::TypeRegistry::Find(typeid(element));
       type != nullptr && type != clipBase; type = type->BaseType()) {
    for (const engine::PropertyInfo* property : type->FindDeclaredProperties(name)) {
      // A property without a setter, or with a non-public or static one, does not end the search:
      // the field of that name and then the base classes are still tried.
      const engine::MethodInfo* setter = property->SetMethod();
      if (setter != nullptr && setter->IsPublic() && !setter->IsStatic()) return true;
    }
    const engine::FieldInfo* field = type->FindDeclaredField(name);
    if (field != nullptr && field->IsPublic() && !field->IsStatic() && !field->IsReadOnly()) return true;
  }
  return false;
}

// A blend of -1.00005 still counts as -1, since it is off by only 0.00005.
bool NotMinusOne(float blend) { return std::abs(blend + 1) > kTimeTolerance; }

// subClipLength / subClipSpeed, or 0 when that is not a positive finite number (a speed of
// 0 would make an endless loop).
float LoopLength(const ISubClipContainable& clip) {
  // Speed 0 divides to infinity or NaN, which the finite check turns into 0; a negative speed is
  // caught by the sign check. Callers can then test for 0 alone. A length of 2 at speed 0.5 gives
  // 4.
  const float loop = clip.subClipLength() / clip.subClipSpeed();
  return std::isfinite(loop) && loop > 0 ? loop : 0.0f;
}

}  // namespace

// ---- ActionClip ----------------------------------------------------------------------

std::shared_ptr<IDirector> ActionClip::root() const {
  const auto owner = parent();
  return owner ? owner->root() : nullptr;
}

// Moving the start leaves Length alone, so the end moves with it. The second fit reads the blend
// the first one just stored, so the order decides which side gives way: with length 1 and blends 1
// and 0.5, blend-in drops to 0.5 and blend-out stays.
void ActionClip::SetStartTime(float value) {
  if (!std::isfinite(value) || std::abs(_startTime - value) <= kTimeTolerance) return;
  _startTime = std::max(value, 0.0f);
  SetBlendIn(engine::Clamp(BlendIn(), 0.0f, Length() - BlendOut()));
  SetBlendOut(engine::Clamp(BlendOut(), 0.0f, Length() - BlendIn()));
}

void ActionClip::SetEndTime(float value) {
  if (!std::isfinite(value) || std::abs(_startTime + Length() - value) <= kTimeTolerance) return;
  // SetLength may ignore the value, so the fits below call Length() again rather than reuse the
  // number passed here. Blend-out is fitted first: length 1.5 with blends 1 and 1 ends as 1 and
  // 0.5.
  SetLength(std::max(value - _startTime, 0.0f));
  SetBlendOut(engine::Clamp(BlendOut(), 0.0f, Length() - BlendIn()));
  SetBlendIn(engine::Clamp(BlendIn(), 0.0f, Length() - BlendOut()));
}

bool ActionClip::IsActive() const {
  const auto owner = parent();
  return owner && owner->IsActive();
}

bool ActionClip::IsCollapsed() const {
  const auto owner = parent();
  return owner && owner->IsCollapsed();
}

bool ActionClip::IsLocked() const {
  const auto owner = parent();
  return owner && owner->IsLocked();
}

void ActionClip::Validate(const std::shared_ptr<IDirector>&, const std::shared_ptr<IDirectable>& parent) {
  // The link is weak, so a clip does not keep its parent alive; once the parent is gone the clip
  // behaves as unlinked. The director needs no storing because root() reaches it through the
  // parent.
  _parent = parent;
}

std::string ActionClip::info() const {
  const engine::TypeInfo* type = engine::TypeRegistry::Find(typeid(*this));
  if (type == nullptr) {
    const std::string fullName = engine::detail::FallbackTypeName(typeid(*this));
    // With no dot in the name, find_last_of gives npos, and adding 1 wraps to 0, which keeps the
    // whole name.
    return StringUtility::SplitCamelCase(std::string_view(fullName).substr(fullName.find_last_of('.') + 1));
  }
  if (const auto* name = ReflectionTools::RTGetAttribute<NameAttribute>(*type, true)) return name->name;
  return StringUtility::SplitCamelCase(type->Name());
}

std::shared_ptr<ActionClip> ActionClip::GetNextClip() const {
  return IDirectableExtensions::GetNextSibling<ActionClip>(this);
}

float ActionClip::GetClipWeight(float time) const { return IDirectableExtensions::GetWeight(this, time); }

float ActionClip::GetClipWeight(float time, float blendInOut) const {
  return IDirectableExtensions::GetWeight(this, time, blendInOut);
}

float ActionClip::GetClipWeight(float time, float blendIn, float blendOut) const {
  return IDirectableExtensions::GetWeight(this, time, blendIn, blendOut);
}

void ActionClip::TryMatchSubClipLength() {
  const auto* container = dynamic_cast<const ISubClipContainable*>(this);
  if (container == nullptr) return;
  const float loop = LoopLength(*container);
  if (loop > 0) SetLength(loop);
}

void ActionClip::TryMatchPreviousSubClipLoop() {
  const auto* container = dynamic_cast<const ISubClipContainable*>(this);
  // Returning here avoids a SetLength call that would only write the current length back.
  if (container == nullptr || LoopLength(*container) == 0) return;
  SetLength(IDirectableExtensions::GetPreviousLoopLocalTime(container));
}

void ActionClip::TryMatchNexSubClipLoop() {
  const auto* container = dynamic_cast<const ISubClipContainable*>(this);
  if (container == nullptr || LoopLength(*container) == 0) return;
  const float next = IDirectableExtensions::GetNextLoopLocalTime(container);
  const std::shared_ptr<ActionClip> following = GetNextClip();
  // The loop time is local, so the clip's start is added before comparing with the sibling's
  // start. A clip at 1 that would grow to 6 ends at 7: a next clip at 7 allows it, one at 6.5
  // leaves the length unchanged.
  if (following == nullptr || _startTime + next <= following->StartTime()) SetLength(next);
}

// ---- IDirectableExtensions -----------------------------------------------------------

float IDirectableExtensions::GetLength(const IDirectable* directable) {
  const IDirectable& element = Require(directable);
  return element.EndTime() - element.StartTime();
}

float IDirectableExtensions::ToLocalTime(const IDirectable* directable, float time) {
  const IDirectable& element = Require(directable);
  return engine::Clamp(time - element.StartTime(), 0.0f, element.EndTime() - element.StartTime());
}

float IDirectableExtensions::ToLocalTimeUnclamped(const IDirectable* directable, float time) {
  return time - Require(directable).StartTime();
}

float IDirectableExtensions::GetWeight(const IDirectable* directable, float time) {
  const IDirectable& element = Require(directable);
  return GetWeight(directable, time, element.BlendIn(), element.BlendOut());
}

float IDirectableExtensions::GetWeight(const IDirectable* directable, float time, float blendInOut) {
  return GetWeight(directable, time, blendInOut, blendInOut);
}

float IDirectableExtensions::GetWeight(const IDirectable* directable, float time, float blendIn, float blendOut) {
  const float length = GetLength(directable);
  // The two end cases come first and also protect the divisions below: past them, a blend-in of 0
  // or less cannot exceed time, and a blend-out of 0 or less puts the fade start at or beyond the
  // length. Where the two ramps overlap, blend-in wins. With length 3 and blend-out 0.5, time 2.75
  // gives 0.25 / 0.5 = 0.5.
  if (time <= 0) return blendIn <= 0 ? 1.0f : 0.0f;
  if (time >= length) return blendOut <= 0 ? 1.0f : 0.0f;
  if (time < blendIn) return time / blendIn;
  if (time > length - blendOut) return (length - time) / blendOut;
  return 1.0f;
}

bool IDirectableExtensions::CanCrossBlend(const IDirectable* directable, const IDirectable* other) {
  if (directable == nullptr || other == nullptr) return false;
  if (!directable->CanCrossBlend() && !other->CanCrossBlend()) return false;
  // typeid on the dereferenced pointers compares the run-time classes, so a clip and an instance
  // of its subclass do not match.
  return typeid(*directable) == typeid(*other);
}

bool IDirectableExtensions::CanBlendIn(const IDirectable* directable) {
  const IDirectable& element = Require(directable);
  return DeclaresWritable(element, "BlendIn") && NotMinusOne(element.BlendIn());
}

bool IDirectableExtensions::CanBlendOut(const IDirectable* directable) {
  const IDirectable& element = Require(directable);
  return DeclaresWritable(element, "BlendOut") && NotMinusOne(element.BlendOut());
}

bool IDirectableExtensions::CanScale(const IDirectable* directable) {
  return DeclaresWritable(Require(directable), "Length");
}

std::shared_ptr<IDirectable> IDirectableExtensions::GetPreviousSibling(const IDirectable* directable) {
  const IDirectable& element = Require(directable);
  const auto owner = element.parent();
  if (owner == nullptr) return nullptr;
  const DirectableList siblings = owner->children();
  const std::size_t i = siblings.LastStartingBefore(&element, element.StartTime());
  // An index at or past the size means no entry qualified.
  return i < siblings.size() ? siblings.Share(i) : nullptr;
}

std::shared_ptr<IDirectable> IDirectableExtensions::GetNextSibling(const IDirectable* directable) {
  const IDirectable& element = Require(directable);
  const auto owner = element.parent();
  if (owner == nullptr) return nullptr;
  const DirectableList siblings = owner->children();
  const std::size_t i = siblings.FirstStartingAfter(&element, element.StartTime());
  return i < siblings.size() ? siblings.Share(i) : nullptr;
}

float IDirectableExtensions::GetPreviousLoopLocalTime(const ISubClipContainable* clip) {
  if (clip == nullptr) throw std::invalid_argument("clip must not be null");
  const float length = GetLength(clip);
  const float loop = LoopLength(*clip);
  if (loop == 0 || length <= loop) return length;
  float mod = std::fmod(length - clip->subClipOffset(), loop);
  // On a boundary the remainder is about 0, and subtracting it would leave the clip where it is; a
  // whole loop makes the step real. With loop 2 and offset 0, length 5 steps back to 4 and length
  // 6 also to 4. The absolute value is needed because fmod takes the sign of length minus offset.
  if (std::abs(mod) < kLoopTolerance) mod = loop;
  return length - mod;
}

float IDirectableExtensions::GetNextLoopLocalTime(const ISubClipContainable* clip) {
  if (clip == nullptr) throw std::invalid_argument("clip must not be null");
  const float length = GetLength(clip);
  const float loop = LoopLength(*clip);
  if (loop == 0) return length;
  const float mod = std::fmod(length - clip->subClipOffset(), loop);
  // The remainder can fall just short of a full loop as well as just above 0. With loop 2 and
  // offset 0, length 5.995 leaves 1.995, and without the second test the clip would grow by only
  // 0.005; instead it gains a whole loop. Away from a boundary, length 5 grows to 6.
  if (std::abs(mod) < kLoopTolerance || std::abs(loop - mod) < kLoopTolerance) return length + loop;
  return length + (loop - mod);
}

}  // namespace Ostrel::ActionSequencer
