#pragma once
// The abstract base of every step-driven piece of work: collections, providers, downloads,
// the update tasks. One Process() call is one step:
//   if the status is None the task starts: Reset(), progress 0, Running, OnStart(), start
//   listeners; then Status = OnProcess(); update listeners; and when the task is then done,
//   progress 1 and the complete listeners.
// Tasks are shared: create them with std::make_shared (Run hands the task itself to the
// runner through shared_from_this and throws std::logic_error otherwise). Hooks and
// listeners run synchronously inside the step and are not guarded: an exception leaves the
// step at that point. Main thread only.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/delegate.h"
#include "tasks/i_runner.h"
#include "tasks/i_task.h"

namespace Ostrel {

class Task : public virtual ITask, public std::enable_shared_from_this<Task> {
 public:
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() override = default;

  TaskStatus Status() const final { return _status; }

  std::optional<std::string> Info() const override { return TaskInfo; }
  virtual void SetInfo(std::optional<std::string> info) { TaskInfo = std::move(info); }
  std::optional<std::string> ErrorMsg() const override { return _errorMsg; }
  float Progress() const override { return _progress; }
  bool IsRunning() const override { return _status == TaskStatus::Running; }
  bool IsDone() const override { return IsDoneStatus(_status); }
  // Status None; progress, error text, arguments and listeners are kept.
  void Stop() override { _status = TaskStatus::None; }
  // Reset(), then queues the task on `runner` when one is given. Running a task twice
  // queues it twice.
  void Run(IRunner* runner) override;
  void Run(IRunner& runner) { Run(&runner); }

  ITask& OnStarted(TaskCallback callback, bool cover = false) final;
  ITask& OnUpdated(TaskCallback callback, bool cover = false) final;
  ITask& OnCompleted(TaskCallback callback, bool cover = false) final;

  std::any GetArg(const std::string& argsName) const final;
  void SetArg(const std::string& argsName, std::any value) final;

  // Holds the task for the step (a listener may drop the last outside reference), then Step().
  TaskStatus Process() final;

  // Enumerator face for routines: true while the task is not done. Never steps the task.
  bool MoveNext() final { return !IsDone(); }
  const void* Current() const final { return nullptr; }
  // Status None. Also the enumerator's reset; called by Run and at the start of every run,
  // so an override that clears per-run state takes effect before each run.
  void Reset() override { _status = TaskStatus::None; }

  // This task as a shared pointer; throws std::logic_error when it was not created by
  // std::make_shared.
  std::shared_ptr<ITask> SharedTask();

 protected:
  Task() { _task = this; }

  // One step of `task` for a caller that keeps it alive until the step returns (a runner's
  // pass, a collection's step): a Task is stepped without taking a hold of its own.
  static TaskStatus StepHeld(ITask& task) { return task._task ? task._task->Step() : task.Process(); }

  // Called once when the task starts, after Reset and before the start listeners.
  virtual void OnStart() {}
  // One step of the work; its result becomes the status. The base keeps the status.
  virtual TaskStatus OnProcess() { return _status; }

  void SetStatus(TaskStatus status) { _status = status; }
  // Progress 1 and Success.
  void Finish();
  // Progress 1, Fail, and the error text.
  void Fail(std::string message);

  void CallStartListener();
  void CallUpdateListener();
  // The status argument is not used.
  void CallCompleteListener(TaskStatus taskStatus);

  void AddStartListener(TaskCallback callback) { OnStartListener.Add(std::move(callback)); }
  void RemoveStartListener(const TaskCallback& callback) { OnStartListener.Remove(callback); }
  void AddUpdateListener(TaskCallback callback) { OnUpdateListener.Add(std::move(callback)); }
  void RemoveUpdateListener(const TaskCallback& callback) { OnUpdateListener.Remove(callback); }
  void AddCompleteListener(TaskCallback callback) { OnCompleteListener.Add(std::move(callback)); }
  void RemoveCompleteListener(const TaskCallback& callback) { OnCompleteListener.Remove(callback); }

 private:
  // What a step reads comes first, so that stepping an idle task touches one cache line.
  TaskStatus _status = TaskStatus::None;

 protected:
  engine::MulticastEvent<ITask&> OnUpdateListener;
  engine::MulticastEvent<ITask&> OnStartListener;
  engine::MulticastEvent<ITask&> OnCompleteListener;

  // Set to 0 when the task starts and to 1 whenever a step ends with the task done.
  float _progress = 0;
  // Set by Fail; never cleared by the base, so a re-run shows the old text until it fails
  // again or a subclass overwrites it.
  std::optional<std::string> _errorMsg;
  std::optional<std::string> TaskInfo;
  std::unordered_map<std::string, std::any> _argsDic;

 private:
  friend class RunningTaskList;

  // One step, for a caller that keeps the task alive until it returns. Inline: runners and
  // collections call it once per task and frame.
  TaskStatus Step() {
    if (_status == TaskStatus::None) Start();
    _status = OnProcess();
    if (!OnUpdateListener.Empty()) OnUpdateListener.Invoke(*this);
    if (IsDoneStatus(_status)) EndStep();
    return _status;
  }
  // The end of a step that leaves the task done: progress 1, complete listeners.
  void EndStep();
  void Start();
  static void Register(engine::MulticastEvent<ITask&>& list, TaskCallback callback, bool cover);
};

}  // namespace Ostrel
