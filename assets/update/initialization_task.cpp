/*
 * Assembles the start-up steps as one sequence and presents it as a single task: the start fills
 * the list and hands it to the default runner, and progress and completion are then read back from
 * that list.
 */
#include "assets/update/initialization_task.h"

#include "assets/catalog/addressable.h"
#include "assets/task_runner.h"
#include "assets/update/unpack_tasks.h"

namespace Ostrel::Asset::detail {

SequencedInitializationTask::SequencedInitializationTask(bool editor, bool download)
    : _taskList(std::make_shared<SequenceTaskCollection>()), _editor(editor), _download(download) {}

float SequencedInitializationTask::Progress() const { return _taskList->Progress(); }

void SequencedInitializationTask::OnStart() {
  if (!_editor) {
    _taskList->AddTask(std::make_shared<CheckCoverInstallTask>());
    _taskList->AddTask(std::make_shared<UnpackVersionTask>(_download));
    _taskList->AddTask(std::make_shared<CheckUnpackPackageTask>(_download));
  }
  // Added last so that the index is built from the catalogue files the steps before it put into
  // the cache.
  _taskList->AddTask(std::make_shared<RunFunctionTask>([] { Addressable::Load(); }));
  _taskList->Run(TaskRunner::Def);
}

TaskStatus SequencedInitializationTask::OnProcess() {
  if (!_taskList->IsDone()) return TaskStatus::Running;
  // The sequence does not break on a failed step, so it ends in Success.
  return _editor ? TaskStatus::Success : _taskList->Status();
}

}  // namespace Ostrel::Asset::detail
