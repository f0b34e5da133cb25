#include "tasks/runner.h"

#include <stdexcept>

#include "tasks/runner_process.h"

namespace Ostrel {

namespace {

// Moves every queued task, in queue order, to the back of `running`.
void TakeReady(TaskQueue& ready, RunningTaskList& running) {
  if (ready.empty()) return;
  running.Reserve(ready.size());
  for (auto& task : ready) running.Append(std::move(task));
  ready.clear();
}

}  // namespace

Runner::Runner()
    : RunningTasks(std::make_shared<RunningTaskList>()),
      ReadyTask(std::make_shared<TaskQueue>()),
      FlushingOperation(std::make_shared<Ostrel::FlushingOperation>()) {}

void Runner::Run(std::shared_ptr<ITask> task) {
  if (!task) throw std::invalid_argument("Runner::Run: task is null");
  ReadyTask->push_back(std::move(task));
}

void Runner::Process() {
  TakeReady(*ReadyTask, *RunningTasks);
  if (RunningTasks->Empty()) return;
  // Held for the pass: a task's listener may destroy the runner.
  const std::shared_ptr<RunningTaskList> running = RunningTasks;
  running->StepAll();
}

void Runner::StopTask(const ITask& task) {
  // Held for the call: the stopped task's release may destroy the runner.
  const std::shared_ptr<RunningTaskList> running = RunningTasks;
  running->StopTask(task);
}

void Runner::StopAllTask() {
  ReadyTask->clear();
  const std::shared_ptr<RunningTaskList> running = RunningTasks;
  running->StopAll();
}

void Runner::ShutDown() {
  FlushingOperation->Paused = false;
  FlushingOperation->Kill = true;
  StopAllTask();
}

void Runner::Clear() {
  ReadyTask->clear();
  RunningTasks->Clear();
  FlushingOperation->Paused = false;
  FlushingOperation->Kill = false;
}

RunnerProcess::RunnerProcess(std::string name, std::shared_ptr<RunningTaskList> runningTasks,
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
  if (RunningTasks->Empty() || FlushingOperation->Paused) return TaskStatus::Running;
  // Held for the step: a task's listener may destroy this object.
  const std::shared_ptr<RunningTaskList> running = RunningTasks;
  running->StepAll();
  return TaskStatus::Running;
}

}  // namespace Ostrel
