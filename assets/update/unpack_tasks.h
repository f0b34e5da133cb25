#pragma once
// The small tasks the asset system's initialisation is made of, and the copy of files
// from the shipped content into the cache folder (with a fallback download from the
// content server). All are stepped on the asset system's runners, once per frame, and
// never block: copies and downloads are web requests polled from the steps. Each task is
// created by its owner, run once and left when done. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "tasks/parallel_task_collection.h"
#include "tasks/task.h"

namespace engine {
class WebRequest;
}

namespace Ostrel::Asset {

class DownloadFileTask;
class InstallBatch;

// Runs one action when it starts and ends in Success in its first step; an action that
// throws ends it in Fail with the exception's message. An empty action does nothing.
class RunFunctionTask : public Task {
 public:
  explicit RunFunctionTask(std::function<void()> action = {});

 protected:
  void OnStart() override;

 private:
  const std::function<void()> _action;
};

// A step of the initialisation kept for its place in the sequence: Success in its first
// step, nothing else.
class CheckCoverInstallTask : public Task {
 public:
  CheckCoverInstallTask() = default;

 protected:
  TaskStatus OnProcess() override { return TaskStatus::Success; }
};

// Copies one file of the shipped content (`fileName` relative to the shipped content
// folder) into the cache folder under the same name. With `download` true, a copy that
// fails is replaced by a download from the content server. The new file appears at its
// cache path only once it is complete and flushed (written beside it, then renamed), so a
// copy or a download that fails or is cut off leaves no partial file there, and a
// download never resumes a partial copy. Progress: 0 to 0.5 during the copy, 0.5 to 1
// during the download. Fails without an error text or a log line, as its callers expect.
class UnpackFileTask : public Task {
 public:
  UnpackFileTask(std::string fileName, bool download);
  ~UnpackFileTask() override;

  // Before the run: the finished file is handed to `installs`, which flushes it and moves
  // it onto the cache path later, together with others (see install_file.h); the task then
  // ends in Success once the file is handed over. Without it, the task installs the file
  // itself before it ends.
  void InstallWith(std::shared_ptr<InstallBatch> installs) { _installs = std::move(installs); }

  const std::string& FileName() const { return _fileName; }
  const std::string& SavePath() const { return _savePath; }

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  enum class Steps { LoadStreaming = 0, Download = 1, Done = 2 };

  TaskStatus StepLoadStreaming();
  TaskStatus StepDownload();
  // Moves the finished sibling over the cache path; false (sibling removed) when it fails.
  bool Install();
  void RemoveSibling() const;

  const std::string _fileName;
  const std::string _savePath;
  // Where the copy or the download is written before it replaces `_savePath`.
  const std::string _writePath;
  Steps _steps = Steps::LoadStreaming;
  TaskStatus _taskStatus = TaskStatus::Success;
  std::shared_ptr<engine::WebRequest> _request;
  std::shared_ptr<DownloadFileTask> _downloadFileTask;
  const bool _download;
  std::shared_ptr<InstallBatch> _installs;
};

// Brings "version.json" into the cache when the cache lacks it: copies it from the
// shipped content (with the fallback download when `download` is true) and reports the
// copy's result. A cached version file is never replaced, even by a newer shipped one.
class UnpackVersionTask : public Task {
 public:
  explicit UnpackVersionTask(bool download);

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  const bool _download;
  const std::string _savePath;
  std::shared_ptr<UnpackFileTask> _unpackFileTask;
};

// Copies the packages file that the cached version file names when the cache lacks it.
// Ends in Success once the copy is over, whatever its result. An unreadable version file,
// or one whose hash could not safely name a file, ends it in Fail with the reason.
class CheckUnpackPackageTask : public Task {
 public:
  explicit CheckUnpackPackageTask(bool download);

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  const std::shared_ptr<ParallelTaskCollection> _taskList;
  const bool _download;
};

// Copies every bundle that the loaded catalogue finds only in the shipped content into
// the cache, five at a time, without fallback. The finished copies are flushed and moved
// onto their names by batch while the others go on (see install_file.h), and the folder
// once all are. Ends in Success when every copy is over and installed, whatever their
// results; a failed copy leaves no file, so that bundle keeps loading from the shipped
// content. Progress is that of the copies.
class UnpackPackagesTask : public Task {
 public:
  UnpackPackagesTask();

  float Progress() const override;

 protected:
  void OnStart() override;
  TaskStatus OnProcess() override;

 private:
  const std::shared_ptr<ParallelTaskCollection> _taskList;
  std::shared_ptr<InstallBatch> _installs;  // made at the start
};

}  // namespace Ostrel::Asset
