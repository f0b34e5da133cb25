#pragma once
// A second way of stepping a runner's tasks, one that honours the runner's pause and kill
// flags. It is built over a runner's own lists and flag object (which a subclass of Runner
// can reach) and shares them; nothing in the framework builds one.

#include <memory>
#include <string>

#include "tasks/i_process.h"
#include "tasks/runner.h"

namespace Ostrel {

class RunnerProcess : public IProcess {
 public:
  RunnerProcess(std::string name, std::shared_ptr<RunningTaskList> runningTasks, std::shared_ptr<TaskQueue> readyTask,
                std::shared_ptr<Ostrel::FlushingOperation> flushingOperation);

  // Killed: Success at once, nothing moved. Otherwise every queued task moves to the
  // running list; when the list is empty or the runner is paused the step ends there,
  // else every running task is stepped once. Returns Running unless killed.
  // Throws std::invalid_argument from the constructor when a list or the flags are null.
  TaskStatus Process() override;

 protected:
  const std::shared_ptr<RunningTaskList> RunningTasks;
  const std::shared_ptr<TaskQueue> ReadyTask;
  const std::shared_ptr<Ostrel::FlushingOperation> FlushingOperation;
  std::string Name;
};

}  // namespace Ostrel
