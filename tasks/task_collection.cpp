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
  FinishList.clear();
  RawList.clear();
  SetStatus(TaskStatus::None);
}

float TaskCollection::Progress() const {
  if (Status() == TaskStatus::None) return 0;
  if (Status() == TaskStatus::Success) return 1;
  const int count = Count();
  if (count <= 0) return 0;
  double done = static_cast<double>(FinishList.size());
  for (const auto& child : CurRunTask)
    if (child) done += Clamp01(child->Progress());
  return Clamp01(static_cast<float>(done / count));
}

void TaskCollection::Stop() {
  FinishList.clear();
  SetStatus(TaskStatus::None);
  const TaskList running = CurRunTask;
  for (const auto& child : running)
    if (child) child->Stop();
}

void TaskCollection::Reset() {
  FinishList.clear();
  CurRunTask.clear();
  SetStatus(TaskStatus::None);
  const TaskList children = RawList;
  for (const auto& child : children)
    if (child) child->Reset();
}

TaskStatus TaskCollection::StepChild(const std::shared_ptr<ITask>& child) {
  return child ? child->Process() : TaskStatus::Fail;
}

std::optional<std::string> TaskCollection::ErrorOf(const std::shared_ptr<ITask>& child) {
  return child ? child->ErrorMsg() : std::optional<std::string>(kNullTaskError);
}

TaskStatus TaskCollection::BreakOnFailure(const std::shared_ptr<ITask>& child) {
  _errorMsg = ErrorOf(child);
  return FinishList.size() >= RawList.size() ? TaskStatus::Success : TaskStatus::Fail;
}

bool TaskCollection::RemoveRunning(std::size_t index, const std::shared_ptr<ITask>& child) {
  if (index < CurRunTask.size() && CurRunTask[index] == child) {
    CurRunTask.erase(CurRunTask.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  auto it = std::find(CurRunTask.begin(), CurRunTask.end(), child);
  if (it == CurRunTask.end()) return false;
  CurRunTask.erase(it);
  return true;
}

}  // namespace Ostrel
