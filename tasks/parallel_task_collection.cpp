/*
 * Keeps a cursor into RawList beside the base class's lists and sets it back to zero after the
 * base stops, resets or clears.
 */
#include "tasks/parallel_task_collection.h"

namespace Ostrel {

void ParallelTaskCollection::Stop() {
  TaskCollection::Stop();
  _currentIndex = 0;
}

void ParallelTaskCollection::Reset() {
  TaskCollection::Reset();
  _currentIndex = 0;
}

void ParallelTaskCollection::Clear() {
  TaskCollection::Clear();
  _currentIndex = 0;
}

TaskStatus ParallelTaskCollection::RunTasksAndCheckIfDone() {
  // Signed, so a ParallelNum lowered to 2 while 3 children run gives -1 and the loop starts
  // nothing.
  const long freeSlots = static_cast<long>(ParallelNum) - static_cast<long>(CurRunTask.size());
  for (long k = 0; k < freeSlots && _currentIndex >= 0 && static_cast<std::size_t>(_currentIndex) < RawList.size();
       ++k, ++_currentIndex)
    CurRunTask.push_back(RawList[static_cast<std::size_t>(_currentIndex)]);

  std::size_t index = 0;
  while (index < CurRunTask.size()) {
    ITask* child = CurRunTask[index].get();
    const TaskStatus status = StepChild(child);
    if (status == TaskStatus::Fail && FailBreak()) return BreakOnFailure(child);
    if (IsDoneStatus(status)) {
      // The index stays: the next round reads whichever child holds this slot after FinishRunning.
      FinishRunning(index, child);
    } else {
      ++index;
    }
  }
  return FinishList.size() < RawList.size() ? TaskStatus::Running : TaskStatus::Success;
}

}  // namespace Ostrel
