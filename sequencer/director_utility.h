#pragma once
// The editor's state of the sequencer, process-wide and never persisted: the selected
// element with its change event, the container asset, and the clip copy buffer. Nothing
// resets it during a run (the test harness does, between tests). Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "engine/delegate.h"
#include "engine/handle.h"
#include "engine/type_registry.h"
#include "sequencer/director_asset.h"
#include "sequencer/directable.h"

namespace Ostrel::ActionSequencer {

class ActionClip;
class Track;

class DirectorUtility {
 public:
  using SelectionEvent = engine::MulticastEvent<const std::shared_ptr<IDirectable>&>;

  // Subscribe with `+=`, unsubscribe with `-=`; raised with the new selection.
  static SelectionEvent& onSelectionChange();
  static const std::shared_ptr<IDirectable>& selectedObject();
  // Stores `element`, then raises onSelectionChange with it, also when it is unchanged.
  static void SetSelectedObject(std::shared_ptr<IDirectable> element);

  // The editor's container asset; made anew (engine::CreateInstance) when there is none or
  // the engine destroyed the last one.
  static engine::Handle<DirectorAsset> CurrentDirectorAsset();

  // copyJson = the clip's persisted fields as compact JSON (engine/json_serializer.h)
  // without the clip's class tag; copyType = its class. Raises std::invalid_argument for no
  // clip and engine::SerializationError for a value JSON cannot hold (a float that is not
  // finite); the buffer is then unchanged.
  static void CopyClip(const std::shared_ptr<ActionClip>& clip);
  // The same as CopyClip: the clip stays on its track.
  static void CutClip(const std::shared_ptr<ActionClip>& clip) { CopyClip(clip); }
  // Creates nothing, whatever the buffer holds.
  static std::shared_ptr<ActionClip> PasteClip(const std::shared_ptr<Track>& track, float time);
  // Does nothing.
  static void CopyClipValues(const std::shared_ptr<ActionClip>&) {}
  static const std::optional<std::string>& copyJson();
  // The class of the copied clip; nullptr when the buffer is empty.
  static const engine::TypeInfo* GetCopyType();
  // Empties the buffer.
  static void FlushCopy();
};

}  // namespace Ostrel::ActionSequencer

ENGINE_DECLARE_TYPE(Ostrel::ActionSequencer::DirectorUtility, "Ostrel.ActionSequencer.DirectorUtility", void);
