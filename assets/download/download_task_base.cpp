/*
 * Forwards the argument-less run to the base overload, naming the runner.
 */
#include "assets/download/download_task_base.h"

#include "assets/task_runner.h"

namespace Ostrel::Asset {

void DownloadTaskBase::Run() { Task::Run(&TaskRunner::DownloadRunner); }

}  // namespace Ostrel::Asset
