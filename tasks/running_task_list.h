#pragma once
// The running list of a runner (and of any RunnerProcess built over it): tasks in the order
// in which they entered. Stepped once per pass on the main thread.
//
// A task that leaves during a pass (its step reported it done, or a listener stopped it)
// leaves an empty slot behind, and the pass closes every gap in one sweep when it ends, so
// a pass costs the same whether one task finishes or thousands do. Until then a task taken
// out is kept alive, so that a listener dropping the last reference of the task being
// stepped never frees it under its own step. Outside a pass the list holds no gaps. A task
// listed many times (a provider requested again while queued) is found by an index of
// first slots built once per pass, not by a search per occurrence.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tasks/i_task.h"

namespace Ostrel {

class RunningTaskList {
 public:
  RunningTaskList() = default;
  RunningTaskList(const RunningTaskList&) = delete;
  RunningTaskList& operator=(const RunningTaskList&) = delete;

  // Tasks in the list, gaps not counted.
  std::size_t Size() const { return _slots.size() - _gaps; }
  bool Empty() const { return Size() == 0; }

  void Reserve(std::size_t more);
  void Append(std::shared_ptr<ITask> task);

  // Steps every task once, front first, and takes out (the first occurrence of) each task
  // whose step reports it done. The walk reaches the tasks listed when it gets to them:
  // one taken out ahead of it is not stepped. An exception from a step leaves the walk;
  // the task that threw stays.
  void StepAll();

  // Calls Stop() on the first occurrence of `task` and takes it out; nothing when absent.
  void StopTask(const ITask& task);
  // Calls Stop() on every task in list order, then empties the list.
  void StopAll();
  // Empties the list without stopping anything. Not for use inside a pass.
  void Clear();

 private:
  // Marks the time during which slots may be emptied but not closed up; the outermost one
  // closes the gaps and releases what was taken out.
  class PassScope {
   public:
    explicit PassScope(RunningTaskList& list) : _list(list) { ++_list._depth; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
    ~PassScope();

   private:
    RunningTaskList& _list;
  };

  // The slot of the first occurrence of `task`; `hint` is a slot known to hold it.
  std::size_t FirstOccurrence(const ITask& task, std::size_t hint);
  // The first slot at or after `from` that holds `task`, or kAbsent.
  std::size_t NextOccurrence(const ITask& task, std::size_t from) const;
  // Empties the slot; the task is kept alive until the pass ends.
  void TakeOut(std::size_t slot);
  // Empties the slot and lets the task go now.
  void Release(std::size_t slot);
  void CloseGaps();

  struct Slot {
    std::shared_ptr<ITask> task;
    // The task as a Task, when it is one, to step it without reaching through its interface.
    Task* direct = nullptr;
  };

  std::vector<Slot> _slots;
  std::size_t _gaps = 0;
  int _depth = 0;
  // Tasks taken out during the current pass.
  TaskList _released;
  // During a pass (slots do not move until it ends): for each task listed more than once, a
  // slot at or before its first occurrence; built at the first search of such a task.
  std::unordered_map<const ITask*, std::size_t> _firstSlots;
  bool _firstSlotsBuilt = false;
};

}  // namespace Ostrel
