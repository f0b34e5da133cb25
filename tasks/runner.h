#pragma once
// A runner advances its tasks one step per pass. Its owner calls Process() once per frame
// on the main thread. Run queues a task; at the start of a pass exactly the tasks queued at
// that moment move, in queue order, to the back of the running list and are stepped in
// that same pass; a task queued during a pass waits for the next one. Each running task is
// stepped once per pass in list order and leaves the list in the pass whose step reports it
// done. Listeners running inside a pass may call Run, StopTask or StopAllTask on the same
// runner, or destroy it (the pass then finishes over the tasks it had). An exception from a
// task's step leaves the pass; the task stays in the running list and is stepped again next
// pass. A pass costs one virtual step per task and no reference-count change; the tasks that
// leave are closed up in one sweep at its end (see running_task_list.h).

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tasks/i_process.h"
#include "tasks/i_runner.h"
#include "tasks/i_task.h"
#include "tasks/running_task_list.h"

namespace Ostrel {

using TaskQueue = std::deque<std::shared_ptr<ITask>>;

// The pause and kill flags, shared by a runner and any RunnerProcess built over it.
class FlushingOperation {
 public:
  bool Paused = false;
  bool Kill = false;
};

class Runner : public IRunner {
 public:
  Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner() override = default;

  // The flags do not change what Process() does; they govern a RunnerProcess over the
  // same flag object.
  bool IsPaused() const final { return FlushingOperation->Paused; }
  void SetIsPaused(bool paused) final { FlushingOperation->Paused = paused; }
  bool IsKilled() const final { return FlushingOperation->Kill; }
  int RunningTaskNum() const final { return static_cast<int>(RunningTasks->Size()); }
  int NeedRunTaskNum() const final { return static_cast<int>(ReadyTask->size()); }

  // Appends the task to the ready queue: no step, no duplicate check, flags ignored.
  // Throws std::invalid_argument for a null task.
  void Run(std::shared_ptr<ITask> task) override;
  void Process() override;
  using IRunner::StopTask;
  void StopTask(const ITask& task) override;
  // Drops the queue without stopping those tasks, stops every running task in list
  // order, then empties the running list.
  void StopAllTask() override;
  // Paused false, Kill true, then StopAllTask(). The runner stays usable.
  void ShutDown() override;

  // Drops every queued and running task without stopping it and clears both flags, for
  // an owner that discards the runner's work wholesale (a process-wide runner between
  // tests). Not for use inside a pass.
  void Clear();

 protected:
  const std::shared_ptr<RunningTaskList> RunningTasks;
  const std::shared_ptr<TaskQueue> ReadyTask;
  const std::shared_ptr<Ostrel::FlushingOperation> FlushingOperation;
};

}  // namespace Ostrel
