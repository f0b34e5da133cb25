#pragma once
// A task made of child tasks, which it steps from its own step.

#include <memory>

#include "tasks/i_task.h"

namespace Ostrel {

class ITaskCollection : public virtual ITask {
 public:
  // The children being stepped now (the live list).
  virtual const TaskList& CurrentTask() const = 0;
  // Appends a child, at any time; no check for duplicates. Returns the collection.
  virtual ITaskCollection& AddTask(std::shared_ptr<ITask> task) = 0;
  // Forgets every child not running now.
  virtual void Clear() = 0;
};

}  // namespace Ostrel
