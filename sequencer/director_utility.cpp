/*
 * Keeps the editor's selection, container asset and clip copy buffer in one process-wide object,
 * which the accessors reach through State. Selecting stores the element and then raises the event;
 * copying turns a clip into JSON text plus its class, and FlushCopy drops both.
 */
#include "sequencer/director_utility.h"

#include <stdexcept>

#include "engine/object.h"
#include "engine/json_serializer.h"
#include "engine/reset.h"
#include "sequencer/action_clip.h"

namespace Ostrel::ActionSequencer {
namespace {

// copyJson and copyType belong together: both are set by a copy and both are emptied by a flush.
struct EditorState {
  std::optional<std::string> copyJson;
  const engine::TypeInfo* copyType = nullptr;
  engine::Handle<DirectorAsset> _currentDirectorAsset;
  std::shared_ptr<IDirectable> _selectedObject;
  DirectorUtility::SelectionEvent onSelectionChange;
};

EditorState& State() { return engine::ProcessState<EditorState>(); }

}  // namespace

DirectorUtility::SelectionEvent& DirectorUtility::onSelectionChange() { return State().onSelectionChange; }

const std::shared_ptr<IDirectable>& DirectorUtility::selectedObject() { return State()._selectedObject; }

void DirectorUtility::SetSelectedObject(std::shared_ptr<IDirectable> element) {
  EditorState& state = State();
  // Stored before the event is raised, so a handler that reads selectedObject already gets the new
  // element.
  state._selectedObject = std::move(element);
  // A copy: a handler may select again.
  const std::shared_ptr<IDirectable> selected = state._selectedObject;
  state.onSelectionChange.Invoke(selected);
}

engine::Handle<DirectorAsset> DirectorUtility::CurrentDirectorAsset() {
  EditorState& state = State();
  if (!state._currentDirectorAsset) state._currentDirectorAsset = engine::CreateInstance<DirectorAsset>();
  return state._currentDirectorAsset;
}

void DirectorUtility::CopyClip(const std::shared_ptr<ActionClip>& clip) {
  if (clip == nullptr) throw std::invalid_argument("clip must not be null");
  const engine::Box box = engine::Box::From(clip);
  // The serializer's form without the root's class tag, which copyType carries.
  nlohmann::ordered_json json = engine::JsonSerializer::ToJson(box);
  json.erase("$type");
  // The buffer is touched only after the conversion has succeeded, so an exception above leaves
  // the previous copy whole.
  EditorState& state = State();
  state.copyJson = json.dump();
  state.copyType = box.Type();
}

std::shared_ptr<ActionClip> DirectorUtility::PasteClip(const std::shared_ptr<Track>&, float) { return nullptr; }

const std::optional<std::string>& DirectorUtility::copyJson() { return State().copyJson; }

const engine::TypeInfo* DirectorUtility::GetCopyType() { return State().copyType; }

void DirectorUtility::FlushCopy() {
  EditorState& state = State();
  state.copyJson.reset();
  state.copyType = nullptr;
}

}  // namespace Ostrel::ActionSequencer
