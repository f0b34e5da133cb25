/*
 * Carries out the validation pass over a sequence and the element state that depends on its links.
 * Asset::Validate walks groups, tracks and clips, hands each its root and parent, and records them
 * in a flat list that the serialization hooks follow. A track reaches the director through its
 * parent, so until it is linked it reports itself inactive, unlocked and with zero times. Changing
 * the active flag of a linked group or track runs the director's pass again.
 */
#include "sequencer/sequence.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/log.h"
#include "sequencer/action_clip.h"
#include "sequencer/director_utility.h"

namespace Ostrel::ActionSequencer {
namespace {

// Links one element, logging an error it raises at exception level.
void ValidateLogged(IDirectable& element, const std::shared_ptr<IDirector>& root,
                    const std::shared_ptr<IDirectable>& parent) {
  try {
    element.Validate(root, parent);
  } catch (...) {
    engine::Debug::LogException(std::current_exception());
  }
}

template <class T>
std::vector<std::shared_ptr<T>> Reversed(const std::vector<std::shared_ptr<T>>& list) {
  // Returns a copy, so a hook that edits the groups or tracks cannot invalidate the loop in
  // Validate, and the copied pointers keep removed elements alive.
  return {list.rbegin(), list.rend()};
}

}  // namespace

// ---- Asset ---------------------------------------------------------------------------

Asset::Asset() : _directables(std::make_shared<std::vector<std::shared_ptr<IDirectable>>>()) { Validate(); }

void Asset::SetLength(float value) {
  if (!std::isfinite(value)) return;
  _length = std::max(value, 0.1f);
}

void Asset::SetViewTimeMin(float value) {
  if (!std::isfinite(value) || !(_viewTimeMax > 0)) return;
  // With a maximum of 5, a value of 10 is stored as 4.75.
  _viewTimeMin = std::min(value, _viewTimeMax - 0.25f);
}

void Asset::SetViewTimeMax(float value) {
  if (!std::isfinite(value)) return;
  // With a minimum of 4, a value of 3 is stored as 4.25, so the view never gets narrower than
  // 0.25.
  _viewTimeMax = std::max({value, _viewTimeMin + 0.25f, 0.0f});
}

void Asset::AppendNewGroup(const std::shared_ptr<Group>& group) {
  group->SetName("New Group");
  groups.push_back(group);
  Validate();
  // Selected only after validation, when the group already has its root.
  DirectorUtility::SetSelectedObject(group);
}

void Asset::DeleteGroup(const std::shared_ptr<Group>& group) {
  auto it = std::find(groups.begin(), groups.end(), group);
  if (it != groups.end()) groups.erase(it);
  Validate();
}

void Asset::Validate() {
  // The pass keeps its own list: a hook that validates again replaces `_directables`.
  const auto list = std::make_shared<std::vector<std::shared_ptr<IDirectable>>>();
  _directables = list;
  // In the constructor no shared_ptr owns the asset yet, so this is null, where shared_from_this()
  // would throw. No element receives that null, as the groups are still empty then.
  const std::shared_ptr<IDirector> self = weak_from_this().lock();
  for (const std::shared_ptr<Group>& group : Reversed(groups)) {
    if (group == nullptr) continue;
    // Added before its Validate runs, so an element that raises still stays in the list.
    list->push_back(group);
    ValidateLogged(*group, self, nullptr);
    for (const std::shared_ptr<Track>& track : Reversed(group->Tracks())) {
      if (track == nullptr) continue;
      list->push_back(track);
      ValidateLogged(*track, self, group);
      // In place, by index: a hook may edit the list.
      for (std::size_t i = 0; i < track->clips().size(); ++i) {
        const std::shared_ptr<ActionClip> clip = track->clips()[i];
        if (clip == nullptr) continue;
        list->push_back(clip);
        ValidateLogged(*clip, self, track);
      }
    }
  }
  // Starts once the first pass has visited every element, so a hook can rely on links outside its
  // own branch.
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::shared_ptr<IDirectable> element = (*list)[i];
    element->OnAfterDeserialize();
  }
}

void Asset::OnBeforeSerialize() {
  // Holds the list for the whole loop, because a hook that validates replaces the member.
  const auto list = _directables;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::shared_ptr<IDirectable> element = (*list)[i];
    element->OnBeforeSerialize();
  }
}

// ---- Group ---------------------------------------------------------------------------

void Group::SetIsActive(bool value) {
  if (value == _active) return;
  _active = value;
  if (auto director = root()) director->Validate();
}

DirectableList Group::children() const { return _tracks; }

// The link is weak because the asset owns its groups; a strong one would form a cycle that is
// never freed.
void Group::Validate(const std::shared_ptr<IDirector>& root, const std::shared_ptr<IDirectable>&) { _root = root; }

float Group::EndTime() const {
  const auto director = root();
  return director ? director->Length() : 0.0f;
}

// ---- Track ---------------------------------------------------------------------------

std::shared_ptr<IDirector> Track::root() const {
  const auto owner = parent();
  return owner ? owner->root() : nullptr;
}

DirectableList Track::children() const { return _actionClips; }

// An alpha of exactly 0.1 still gives white.
engine::Color Track::Color() const { return _color.a > 0.1f ? _color : engine::Color{1, 1, 1, 1}; }

void Track::Validate(const std::shared_ptr<IDirector>&, const std::shared_ptr<IDirectable>& parent) {
  // Must be set before the hook runs, since root() is found through the parent.
  _parent = parent;
  OnAfterValidate();
}

void Track::PostCreate(const std::shared_ptr<IDirectable>& parent) {
  _parent = parent;
  OnCreate();
}

bool Track::IsCollapsed() const {
  const auto owner = parent();
  return owner && owner->IsCollapsed();
}

bool Track::IsActive() const {
  const auto owner = parent();
  return owner && owner->IsActive() && _active;
}

void Track::SetIsActive(bool value) {
  if (value == _active) return;
  _active = value;
  if (auto director = root()) director->Validate();
}

bool Track::IsLocked() const {
  const auto owner = parent();
  return owner && (owner->IsLocked() || _isLocked);
}

float Track::StartTime() const {
  const auto owner = parent();
  return owner ? owner->StartTime() : 0.0f;
}

float Track::EndTime() const {
  // Passes from the track to its group and on to the director's length, so a linked track in a
  // default asset ends at 5.
  const auto owner = parent();
  return owner ? owner->EndTime() : 0.0f;
}

}  // namespace Ostrel::ActionSequencer
