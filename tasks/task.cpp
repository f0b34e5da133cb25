/*
 * Holds the start and end of a task's run, its listener registration and its named arguments. Run
 * leaves the status None, which makes the next step call Start before OnProcess; a step that ends
 * done goes through EndStep. Finish and Fail only write fields, and the step then overwrites the
 * status with what OnProcess returns, so a hook calling them must return the matching status.
 */
#include "tasks/task.h"

#include <cstddef>
#include <stdexcept>
#include <typeinfo>

namespace Ostrel {

const char* TaskStatusName(TaskStatus status) {
  switch (status) {
    case TaskStatus::None: return "None";
    case TaskStatus::Running: return "Running";
    case TaskStatus::Success: return "Success";
    case TaskStatus::Fail: return "Fail";
  }
  return "Unknown";
}

std::shared_ptr<ITask> Task::SharedTask() {
  auto self = weak_from_this().lock();
  if (!self) throw std::logic_error("Task is not owned by a std::shared_ptr; create tasks with std::make_shared");
  return self;
}

void Task::Run(IRunner* runner) {
  // Reset comes before the ownership check in SharedTask, so a Run that throws has already reset
  // the task. With a null runner no shared owner is needed.
  Reset();
  if (runner) runner->Run(SharedTask());
}

void Task::Register(engine::MulticastEvent<ITask&>& list, TaskCallback callback, bool cover) {
  if (cover) list.Clear();
  list.Add(std::move(callback));
}

ITask& Task::OnStarted(TaskCallback callback, bool cover) {
  Register(OnStartListener, std::move(callback), cover);
  return *this;
}

ITask& Task::OnUpdated(TaskCallback callback, bool cover) {
  Register(OnUpdateListener, std::move(callback), cover);
  return *this;
}

ITask& Task::OnCompleted(TaskCallback callback, bool cover) {
  Register(OnCompleteListener, std::move(callback), cover);
  return *this;
}

std::any Task::GetArg(const std::string& argsName) const {
  auto it = _argsDic.find(argsName);
  return it == _argsDic.end() ? std::any() : it->second;
}

void Task::SetArg(const std::string& argsName, std::any value) {
  // A C string literal would otherwise be kept as a pointer, which no reader expects; a
  // null written into a slot reads as never written.
  if (value.type() == typeid(std::nullptr_t)) {
    value.reset();
  } else if (value.type() == typeid(const char*)) {
    const char* text = std::any_cast<const char*>(value);
    // Copying into a std::string frees the argument from the lifetime of the caller's buffer.
    value = text ? std::any(std::string(text)) : std::any();
  } else if (value.type() == typeid(char*)) {
    const char* text = std::any_cast<char*>(value);
    value = text ? std::any(std::string(text)) : std::any();
  }
  _argsDic[argsName] = std::move(value);
}

void Task::Start() {
  Reset();
  _progress = 0;
  // Must follow Reset, which puts the status back to None. If OnStart calls Finish and OnProcess
  // is the base one, the step returns Success and completes at once.
  _status = TaskStatus::Running;
  OnStart();
  CallStartListener();
}

TaskStatus Task::Process() {
  // Unlike SharedTask this does not throw: a task without a shared owner gets a null hold and is
  // stepped all the same.
  const auto keepAlive = weak_from_this().lock();
  return Step();
}

void Task::EndStep() {
  _progress = 1;
  CallCompleteListener(_status);
}

void Task::Finish() {
  _progress = 1;
  _status = TaskStatus::Success;
}

void Task::Fail(std::string message) {
  _progress = 1;
  _status = TaskStatus::Fail;
  _errorMsg = std::move(message);
}

void Task::CallStartListener() {
  if (!OnStartListener.Empty()) OnStartListener.Invoke(*this);
}

void Task::CallUpdateListener() {
  if (!OnUpdateListener.Empty()) OnUpdateListener.Invoke(*this);
}

void Task::CallCompleteListener(TaskStatus /*taskStatus*/) {
  if (!OnCompleteListener.Empty()) OnCompleteListener.Invoke(*this);
}

}  // namespace Ostrel
