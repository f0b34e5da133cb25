#pragma once
// The task contract shared by every step-driven piece of work. A task is stepped by whoever
// drives it (a runner, a collection or its owner) and can be waited for by a routine through
// its enumerator face: MoveNext answers "not done yet" and never steps the task.
// Tasks are shared through std::shared_ptr; listeners receive the task as ITask&.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/delegate.h"
#include "engine/enumerator.h"
#include "tasks/i_process.h"

namespace Ostrel {

class ITask;
class IRunner;
class Task;

// The lists in which runners and collections hold their tasks.
using TaskList = std::vector<std::shared_ptr<ITask>>;

// A start, update or complete listener. Delegates have identity, so a listener can be
// removed again (see engine/delegate.h).
using TaskCallback = engine::Delegate<void(ITask&)>;

class ITask : public IProcess, public engine::IEnumerator {
 public:
  virtual TaskStatus Status() const = 0;
  // Description of the task or of its current work; nullopt when none was set.
  virtual std::optional<std::string> Info() const = 0;
  // Why the task failed; nullopt until a failure (or a subclass) set it.
  virtual std::optional<std::string> ErrorMsg() const = 0;
  virtual float Progress() const = 0;
  virtual bool IsRunning() const = 0;
  virtual bool IsDone() const = 0;
  virtual void Stop() = 0;
  // With cover true the list becomes exactly `callback` (an empty callback empties it);
  // otherwise `callback` is appended (an empty one adds nothing). Returns the task.
  virtual ITask& OnStarted(TaskCallback callback, bool cover = false) = 0;
  virtual ITask& OnUpdated(TaskCallback callback, bool cover = false) = 0;
  virtual ITask& OnCompleted(TaskCallback callback, bool cover = false) = 0;
  // Resets the task and queues it on `runner` (nullptr: only resets). No step is taken.
  virtual void Run(IRunner* runner) = 0;
  void Run(IRunner& runner) { Run(&runner); }
  // Argument slots. Reading a name never written gives an empty std::any.
  virtual std::any GetArg(const std::string& argsName) const = 0;
  // Stores `value` under the name, replacing an earlier one. A C string is stored as
  // std::string; nullptr (or a null C string) empties the slot.
  virtual void SetArg(const std::string& argsName, std::any value) = 0;

 private:
  friend class RunningTaskList;
  friend class Task;
  friend class TaskCollection;
  // How many slots of all runners' running lists hold this task, so that a runner finds the
  // first occurrence of a task listed once without a search. Main thread only.
  std::uint32_t _runningSlots = 0;
  // This object as a Task when it is one: the framework's runners and collections, which
  // hold the tasks they step, call its step directly (see Task::Step).
  Task* _task = nullptr;
};

// Declares only Run; nothing in the framework implements it.
class ITaskRun {
 public:
  virtual ~ITaskRun() = default;
  virtual void Run(IRunner* runner) = 0;
};

}  // namespace Ostrel
