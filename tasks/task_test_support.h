#pragma once
// Test helpers: a task whose hooks are scripted by the test, and a journal that records
// what happened in which order. Tests only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tasks/task.h"

namespace Ostrel::testing_tasks {

using Journal = std::vector<std::string>;

class ScriptedTask : public Task {
 public:
  explicit ScriptedTask(std::string name = "t", Journal* journal = nullptr)
      : name(std::move(name)), journal(journal) {}

  // Makes a task that succeeds after `steps` steps (1: in its first step); 0 runs forever.
  static std::shared_ptr<ScriptedTask> Steps(std::string name, int steps, Journal* journal = nullptr) {
    auto t = std::make_shared<ScriptedTask>(std::move(name), journal);
    t->succeedAfter = steps;
    return t;
  }
  static std::shared_ptr<ScriptedTask> Failing(std::string name, std::string error, int steps = 1,
                                               Journal* journal = nullptr) {
    auto t = Steps(std::move(name), steps, journal);
    t->failWith = std::move(error);
    return t;
  }

  std::string name;
  Journal* journal;
  // Ends the task in this many steps of the current run (0: never).
  int succeedAfter = 0;
  // When set, the task ends in Fail with this text instead of Success.
  std::optional<std::string> failWith;
  // Reported by Progress() while running; nullopt keeps the base value.
  std::optional<float> reportedProgress;
  std::function<void(ScriptedTask&)> onStart;
  // Replaces the scripted step when set.
  std::function<TaskStatus(ScriptedTask&)> onProcess;

  int starts = 0;
  int steps = 0;
  int stepsThisRun = 0;
  int resets = 0;
  int stops = 0;

  float Progress() const override {
    if (reportedProgress && Status() == TaskStatus::Running) return *reportedProgress;
    return Task::Progress();
  }
  void Stop() override {
    ++stops;
    Note("stop");
    Task::Stop();
  }
  void Reset() override {
    ++resets;
    stepsThisRun = 0;
    Task::Reset();
  }

  // Public doors to the protected members, for tests.
  using Task::CallCompleteListener;
  using Task::Fail;
  using Task::Finish;
  using Task::RemoveCompleteListener;
  using Task::SetStatus;
  void SetProgressField(float p) { _progress = p; }

 protected:
  void OnStart() override {
    ++starts;
    Note("start");
    if (onStart) onStart(*this);
  }
  TaskStatus OnProcess() override {
    ++steps;
    ++stepsThisRun;
    Note("step");
    if (onProcess) return onProcess(*this);
    if (succeedAfter > 0 && stepsThisRun >= succeedAfter) {
      if (failWith) Fail(*failWith);
      else Finish();
    }
    return Status();
  }

 private:
  void Note(const char* what) {
    if (journal) journal->push_back(name + ":" + what);
  }
};

// Appends "<name>:<what>" to the journal when the listener fires.
inline TaskCallback Record(Journal& journal, std::string entry) {
  return TaskCallback([&journal, entry](ITask&) { journal.push_back(entry); });
}

}  // namespace Ostrel::testing_tasks
