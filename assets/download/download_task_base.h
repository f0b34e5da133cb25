#pragma once
// The base of every download-type task of the asset system. Its own `Run()` queues the task
// on the download runner; `Run(runner)` still queues it elsewhere. Stepped by the runner (or
// a collection) like any task; main thread only.

#include "tasks/task.h"

namespace Ostrel::Asset {

class DownloadTaskBase : public Task {
 public:
  using Task::Run;
  // Queues the task on TaskRunner::DownloadRunner.
  virtual void Run();

 protected:
  DownloadTaskBase() = default;
};

}  // namespace Ostrel::Asset
