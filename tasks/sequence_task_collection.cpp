/*
 * Runs the children of RawList one at a time, with _currentIndex as the cursor. A child that
 * finishes moves from CurRunTask to FinishList and its successor is queued within the same loop.
 * Past the last child nothing is queued, which ends the loop.
 */
#include "tasks/sequence_task_collection.h"

namespace Ostrel {

std::optional<std::string> SequenceTaskCollection::Info() const {
  if (!CurRunTask.empty() && CurRunTask.front()) return CurRunTask.front()->Info();
  return TaskInfo;
}

void SequenceTaskCollection::Stop() {
  TaskCollection::Stop();
  _currentIndex = 0;
}

void SequenceTaskCollection::Reset() {
  TaskCollection::Reset();
  _currentIndex = 0;
}

void SequenceTaskCollection::Clear() {
  TaskCollection::Clear();
  _currentIndex = 0;
}

void SequenceTaskCollection::EnqueueCurrent() {
  if (_currentIndex >= 0 && static_cast<std::size_t>(_currentIndex) < RawList.size())
    CurRunTask.push_back(RawList[static_cast<std::size_t>(_currentIndex)]);
}

TaskStatus SequenceTaskCollection::RunTasksAndCheckIfDone() {
  if (RawList.empty()) return TaskStatus::Success;
  if (CurRunTask.empty()) EnqueueCurrent();
  while (!CurRunTask.empty()) {
    ITask* child = CurRunTask.front().get();
    const TaskStatus status = StepChild(child);
    if (!IsDoneStatus(status)) break;
    // Tested before FinishRunning, so the failed child stays in CurRunTask and the cursor does not
    // advance.
    if (status == TaskStatus::Fail && FailBreak()) return BreakOnFailure(child);
    FinishRunning(0, child);
    ++_currentIndex;
    EnqueueCurrent();
  }
  // Two of three children finished gives 2 >= 3, so Running.
  return FinishList.size() >= RawList.size() ? TaskStatus::Success : TaskStatus::Running;
}

}  // namespace Ostrel
