#pragma once
// The sequence model: the asset (`Asset`, the director) owns groups, a group owns tracks, a
// track owns action clips (action_clip.h). `Asset::Validate` rebuilds the back links (`root`,
// `parent`) and the flattened element list `directables`; the owner calls it after loading
// and after editing lists. Adding or deleting groups and toggling an element's `IsActive`
// revalidate by themselves. The game derives its asset class from `Asset` and may derive
// from `Group` and `Track`; assets are owned by `std::shared_ptr` (the links are weak
// references to it). Main thread only.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/type_registry.h"
#include "sequencer/directable.h"

namespace Ostrel::ActionSequencer {

class Group;
class Track;
class ActionClip;

class Asset : public IDirector, public std::enable_shared_from_this<Asset> {
 public:
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

  // Persisted, in this order: groups, ver, length, viewTimeMin, viewTimeMax.
  std::vector<std::shared_ptr<Group>> groups;
  // Version of the sequence's configuration.
  std::optional<std::string> ver = "1.0.0";

  // Runs Validate().
  void Init() { Validate(); }

  float Length() const override { return _length; }
  // Stores the larger of `value` and 0.1; a non-finite value changes nothing.
  void SetLength(float value);
  float ViewTimeMin() const { return _viewTimeMin; }
  // Only while ViewTimeMax is above 0: stores the smaller of `value` and ViewTimeMax - 0.25.
  void SetViewTimeMin(float value);
  float ViewTimeMax() const { return _viewTimeMax; }
  // Stores the largest of `value`, ViewTimeMin + 0.25 and 0.
  void SetViewTimeMax(float value);

  // Every element in validation order, as the last Validate built it. The reference is
  // valid until the next Validate.
  const std::vector<std::shared_ptr<IDirectable>>& directables() const { return *_directables; }

  // A new group of class T named "New Group", appended, validated, and made the editor's
  // selected element.
  template <class T = Group>
    requires std::derived_from<T, Group> && std::default_initializable<T>
  std::shared_ptr<T> AddGroup() {
    auto group = std::make_shared<T>();
    AppendNewGroup(group);
    return group;
  }
  // Removes the first occurrence of `group` (nothing when absent), then validates.
  void DeleteGroup(const std::shared_ptr<Group>& group);

  // Groups last first, each followed by its tracks last first, each followed by its clips
  // in list order: every element is appended to `directables` and linked (an element whose
  // Validate raises is logged at exception level and kept; the pass goes on). Empty entries
  // are skipped. Then OnAfterDeserialize() of every element in order; an error there leaves
  // Validate. Hooks may edit the lists: the pass walks the lists it started with (clips by
  // index); a nested Validate replaces `directables`.
  void Validate() override;
  // OnBeforeSerialize() of every element in `directables` order.
  void OnBeforeSerialize();
  void OnAfterDeserialize() {}

  static void Reflect(engine::ClassBuilder<Asset>& b);

 protected:
  // The defaults, then Validate() (of the still empty asset).
  Asset();

 private:
  void AppendNewGroup(const std::shared_ptr<Group>& group);

  float _length = 5;
  float _viewTimeMin = 0;
  float _viewTimeMax = 5;
  std::shared_ptr<std::vector<std::shared_ptr<IDirectable>>> _directables;
};

// A first-level element. Its time span is the whole sequence.
class Group : public IDirectable {
 public:
  Group() = default;

  std::shared_ptr<IDirector> root() const final { return _root.lock(); }
  const std::optional<std::string>& Name() const final { return _name; }
  void SetName(std::optional<std::string> name) { _name = std::move(name); }
  const std::vector<std::shared_ptr<Track>>& Tracks() const { return _tracks; }
  std::vector<std::shared_ptr<Track>>& Tracks() { return _tracks; }
  void SetTracks(std::vector<std::shared_ptr<Track>> tracks) { _tracks = std::move(tracks); }
  bool IsActive() const final { return _active; }
  // A change revalidates the root (when linked to one); an equal value changes nothing.
  void SetIsActive(bool value);
  bool IsCollapsed() const final { return _isCollapsed; }
  void SetIsCollapsed(bool value) { _isCollapsed = value; }
  bool IsLocked() const final { return _isLocked; }
  void SetIsLocked(bool value) { _isLocked = value; }

  // Stores `root`; `parent` is ignored.
  void Validate(const std::shared_ptr<IDirector>& root, const std::shared_ptr<IDirectable>& parent) final;
  void OnBeforeSerialize() override {}
  void OnAfterDeserialize() override {}

  static void Reflect(engine::ClassBuilder<Group>& b);

 private:
  // Reachable through IDirectable only.
  std::shared_ptr<IDirectable> parent() const final { return nullptr; }
  DirectableList children() const final;
  float StartTime() const final { return 0; }
  // The root's Length; 0 before the group was validated.
  float EndTime() const final;
  float BlendIn() const final { return 0; }
  float BlendOut() const final { return 0; }
  bool CanCrossBlend() const final { return false; }

  std::optional<std::string> _name;
  std::vector<std::shared_ptr<Track>> _tracks;
  bool _isCollapsed = false;
  bool _active = true;
  bool _isLocked = false;
  std::weak_ptr<IDirector> _root;
};

// A second-level element: its state and times follow its group.
class Track : public IDirectable {
 public:
  Track() = default;

  // The parent's root; none without a parent.
  std::shared_ptr<IDirector> root() const final;
  std::shared_ptr<IDirectable> parent() const final { return _parent.lock(); }
  DirectableList children() const final;
  const std::optional<std::string>& Name() const final { return _name; }
  void SetName(std::optional<std::string> name) { _name = std::move(name); }
  bool CanCrossBlend() const final { return false; }

  // The clips in list order.
  const std::vector<std::shared_ptr<ActionClip>>& clips() const { return _actionClips; }
  std::vector<std::shared_ptr<ActionClip>>& clips() { return _actionClips; }
  void SetClips(std::vector<std::shared_ptr<ActionClip>> clips) { _actionClips = std::move(clips); }
  // The stored colour when its alpha is above 0.1, else opaque white.
  engine::Color Color() const;
  void SetColor(engine::Color color) { _color = color; }

  // Stores `parent` (`root` is ignored), then calls OnAfterValidate().
  void Validate(const std::shared_ptr<IDirector>& root, const std::shared_ptr<IDirectable>& parent) final;
  // Stores `parent`, then calls OnCreate(): for code that adds a track to a linked group.
  void PostCreate(const std::shared_ptr<IDirectable>& parent);

  // Overridable, in slot order.
  void OnBeforeSerialize() override {}
  void OnAfterDeserialize() override {}
  // Display text for the editor; empty.
  virtual std::string info() const { return ""; }
  // The parent's; false without a parent.
  bool IsCollapsed() const override;
  // True only with a parent that is active, and the own flag set.
  bool IsActive() const override;
  // A change revalidates the root (when linked to one); an equal value changes nothing.
  virtual void SetIsActive(bool value);
  // True only with a parent, when the parent or the track itself is locked.
  bool IsLocked() const override;
  virtual void SetIsLocked(bool value) { _isLocked = value; }
  // The parent's times (0 without a parent); writes do nothing.
  float StartTime() const override;
  virtual void SetStartTime(float) {}
  float EndTime() const override;
  virtual void SetEndTime(float) {}
  float BlendIn() const override { return 0; }
  virtual void SetBlendIn(float) {}
  float BlendOut() const override { return 0; }
  virtual void SetBlendOut(float) {}

  static void Reflect(engine::ClassBuilder<Track>& b);

 protected:
  // Called by PostCreate.
  virtual void OnCreate() {}
  // Called at the end of Validate(root, parent), with the root reachable.
  virtual void OnAfterValidate() {}

 private:
  std::vector<std::shared_ptr<ActionClip>> _actionClips;
  std::optional<std::string> _name;
  bool _active = true;
  bool _isLocked = false;
  engine::Color _color{1, 1, 1, 1};
  std::weak_ptr<IDirectable> _parent;
};

}  // namespace Ostrel::ActionSequencer

ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::Asset, "Ostrel.ActionSequencer.Asset", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::Group, "Ostrel.ActionSequencer.Group", void);
ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::Track, "Ostrel.ActionSequencer.Track", void);
