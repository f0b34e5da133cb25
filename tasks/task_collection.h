#pragma once
// The base of the sequence, parallel and timeline collections. A collection is a task; its
// step (OnProcess) is its scheduling step RunTasksAndCheckIfDone, which steps children, and
// its own listeners fire around it as for any task. Every run starts with Reset: empty
// running and finished lists, every child reset, cursor 0. Children are held by
// std::shared_ptr; a null child is skipped by Reset, Stop and Progress. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "tasks/i_task_collection.h"
#include "tasks/task.h"

namespace Ostrel {

// The error text of a null child that a sequence or parallel collection reached.
inline constexpr const char* kNullTaskError = "null task";

class TaskCollection : public Task, public ITaskCollection {
 public:
  const TaskList& CurrentTask() const final { return CurRunTask; }
  ITaskCollection& AddTask(std::shared_ptr<ITask> task) final;

  // How many children the collection holds, wherever they stand.
  virtual int Count() const { return static_cast<int>(RawList.size()); }
  // When true a failing child fails a sequence or parallel collection at once.
  virtual bool FailBreak() const { return _failBreak; }
  virtual void SetFailBreak(bool failBreak) { _failBreak = failBreak; }
  // Forgets every child of RawList and FinishList; status None. Running children stay in
  // CurRunTask until the next start.
  virtual void Clear();

  // 0 before the start, 1 once successful; otherwise the finished children plus the
  // progress of the running ones, over Count(). Always within [0, 1]: a collection without
  // children reports 0 until it is done.
  float Progress() const override;
  // Status None, FinishList emptied, every running child stopped (CurRunTask is kept until
  // the next start).
  void Stop() override;
  void Reset() override;

 protected:
  explicit TaskCollection(std::optional<std::string> taskInfo = std::string());

  // Runs the scheduling step. Children that a listener drops from the lists during it stay
  // alive until it ends, so a child is never freed under its own step.
  TaskStatus OnProcess() override;
  virtual TaskStatus RunTasksAndCheckIfDone() = 0;

  // One step of `child`, which the lists hold through the step; a null child reports Fail.
  static TaskStatus StepChild(ITask* child);
  // The error text of a child that failed; "null task" for a null child.
  static std::optional<std::string> ErrorOf(const ITask* child);
  // The end of a step broken off by the failed `child` under FailBreak: its error text
  // becomes the collection's, and the step reports Fail unless FinishList already holds
  // as many children as RawList.
  TaskStatus BreakOnFailure(const ITask* child);
  // Moves the finished `child` from CurRunTask to the back of FinishList, looking at `index`
  // first (a listener of the child may have changed the list during its step). A child no
  // longer running is still appended to FinishList.
  void FinishRunning(std::size_t index, const ITask* child);
  // Empties `list`; during a scheduling step its children are kept alive until it ends.
  void Drop(TaskList& list);

  // Children in the order of AddTask.
  TaskList RawList;
  // Children that finished, in the order in which they finished.
  TaskList FinishList;
  // Children being stepped now.
  TaskList CurRunTask;

 private:
  // The owning pointer of `child` wherever the collection still holds it.
  std::shared_ptr<ITask> Reclaim(const ITask* child) const;

  bool _failBreak = false;
  // Depth of scheduling steps in progress, and the children dropped during them.
  int _stepping = 0;
  TaskList _released;
};

}  // namespace Ostrel
