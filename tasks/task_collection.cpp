/*
 * Keeps the bookkeeping that scheduling steps share. RawList holds the children for the whole life
 * of the collection, CurRunTask those under way, FinishList those done. A subclass steps a child
 * with StepChild, then passes it to FinishRunning or BreakOnFailure. Listeners may change the
 * lists meanwhile, so children dropped during a step wait in _released.
 */
#include "tasks/task_collection.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {
namespace {

float Clamp01(float value) {
  if (!(value > 0)) return 0;  // also NaN
  return value < 1 ? value : 1;
}

}  // namespace

TaskCollection::TaskCollection(std::optional<std::string> taskInfo) { TaskInfo = std::move(taskInfo); }

ITaskCollection& TaskCollection::AddTask(std::shared_ptr<ITask> task) {
  RawList.push_back(std::move(task));
  return *this;
}

void TaskCollection::Clear() {
  Drop(FinishList);
  Drop(RawList);
  SetStatus(TaskStatus::None);
}

float TaskCollection::Progress() const {
  if (Status() == TaskStatus::None) return 0;
  if (Status() == TaskStatus::Success) return 1;
  const int count = Count();
  if (count <= 0) return 0;
  // Four children with two finished and one running at 0.5 give 2.5 / 4 = 0.625.
  double done = static_cast<double>(FinishList.size());
  for (const auto& child : CurRunTask)
    if (child) done += Clamp01(child->Progress());
  return Clamp01(static_cast<float>(done / count));
}

void TaskCollection::Stop() {
  Drop(FinishList);
  SetStatus(TaskStatus::None);
  // Walks a copy, because a child's Stop may run code that changes CurRunTask; the copy also keeps
  // each child alive through its call.
  const TaskList running = CurRunTask;
  for (const auto& child : running)
    if (child) child->Stop();
}

void TaskCollection::Reset() {
  Drop(FinishList);
  Drop(CurRunTask);
  SetStatus(TaskStatus::None);
  const TaskList children = RawList;
  for (const auto& child : children)
    if (child) child->Reset();
}

TaskStatus TaskCollection::OnProcess() {
  ++_stepping;
  struct Leave {
    TaskCollection& self;
    // Being a destructor, this also runs when a child's step throws, so the depth count stays
    // balanced.
    ~Leave() {
      if (--self._stepping > 0 || self._released.empty()) return;
      // Releasing may run destructors that use this collection again.
      TaskList released;
      released.swap(self._released);
    }
  } leave{*this};
  return RunTasksAndCheckIfDone();
}

void TaskCollection::Drop(TaskList& list) {
  if (_stepping > 0)
    for (auto& child : list)
      if (child) _released.push_back(std::move(child));
  list.clear();
}

TaskStatus TaskCollection::StepChild(ITask* child) {
  return child ? Task::StepHeld(*child) : TaskStatus::Fail;
}

std::optional<std::string> TaskCollection::ErrorOf(const ITask* child) {
  return child ? child->ErrorMsg() : std::optional<std::string>(kNullTaskError);
}

TaskStatus TaskCollection::BreakOnFailure(const ITask* child) {
  _errorMsg = ErrorOf(child);
  return FinishList.size() >= RawList.size() ? TaskStatus::Success : TaskStatus::Fail;
}

void TaskCollection::FinishRunning(std::size_t index, const ITask* child) {
  auto at = CurRunTask.end();
  // The index may be out of range or name another child by now, hence both tests before the search
  // by pointer.
  if (index < CurRunTask.size() && CurRunTask[index].get() == child)
    at = CurRunTask.begin() + static_cast<std::ptrdiff_t>(index);
  else
    at = std::find_if(CurRunTask.begin(), CurRunTask.end(), [&](const auto& c) { return c.get() == child; });
  if (at == CurRunTask.end()) {
    // Appended even when Reclaim finds nothing and returns null, since completion is judged by the
    // size of FinishList.
    FinishList.push_back(Reclaim(child));
    return;
  }
  FinishList.push_back(std::move(*at));
  CurRunTask.erase(at);
}

std::shared_ptr<ITask> TaskCollection::Reclaim(const ITask* child) const {
  if (!child) return nullptr;
  // If a listener reset the collection during the step, CurRunTask is empty but _released still
  // owns the child.
  for (const TaskList* list : {&CurRunTask, &_released, &RawList, &FinishList})
    for (const auto& held : *list)
      if (held.get() == child) return held;
  return nullptr;
}

}  // namespace Ostrel
