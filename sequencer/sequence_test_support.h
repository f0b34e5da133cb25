/*
 * Supplies concrete sequence, group, track and clip classes for tests, since the framework's asset
 * and clip bases are abstract. Some expose hooks and counters so that a test can observe or
 * disturb a validation pass; others differ in the fields, attributes or interfaces they register.
 * A test calls RegisterTestTypes before it relies on the registry and then builds clips through
 * MakeClip.
 */
#pragma once
// Game-side classes of the sequencer tests, registered once in the module "SeqGame".

#include <functional>
#include <memory>
#include <string>

#include "sequencer/action_clip.h"
#include "sequencer/attributes.h"
#include "sequencer/framework_types.h"
#include "sequencer/sequence.h"

namespace SeqGame {

using namespace Ostrel::ActionSequencer;

class Sequence : public Asset {
 public:
  Sequence() = default;
};

// Counts the validations that reach it; its hooks can be set by a test.
class HookGroup : public Group {
 public:
  void OnAfterDeserialize() override {
    // The count goes up before the hook runs, so a hook that throws is still counted.
    ++afterDeserialize;
    if (onAfterDeserialize) onAfterDeserialize();
  }
  int afterDeserialize = 0;
  std::function<void()> onAfterDeserialize;
};

// Passes the protected OnAfterValidate on to a function that a test can set, handing over the
// track itself so the function needn't capture it.
class HookTrack : public Track {
 public:
  std::function<void(HookTrack&)> onAfterValidate;
  int created = 0;

 protected:
  void OnAfterValidate() override {
    // Calling an empty std::function throws, so an unset or cleared hook has to be skipped.
    if (onAfterValidate) onAfterValidate(*this);
  }
  void OnCreate() override { ++created; }
};

// A clip without overrides.
class PlainClip : public ActionClip {};

// A clip with its own length and blends, stored in its own persisted fields.
class ScaledClip : public ActionClip {
 public:
  float Length() const override { return length; }
  void SetLength(float value) override { length = value; }
  float BlendIn() const override { return blendIn; }
  void SetBlendIn(float value) override { blendIn = value; }
  float BlendOut() const override { return blendOut; }
  void SetBlendOut(float value) override { blendOut = value; }
  // The flag behind this is not registered as a field, so it is absent from the clip's JSON and a
  // test sets it directly.
  bool CanCrossBlend() const override { return crossBlend; }

  float length = 0;
  float blendIn = 0;
  float blendOut = 0;
  bool crossBlend = false;
};

class MoveToTarget : public ActionClip {};
class NamedClip : public ActionClip {};
// Has no name attribute of its own; the attribute is registered on its base alone.
class DerivedNamedClip : public NamedClip {};

// A clip that plays a looping sub-clip.
class LoopClip : public ScaledClip, public ISubClipContainable {
 public:
  // The offset is the one sub-clip value with a setter. None of the three is registered as a
  // field, so they stay out of the JSON, while length and blends are persisted through ScaledClip.
  float subClipOffset() const override { return offset; }
  void SetSubClipOffset(float value) override { offset = value; }
  float subClipSpeed() const override { return speed; }
  float subClipLength() const override { return subLength; }

  float offset = 0;
  float speed = 1;
  float subLength = 2;
};

// Registers the module once (after the framework module).
inline void RegisterTestTypes() {
  // The lambda runs on the first call alone. As the function is inline, its static is shared by
  // all source files that include this header.
  static const bool registered = [] {
    FrameworkModule();
    engine::TypeRegistry::RegisterModule("SeqGame", [](engine::ModuleBuilder& m) {
      m.Class<Sequence>("SeqGame.Sequence").Base<Asset>();
      m.Class<HookGroup>("SeqGame.HookGroup").Base<Group>();
      m.Class<HookTrack>("SeqGame.HookTrack").Base<Track>();
      m.Class<PlainClip>("SeqGame.PlainClip").Base<ActionClip>();
      auto scaled = m.Class<ScaledClip>("SeqGame.ScaledClip").Base<ActionClip>();
      // These names become the JSON keys, and their order here is the order in the text: length,
      // blendIn, blendOut, followed by ActionClip's own fields.
      scaled.Field("length", &ScaledClip::length).Private().Persisted();
      scaled.Field("blendIn", &ScaledClip::blendIn).Private().Persisted();
      scaled.Field("blendOut", &ScaledClip::blendOut).Private().Persisted();
      scaled.Property("Length", &ScaledClip::Length, &ScaledClip::SetLength);
      scaled.Property("BlendIn", &ScaledClip::BlendIn, &ScaledClip::SetBlendIn);
      scaled.Property("BlendOut", &ScaledClip::BlendOut, &ScaledClip::SetBlendOut);
      m.Class<MoveToTarget>("SeqGame.MoveToTarget").Base<ActionClip>();
      m.Class<NamedClip>("SeqGame.NamedClip").Base<ActionClip>().Attr<NameAttribute>("Named One");
      m.Class<DerivedNamedClip>("SeqGame.DerivedNamedClip").Base<NamedClip>();
      m.Class<LoopClip>("SeqGame.LoopClip").Base<ScaledClip>().Implements<ISubClipContainable>();
    });
    return true;
  }();
  (void)registered;
}

// Length is used just for ScaledClip and classes derived from it; for other clips the argument is
// dropped, so MakeClip<PlainClip>(1, 5) sets no length. The clip has no parent yet.
template <class T>
std::shared_ptr<T> MakeClip(float start, float length = 0, const char* name = nullptr) {
  auto clip = std::make_shared<T>();
  // The branch must be settled at compile time, because a clip without a length member would not
  // compile with a plain if.
  if constexpr (std::is_base_of_v<ScaledClip, T>) clip->length = length;
  clip->SetStartTime(start);
  // Without a name the optional stays empty, which the JSON shows as null.
  if (name != nullptr) clip->SetName(name);
  return clip;
}

}  // namespace SeqGame

// The types are declared at global scope with full names. The strings repeat those in
// RegisterTestTypes and the expected JSON, so a rename has to change them together.
ENGINE_DECLARE_TYPE(SeqGame::Sequence, "SeqGame.Sequence", Ostrel::ActionSequencer::Asset);
ENGINE_DECLARE_TYPE(SeqGame::HookGroup, "SeqGame.HookGroup", Ostrel::ActionSequencer::Group);
ENGINE_DECLARE_TYPE(SeqGame::HookTrack, "SeqGame.HookTrack", Ostrel::ActionSequencer::Track);
ENGINE_DECLARE_TYPE(SeqGame::PlainClip, "SeqGame.PlainClip", Ostrel::ActionSequencer::ActionClip);
ENGINE_DECLARE_TYPE(SeqGame::ScaledClip, "SeqGame.ScaledClip", Ostrel::ActionSequencer::ActionClip);
ENGINE_DECLARE_TYPE(SeqGame::MoveToTarget, "SeqGame.MoveToTarget", Ostrel::ActionSequencer::ActionClip);
ENGINE_DECLARE_TYPE(SeqGame::NamedClip, "SeqGame.NamedClip", Ostrel::ActionSequencer::ActionClip);
ENGINE_DECLARE_TYPE(SeqGame::DerivedNamedClip, "SeqGame.DerivedNamedClip", SeqGame::NamedClip);
ENGINE_DECLARE_TYPE(SeqGame::LoopClip, "SeqGame.LoopClip", SeqGame::ScaledClip);
