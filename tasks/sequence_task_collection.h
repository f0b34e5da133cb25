#pragma once
// Steps its children one after another in the order of AddTask. When a child finishes, the
// next one is stepped in the same collection step, so children that each finish in their
// first step all finish in one step. A child that fails fails the sequence only with
// FailBreak; without it the failure is absorbed and the sequence goes on. A null child
// counts as a child that failed with the error text "null task".

#include "tasks/task_collection.h"

namespace Ostrel {

class SequenceTaskCollection : public TaskCollection {
 public:
  SequenceTaskCollection() : TaskCollection(std::string()) {}

  // The Info of the running child when there is one, otherwise the collection's own.
  std::optional<std::string> Info() const override;
  void Stop() override;
  void Reset() override;
  void Clear() override;

 protected:
  TaskStatus RunTasksAndCheckIfDone() override;

 private:
  void EnqueueCurrent();

  // Index in RawList of the child that runs or runs next.
  int _currentIndex = 0;
};

}  // namespace Ostrel
