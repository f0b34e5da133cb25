/*
 * Describes the sequence model to the engine's type registry: which members are stored, which can
 * be read or called by name, and how the types relate. Each Reflect function lists the stored
 * fields of one class first and then its properties and methods. RegisterSequenceTypes gives the
 * types their full names, registers interfaces and enums, and ends with the classes, marking those
 * that can't be created directly. Field names and their order shape the saved JSON, so changing
 * either changes the saved form.
 */
#include "sequencer/sequence_types.h"

#include "sequencer/action_clip.h"
#include "sequencer/attributes.h"
#include "sequencer/director_utility.h"
#include "sequencer/sequence.h"

namespace Ostrel::ActionSequencer {

// Persisted fields in declaration order; the back links and the element list are excluded
// from every persisted form.

void Asset::Reflect(engine::ClassBuilder<Asset>& b) {
  // The two public fields need no marks. Private ones are stored because of Persisted(), so a
  // private field registered without it would drop out of the saved text.
  b.Field("groups", &Asset::groups);
  b.Field("ver", &Asset::ver).Attr<MenuNameAttribute>("配置版本");
  b.Field("length", &Asset::_length).Private().Persisted();
  b.Field("viewTimeMin", &Asset::_viewTimeMin).Private().Persisted();
  b.Field("viewTimeMax", &Asset::_viewTimeMax).Private().Persisted();
  // Validate rebuilds this list from the groups, so storing it would write the same elements
  // twice.
  b.Property("directables", &Asset::directables).Excluded();
  // "length" and "Length" are two separate members: the first is the raw field, the second goes
  // through the setter, which keeps the value at 0.1 or more. The view times are paired in the
  // same way, with their setters keeping the bounds apart.
  b.Property("Length", &Asset::Length, &Asset::SetLength);
  b.Property("ViewTimeMin", &Asset::ViewTimeMin, &Asset::SetViewTimeMin);
  b.Property("ViewTimeMax", &Asset::ViewTimeMax, &Asset::SetViewTimeMax);
  b.Method("Init", &Asset::Init);
  b.Method("Validate", &Asset::Validate);
  b.Method("DeleteGroup", &Asset::DeleteGroup);
  b.Method("OnBeforeSerialize", &Asset::OnBeforeSerialize);
  b.Method("OnAfterDeserialize", &Asset::OnAfterDeserialize);
}

void Group::Reflect(engine::ClassBuilder<Group>& b) {
  // These are the group's own flags. They are stored once here and not copied into the tracks,
  // which work out their state from the group when asked.
  b.Field("name", &Group::_name).Private().Persisted();
  b.Field("tracks", &Group::_tracks).Private().Persisted();
  b.Field("isCollapsed", &Group::_isCollapsed).Private().Persisted();
  b.Field("active", &Group::_active).Private().Persisted();
  b.Field("isLocked", &Group::_isLocked).Private().Persisted();
  // The link points back up the tree. Writing it would lead from the group to the asset and down
  // to the group again.
  b.Property("root", &Group::root).Excluded();
  b.Property("Name", &Group::Name, &Group::SetName);
  // Tracks has a const and a non-const overload, so the bare address would be ambiguous; the cast
  // picks the one that reads. Writes by name go through SetTracks.
  b.Property("Tracks", static_cast<const std::vector<std::shared_ptr<Track>>& (Group::*)() const>(&Group::Tracks),
             &Group::SetTracks);
  b.Property("IsActive", &Group::IsActive, &Group::SetIsActive);
  b.Property("IsCollapsed", &Group::IsCollapsed, &Group::SetIsCollapsed);
  b.Property("IsLocked", &Group::IsLocked, &Group::SetIsLocked);
  b.Method("OnBeforeSerialize", &Group::OnBeforeSerialize);
  b.Method("OnAfterDeserialize", &Group::OnAfterDeserialize);
}

void Track::Reflect(engine::ClassBuilder<Track>& b) {
  // The key is "actionClips", while the property further down is "clips". Saved text uses the
  // first.
  b.Field("actionClips", &Track::_actionClips).Private().Persisted();
  b.Field("name", &Track::_name).Private().Persisted();
  b.Field("active", &Track::_active).Private().Persisted();
  b.Field("isLocked", &Track::_isLocked).Private().Persisted();
  b.Field("color", &Track::_color).Private().Persisted();
  // Both links are set again by Validate after loading, so a track that has just been read has no
  // parent.
  b.Property("parent", &Track::parent).Excluded();
  b.Property("root", &Track::root).Excluded();
  b.Property("Name", &Track::Name, &Track::SetName);
  // As with the group's tracks, the cast selects the const overload.
  b.Property("clips",
             static_cast<const std::vector<std::shared_ptr<ActionClip>>& (Track::*)() const>(&Track::clips),
             &Track::SetClips);
  // The getter can differ from the stored "color": a colour with alpha of 0.1 or less reads as
  // white here, but the field keeps what was set.
  b.Property("Color", &Track::Color);
  b.Property("info", &Track::info);
  // There is no setter because a track takes this state from its group.
  b.Property("IsCollapsed", &Track::IsCollapsed);
  b.Property("IsActive", &Track::IsActive, &Track::SetIsActive);
  b.Property("IsLocked", &Track::IsLocked, &Track::SetIsLocked);
  // The time setters are registered, yet a track's times follow its group, so writing 2 and 3 in a
  // sequence of length 5 still reads 0 and 5.
  b.Property("StartTime", &Track::StartTime, &Track::SetStartTime);
  b.Property("EndTime", &Track::EndTime, &Track::SetEndTime);
  b.Property("BlendIn", &Track::BlendIn, &Track::SetBlendIn);
  b.Property("BlendOut", &Track::BlendOut, &Track::SetBlendOut);
  b.Method("PostCreate", &Track::PostCreate);
  b.Method("OnBeforeSerialize", &Track::OnBeforeSerialize);
  b.Method("OnAfterDeserialize", &Track::OnAfterDeserialize);
}

void ActionClip::Reflect(engine::ClassBuilder<ActionClip>& b) {
  // The base stores a start and a name and no length or blends. A clip class that needs those adds
  // fields of its own and overrides the accessors.
  b.Field("startTime", &ActionClip::_startTime).Private().Persisted();
  b.Field("name", &ActionClip::_name).Private().Persisted();
  b.Property("parent", &ActionClip::parent).Excluded();
  b.Property("Name", &ActionClip::Name, &ActionClip::SetName);
  b.Property("StartTime", &ActionClip::StartTime, &ActionClip::SetStartTime);
  b.Property("EndTime", &ActionClip::EndTime, &ActionClip::SetEndTime);
  // Registered on the base from virtual members, so a call by name reaches the derived clip's
  // override and whatever field it uses.
  b.Property("Length", &ActionClip::Length, &ActionClip::SetLength);
  b.Property("BlendIn", &ActionClip::BlendIn, &ActionClip::SetBlendIn);
  b.Property("BlendOut", &ActionClip::BlendOut, &ActionClip::SetBlendOut);
  b.Property("CanCrossBlend", &ActionClip::CanCrossBlend);
  b.Property("AnimatedParametersTarget", &ActionClip::AnimatedParametersTarget);
  b.Property("info", &ActionClip::info);
  b.Property("isValid", &ActionClip::isValid);
  b.Method("GetNextClip", &ActionClip::GetNextClip);
  b.Method("TryMatchSubClipLength", &ActionClip::TryMatchSubClipLength);
  b.Method("TryMatchPreviousSubClipLoop", &ActionClip::TryMatchPreviousSubClipLoop);
  b.Method("TryMatchNexSubClipLoop", &ActionClip::TryMatchNexSubClipLoop);
  b.Method("OnBeforeSerialize", &ActionClip::OnBeforeSerialize);
  b.Method("OnAfterDeserialize", &ActionClip::OnAfterDeserialize);
}

// Interfaces come before the classes that implement them, and IData before the interfaces built on
// it. Keep that order when adding a type.
void RegisterSequenceTypes(engine::ModuleBuilder& m) {
  constexpr const char* ns = "Ostrel.ActionSequencer.";
  // Builds the full name from the shared prefix, for example "Ostrel.ActionSequencer.Track". The
  // same full names appear in $type tags and in loading errors, so changing the prefix affects
  // existing saved text.
  const auto name = [ns](const char* simple) { return std::string(ns) + simple; };

  m.Interface<IData>(name("IData"));
  // The builder is kept in a variable because members are added to it in separate statements.
  auto director = m.Interface<IDirector>(name("IDirector")).Implements<IData>();
  director.Property("Length", &IDirector::Length);
  director.Method("Validate", &IDirector::Validate);
  auto directable = m.Interface<IDirectable>(name("IDirectable")).Implements<IData>();
  // The interface offers reading alone, even for values that have setters on the concrete classes,
  // so a write by name has to go through the class.
  directable.Property("root", &IDirectable::root);
  directable.Property("parent", &IDirectable::parent);
  directable.Property("Name", &IDirectable::Name);
  directable.Property("IsActive", &IDirectable::IsActive);
  directable.Property("IsCollapsed", &IDirectable::IsCollapsed);
  directable.Property("IsLocked", &IDirectable::IsLocked);
  directable.Property("StartTime", &IDirectable::StartTime);
  directable.Property("EndTime", &IDirectable::EndTime);
  directable.Property("BlendIn", &IDirectable::BlendIn);
  directable.Property("BlendOut", &IDirectable::BlendOut);
  directable.Property("CanCrossBlend", &IDirectable::CanCrossBlend);
  directable.Method("Validate", &IDirectable::Validate);
  directable.Method("OnBeforeSerialize", &IDirectable::OnBeforeSerialize);
  directable.Method("OnAfterDeserialize", &IDirectable::OnAfterDeserialize);
  m.Interface<IKeyable>(name("IKeyable"))
      .Implements<IDirectable>()
      .Property("AnimatedParametersTarget", &IKeyable::AnimatedParametersTarget);
  auto subClip = m.Interface<ISubClipContainable>(name("ISubClipContainable")).Implements<IDirectable>();
  // Of the three sub-clip values the offset is the only one that can be written through the
  // interface.
  subClip.Property("subClipOffset", &ISubClipContainable::subClipOffset, &ISubClipContainable::SetSubClipOffset);
  subClip.Property("subClipSpeed", &ISubClipContainable::subClipSpeed);
  subClip.Property("subClipLength", &ISubClipContainable::subClipLength);

  // Each text is the name of one enum value and is registered by hand, so a new value has to be
  // added here as well.
  m.Enum<WrapMode>(name("WrapMode"))
      .Member("Once", WrapMode::Once)
      .Member("Loop", WrapMode::Loop)
      .Member("PingPong", WrapMode::PingPong);
  m.Enum<StopMode>(name("StopMode"))
      .Member("Skip", StopMode::Skip)
      .Member("Rewind", StopMode::Rewind)
      .Member("Hold", StopMode::Hold)
      .Member("SkipRewindNoUndo", StopMode::SkipRewindNoUndo);
  m.Enum<UpdateMode>(name("UpdateMode"))
      .Member("Normal", UpdateMode::Normal)
      .Member("AnimatePhysics", UpdateMode::AnimatePhysics)
      .Member("UnscaledTime", UpdateMode::UnscaledTime)
      .Member("Manual", UpdateMode::Manual);
  m.Enum<PlayingDirection>(name("PlayingDirection"))
      .Member("Forwards", PlayingDirection::Forwards)
      .Member("Backwards", PlayingDirection::Backwards);

  // Abstract() makes the loader demand a $type naming a concrete class. Group and Track lack the
  // mark, so their objects may be written without a tag.
  m.Class<Asset>(name("Asset")).Implements<IDirector>().Abstract();
  m.Class<Group>(name("Group")).Implements<IDirectable>();
  m.Class<Track>(name("Track")).Implements<IDirectable>();
  // The attachable attribute takes a list of type descriptions, which here holds the base Track
  // alone.
  m.Class<ActionClip>(name("ActionClip"))
      .Implements<IDirectable>()
      .Implements<IKeyable>()
      .Abstract()
      .Attr<AttachableAttribute>(std::vector<const engine::TypeInfo*>{&engine::TypeRegistry::Of<Track>()});
  // This class and the next are registered without a factory, so the registry knows them by name
  // but has no means of making instances.
  m.Class<IDirectableExtensions>(name("IDirectableExtensions")).NoFactory();
  m.Class<DirectorUtility>(name("DirectorUtility")).NoFactory();
}

}  // namespace Ostrel::ActionSequencer
