#pragma once
// The content-update step machine of start-up: unpacks the shipped bundles, checks the
// content server, asks before downloading, downloads the changed bundles and switches the
// catalogue, showing each step's title and progress in the download screen and telling a
// listener about each step it enters. Failed checks and downloads offer "retry" or
// "cancel"; cancel quits the app with exit code 0, so the task never ends in Fail.
// Run it on the asset system's default runner (Ostrel::Asset::TaskRunner::Def); dialog taps
// arrive between two advances. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/handle.h"
#include "tasks/task.h"

namespace Ostrel::Asset {
class CheckUpdateTask;
class UnpackPackagesTask;
class UpdateContext;
class UpdateVersionTask;
}  // namespace Ostrel::Asset

namespace LumbraStartup {

class DownloadUI;

class BreldaInitializeTask : public Ostrel::Task {
 public:
  enum class UpdateStep : int32_t { Unpack = 0, Prepared = 1, WaitDownload = 2, Download = 3, Done = 4 };
  // Called with the step's name ("Unpack", "Prepared", "WaitDownload", "Download", "Done")
  // each time a step is entered, a repeated entry included.
  using StepChange = std::function<void(const std::string&)>;

  // `downloadUI` may lack any of its elements, or be gone: what is missing is not drawn.
  // Without a dialog the questions cannot be answered: the task logs one error and waits.
  BreldaInitializeTask(engine::Handle<DownloadUI> downloadUI, StepChange stepChange);

  // The size text of the consent dialog: whole bytes, KB, MB or GB, truncated ("1MB" for
  // 1.5 MiB); values below 1024, negative ones included, in bytes.
  static std::string GetFileSizeTitle(int64_t length);
  static const char* StepName(UpdateStep step);

  UpdateStep CurrentStep() const { return _updateStep; }
  // The update check of the latest Prepared entry and the version switch, null until made.
  const std::shared_ptr<Ostrel::Asset::CheckUpdateTask>& CheckTask() const { return _checkUpdateTask; }
  const std::shared_ptr<Ostrel::Asset::UpdateVersionTask>& VersionTask() const { return _updateVersionTask; }

 protected:
  void OnStart() override;
  Ostrel::TaskStatus OnProcess() override;

 private:
  void SetStep(UpdateStep step);
  void StepUnpack();
  void StepPrepared();
  void SetWaitDownload();
  void StepDownload();
  void RetryCheck() { SetStep(UpdateStep::Prepared); }
  void DownloadConfirm() { SetStep(UpdateStep::Download); }
  // Sets the button texts and shows `message` with close on click; confirm calls `onConfirm`
  // on this task (while it lives), cancel quits the app.
  void Ask(const char* confirmText, const std::string& message, void (BreldaInitializeTask::*onConfirm)());
  void ShowTitle(const char* title);

  engine::Handle<DownloadUI> _downloadUI;
  UpdateStep _updateStep = UpdateStep::Unpack;
  StepChange _stepChange;
  std::shared_ptr<Ostrel::Asset::UnpackPackagesTask> _unpackPackagesTask;
  std::shared_ptr<Ostrel::Asset::CheckUpdateTask> _checkUpdateTask;
  std::shared_ptr<Ostrel::Asset::UpdateContext> _updateContext;
  std::shared_ptr<Ostrel::Asset::UpdateVersionTask> _updateVersionTask;
  bool _reportedNoDialog = false;
};

}  // namespace LumbraStartup
