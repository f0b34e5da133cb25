#include "tasks/runner.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "tasks/runner_process.h"

namespace Ostrel {

namespace {

// Moves every queued task, in queue order, to the back of `running`.
void TakeReady(TaskQueue& ready, TaskList& running) {
  running.insert(running.end(), std::make_move_iterator(ready.begin()), std::make_move_iterator(ready.end()));
  ready.clear();
}

}  // namespace

namespace detail {
namespace {

// Where `task` stands now, looking first at `index` and then behind it: a listener of the
// step may have removed entries in front of it. -1 when it is gone.
long Locate(const TaskList& running, std::size_t index, const ITask* task) {
  if (index < running.size() && running[index].get() == task) return static_cast<long>(index);
  for (std::size_t i = std::min(index, running.size()); i-- > 0;)
    if (running[i].get() == task) return static_cast<long>(i);
  return -1;
}

}  // namespace

void StepRunningList(TaskList& running) {
  std::size_t index = 0;
  while (index < running.size()) {
    // Held for the step: a listener may stop the task and drop the list's reference.
    const std::shared_ptr<ITask> task = running[index];
    const TaskStatus status = task->Process();
    const long at = Locate(running, index, task.get());
    if (IsDoneStatus(status)) {
      auto first = std::find(running.begin(), running.end(), task);
      if (first != running.end()) running.erase(first);
      // The entry behind the stepped one is now at `at` (or, when it is gone, at `index`).
      index = at >= 0 ? static_cast<std::size_t>(at) : index;
    } else {
      index = at >= 0 ? static_cast<std::size_t>(at) + 1 : index;
    }
  }
}

}  // namespace detail

Runner::Runner()
    : RunningTasks(std::make_shared<TaskList>()),
      ReadyTask(std::make_shared<TaskQueue>()),
      FlushingOperation(std::make_shared<Ostrel::FlushingOperation>()) {}

void Runner::Run(std::shared_ptr<ITask> task) {
  if (!task) throw std::invalid_argument("Runner::Run: task is null");
  ReadyTask->push_back(std::move(task));
}

void Runner::Process() {
  TakeReady(*ReadyTask, *RunningTasks);
  if (RunningTasks->empty()) return;
  // Held for the pass: a task's listener may destroy the runner.
  const std::shared_ptr<TaskList> running = RunningTasks;
  detail::StepRunningList(*running);
}

void Runner::StopTask(const ITask& task) {
  auto& running = *RunningTasks;
  auto it = std::find_if(running.begin(), running.end(), [&](const auto& t) { return t.get() == &task; });
  if (it == running.end()) return;
  const std::shared_ptr<ITask> keep = *it;
  keep->Stop();
  // Stop() may have changed the list: remove the first occurrence as it stands now.
  it = std::find(running.begin(), running.end(), keep);
  if (it != running.end()) running.erase(it);
}

void Runner::StopAllTask() {
  ReadyTask->clear();
  // Stop() may run subclass code that touches this runner: walk a copy.
  const TaskList running = *RunningTasks;
  for (const auto& task : running) task->Stop();
  RunningTasks->clear();
}

void Runner::ShutDown() {
  FlushingOperation->Paused = false;
  FlushingOperation->Kill = true;
  StopAllTask();
}

void Runner::Clear() {
  ReadyTask->clear();
  RunningTasks->clear();
  FlushingOperation->Paused = false;
  FlushingOperation->Kill = false;
}

RunnerProcess::RunnerProcess(std::string name, std::shared_ptr<TaskList> runningTasks,
                             std::shared_ptr<TaskQueue> readyTask,
                             std::shared_ptr<Ostrel::FlushingOperation> flushingOperation)
    : RunningTasks(std::move(runningTasks)),
      ReadyTask(std::move(readyTask)),
      FlushingOperation(std::move(flushingOperation)),
      Name(std::move(name)) {
  if (!RunningTasks || !ReadyTask || !FlushingOperation)
    throw std::invalid_argument("RunnerProcess: running list, ready queue and flags are required");
}

TaskStatus RunnerProcess::Process() {
  if (FlushingOperation->Kill) return TaskStatus::Success;
  TakeReady(*ReadyTask, *RunningTasks);
  if (RunningTasks->empty() || FlushingOperation->Paused) return TaskStatus::Running;
  // Held for the step: a task's listener may destroy this object.
  const std::shared_ptr<TaskList> running = RunningTasks;
  detail::StepRunningList(*running);
  return TaskStatus::Running;
}

}  // namespace Ostrel
