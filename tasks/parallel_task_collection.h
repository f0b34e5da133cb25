#pragma once
// Steps up to ParallelNum children at once. At the start of each collection step the free
// slots are filled from RawList in order, and the children that start are stepped in that
// same step; a slot freed by a finishing child is filled at the next step. With FailBreak a
// failing child fails the collection at once: the children behind it are not stepped in
// that step and none is stopped. A null child counts as a child that failed with the
// error text "null task".

#include "tasks/task_collection.h"

namespace Ostrel {

class ParallelTaskCollection : public TaskCollection {
 public:
  ParallelTaskCollection() : TaskCollection(std::string()) {}

  void Stop() override;
  void Reset() override;
  void Clear() override;

  // The most children running at once.
  int ParallelNum = 9;

 protected:
  TaskStatus RunTasksAndCheckIfDone() override;

 private:
  // Index in RawList of the next child to start.
  int _currentIndex = 0;
};

}  // namespace Ostrel
