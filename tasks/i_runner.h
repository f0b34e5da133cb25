#pragma once
// The runner contract: tasks handed in with Run wait in a queue and are stepped once per
// pass (Process) by the runner's owner, once per frame on the main thread.

#include <memory>

namespace Ostrel {

class ITask;

class IRunner {
 public:
  virtual ~IRunner() = default;
  virtual bool IsPaused() const = 0;
  virtual void SetIsPaused(bool paused) = 0;
  virtual bool IsKilled() const = 0;
  // Length of the running list.
  virtual int RunningTaskNum() const = 0;
  // Length of the ready queue.
  virtual int NeedRunTaskNum() const = 0;
  // Queues the task for the next pass. Throws std::invalid_argument for a null task.
  virtual void Run(std::shared_ptr<ITask> task) = 0;
  virtual void Process() = 0;
  // Stops and removes the first occurrence of the task in the running list; a task that
  // is only queued is not touched.
  virtual void StopTask(const ITask& task) = 0;
  void StopTask(const std::shared_ptr<ITask>& task) {
    if (task) StopTask(*task);
  }
  virtual void StopAllTask() = 0;
  virtual void ShutDown() = 0;
};

}  // namespace Ostrel
