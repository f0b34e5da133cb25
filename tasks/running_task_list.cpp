#include "tasks/running_task_list.h"

#include <algorithm>
#include <limits>

#include "tasks/task.h"

namespace Ostrel {
namespace {

constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();

}  // namespace

RunningTaskList::PassScope::~PassScope() {
  if (--_list._depth > 0) return;
  if (_list._firstSlotsBuilt) {
    _list._firstSlots.clear();
    _list._firstSlotsBuilt = false;
  }
  if (_list._gaps > 0) _list.CloseGaps();
  if (_list._released.empty()) return;
  // Destructors of released tasks may use this list again: release from a list of our own,
  // then hand its storage back for the next pass.
  TaskList released;
  released.swap(_list._released);
  released.clear();
  if (_list._released.empty()) _list._released.swap(released);
}

void RunningTaskList::Reserve(std::size_t more) { _slots.reserve(_slots.size() + more); }

void RunningTaskList::Append(std::shared_ptr<ITask> task) {
  ++task->_runningSlots;
  Task* direct = task->_task;
  // The index of this pass learns of a task that is listed more than once from now on.
  if (_firstSlotsBuilt && task->_runningSlots > 1 && !_firstSlots.contains(task.get())) {
    const std::size_t first = NextOccurrence(*task, 0);
    _firstSlots.emplace(task.get(), first == kAbsent ? _slots.size() : first);
  }
  _slots.push_back({std::move(task), direct});
}

std::size_t RunningTaskList::NextOccurrence(const ITask& task, std::size_t from) const {
  for (std::size_t slot = from; slot < _slots.size(); ++slot)
    if (_slots[slot].task.get() == &task) return slot;
  return kAbsent;
}

std::size_t RunningTaskList::FirstOccurrence(const ITask& task, std::size_t hint) {
  if (task._runningSlots == 0) return kAbsent;
  if (task._runningSlots == 1) {
    if (hint < _slots.size() && _slots[hint].task.get() == &task) return hint;
    return NextOccurrence(task, 0);
  }
  // Listed more than once (here or in other lists): the index of this pass knows where its
  // first slot was, and slots do not move until the pass ends.
  if (!_firstSlotsBuilt) {
    _firstSlotsBuilt = true;
    for (std::size_t slot = 0; slot < _slots.size(); ++slot) {
      const ITask* listed = _slots[slot].task.get();
      if (listed && listed->_runningSlots > 1) _firstSlots.try_emplace(listed, slot);
    }
  }
  const auto known = _firstSlots.find(&task);
  if (known == _firstSlots.end()) return kAbsent;
  // Slots emptied since the index was built are passed over, and the index moves on.
  const std::size_t first = NextOccurrence(task, known->second);
  if (first == kAbsent)
    _firstSlots.erase(known);
  else
    known->second = first;
  return first;
}

void RunningTaskList::TakeOut(std::size_t slot) {
  --_slots[slot].task->_runningSlots;
  _released.push_back(std::move(_slots[slot].task));
  ++_gaps;
}

void RunningTaskList::CloseGaps() {
  _slots.erase(std::remove_if(_slots.begin(), _slots.end(), [](const Slot& slot) { return !slot.task; }), _slots.end());
  _gaps = 0;
}

void RunningTaskList::StepAll() {
  PassScope pass(*this);
  // The length is read again at every slot: a nested pass may append.
  for (std::size_t slot = 0; slot < _slots.size(); ++slot) {
    ITask* task = _slots[slot].task.get();
    if (!task) continue;
    // The slot, or the released list once a listener took the task out, holds it.
    Task* direct = _slots[slot].direct;
    if (!IsDoneStatus(direct ? direct->Step() : task->Process())) continue;
    const std::size_t first = FirstOccurrence(*task, slot);
    if (first == kAbsent) continue;
    // A task that finished in the outermost pass is let go at once; inside a nested pass the
    // outer one may still be stepping it.
    if (_depth == 1)
      Release(first);
    else
      TakeOut(first);
  }
}

void RunningTaskList::Release(std::size_t slot) {
  const std::shared_ptr<ITask> task = std::move(_slots[slot].task);
  --task->_runningSlots;
  ++_gaps;
}

void RunningTaskList::StopTask(const ITask& task) {
  PassScope pass(*this);
  std::size_t slot = FirstOccurrence(task, kAbsent);
  if (slot == kAbsent) return;
  ITask& found = *_slots[slot].task;
  found.Stop();
  // Stop() may have changed the list: take out the first occurrence as it stands now.
  slot = FirstOccurrence(found, slot);
  if (slot != kAbsent) TakeOut(slot);
}

void RunningTaskList::StopAll() {
  PassScope pass(*this);
  // Stop() may run code that uses the list; the slots present now are the ones stopped.
  const std::size_t count = _slots.size();
  for (std::size_t slot = 0; slot < count && slot < _slots.size(); ++slot)
    if (_slots[slot].task) _slots[slot].task->Stop();
  for (std::size_t slot = 0; slot < _slots.size(); ++slot)
    if (_slots[slot].task) TakeOut(slot);
}

void RunningTaskList::Clear() {
  for (auto& slot : _slots)
    if (slot.task) --slot.task->_runningSlots;
  _slots.clear();
  _released.clear();
  _firstSlots.clear();
  _firstSlotsBuilt = false;
  _gaps = 0;
}

}  // namespace Ostrel
