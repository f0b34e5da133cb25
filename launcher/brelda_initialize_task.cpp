/*
 * Runs the update as a polled state machine: each advance, OnProcess looks at the current step's
 * sub-task, and SetStep alone changes the step, makes or starts its sub-task and tells the
 * listener. The check's result is kept in _updateContext, from which the version task is made, so
 * the steps depend on their order. Progress is shared out as 0 to 0.2 for unpacking, up to 0.3 for
 * the check and up to 1 for the download. Nothing is polled in WaitDownload; a dialog tap moves it
 * on.
 */
#include "launcher/brelda_initialize_task.h"

#include <utility>

#include "assets/assets.h"
#include "assets/catalog/catalog_records.h"
#include "assets/update/check_update_task.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/update_context.h"
#include "assets/update/update_version_task.h"
#include "core/log.h"
#include "engine/application.h"
#include "launcher/download_ui.h"

namespace LumbraStartup {

using Ostrel::Log;
using Ostrel::TaskStatus;
using Ostrel::Asset::Assets;

BreldaInitializeTask::BreldaInitializeTask(engine::Handle<DownloadUI> downloadUI, StepChange stepChange)
    : _downloadUI(std::move(downloadUI)), _stepChange(std::move(stepChange)) {}

const char* BreldaInitializeTask::StepName(UpdateStep step) {
  switch (step) {
    case UpdateStep::Unpack: return "Unpack";
    case UpdateStep::Prepared: return "Prepared";
    case UpdateStep::WaitDownload: return "WaitDownload";
    case UpdateStep::Download: return "Download";
    case UpdateStep::Done: return "Done";
  }
  return "?";
}

// Integer division drops the remainder: 1023 gives "1023B", 1536 gives "1KB" and 1048575 gives
// "1023KB".
std::string BreldaInitializeTask::GetFileSizeTitle(int64_t length) {
  constexpr int64_t kKiB = 1024;
  constexpr int64_t kMiB = kKiB * 1024;
  constexpr int64_t kGiB = kMiB * 1024;
  if (length < kKiB) return std::to_string(length) + "B";
  if (length < kMiB) return std::to_string(length / kKiB) + "KB";
  if (length < kGiB) return std::to_string(length / kMiB) + "MB";
  return std::to_string(length / kGiB) + "GB";
}

void BreldaInitializeTask::OnStart() { SetStep(UpdateStep::Unpack); }

TaskStatus BreldaInitializeTask::OnProcess() {
  // The bar shows the progress of the previous advance.
  if (auto* ui = _downloadUI.Get(); ui && ui->Progress) ui->Progress->value = static_cast<double>(_progress) * 100.0;
  switch (_updateStep) {
    case UpdateStep::Unpack: StepUnpack(); break;
    case UpdateStep::Prepared: StepPrepared(); break;
    case UpdateStep::WaitDownload: break;  // the consent dialog decides
    case UpdateStep::Download: StepDownload(); break;
    // Reached one advance after Done was entered, so the bar has already been drawn at 100 when
    // the task succeeds.
    case UpdateStep::Done: return TaskStatus::Success;
  }
  return Status();
}

void BreldaInitializeTask::SetStep(UpdateStep step) {
  Log::I(std::string("更新状态=") + StepName(step));
  _updateStep = step;
  switch (step) {
    case UpdateStep::Unpack:
      _unpackPackagesTask = Assets::CreateUnpackPackagesTask(true);
      ShowTitle("Unpack Assets...");
      break;
    case UpdateStep::Prepared:
      // A retry comes through here too and replaces the failed check with a new one.
      _checkUpdateTask = Assets::CreateCheckUpdateTask(true);
      ShowTitle("Check Update Assets...");
      break;
    case UpdateStep::WaitDownload:
      _updateVersionTask = Assets::CreateUpdateVersionTask(_updateContext, false);
      ShowTitle("Wait for continue...");
      break;
    case UpdateStep::Download:
      // A retry runs the same task again. It was made on entering WaitDownload, so Download must
      // not be entered before that.
      _updateVersionTask->Run();
      ShowTitle("Download...");
      break;
    case UpdateStep::Done:
      _progress = 1;
      ShowTitle("Completed");
      break;
  }
  // Told last, when the step, its sub-task and the title are already in place.
  if (_stepChange) _stepChange(StepName(step));
}

void BreldaInitializeTask::ShowTitle(const char* title) {
  auto* ui = _downloadUI.Get();
  if (ui && ui->LoadingTips && ui->CurrentTitle() != title) ui->SetTitle(title);
}

void BreldaInitializeTask::StepUnpack() {
  _progress = _unpackPackagesTask->Progress() * 0.2f;
  if (_unpackPackagesTask->IsDone()) SetStep(UpdateStep::Prepared);
}

void BreldaInitializeTask::StepPrepared() {
  _progress = _checkUpdateTask->Progress() * 0.1f + 0.2f;
  if (!_checkUpdateTask->IsDone()) return;
  if (_checkUpdateTask->Status() != TaskStatus::Success) {
    // The step stays Prepared, so the question is put again on each advance until a tap starts a
    // new check.
    Ask("retry", "Check download failed.", &BreldaInitializeTask::RetryCheck);
    return;
  }
  const auto& context = _checkUpdateTask->Context;
  Log::I("检查更新完成==" + std::to_string(context->DownloadTotalSize()) +
         "  count=" + std::to_string(context->NeedUpdateBundleList.Count()));
  for (const auto& bundle : context->NeedUpdateBundleList)
    Log::I("download bundle name=" + bundle->Name + " size=" + std::to_string(bundle->Size));
  // Must be stored first, since SetWaitDownload and the version task read it.
  _updateContext = context;
  SetWaitDownload();
}

void BreldaInitializeTask::SetWaitDownload() {
  if (_updateContext->NeedUpdateBundleList.Empty()) {
    SetStep(UpdateStep::Done);
    return;
  }
  SetStep(UpdateStep::WaitDownload);
  Ask("update",
      "A new version (data pack:" + GetFileSizeTitle(_updateContext->DownloadTotalSize()) +
          ") is available now,click Update to continue.",
      &BreldaInitializeTask::DownloadConfirm);
}

void BreldaInitializeTask::StepDownload() {
  _progress = _updateVersionTask->Progress() * 0.7f + 0.3f;
  if (!_updateVersionTask->IsDone()) return;
  if (_updateVersionTask->Status() == TaskStatus::Success) {
    SetStep(UpdateStep::Done);
    return;
  }
  Ask("retry", "Download failed.", &BreldaInitializeTask::DownloadConfirm);
}

void BreldaInitializeTask::Ask(const char* confirmText, const std::string& message,
                               void (BreldaInitializeTask::*onConfirm)()) {
  auto* ui = _downloadUI.Get();
  if (!ui || !ui->Dialog()) {
    // Failure questions repeat on each advance, so the flag keeps this to one error line.
    if (!_reportedNoDialog)
      Log::E("The download screen has no dialog, so \"" + message + "\" cannot be answered; the update waits.");
    _reportedNoDialog = true;
    return;
  }
  ui->SetButtonText(confirmText, "cancel");
  // The dialog can outlive the task, so it holds a weak reference: a tap after the task is gone
  // does nothing, and during a tap the lock keeps the task alive.
  std::weak_ptr<Task> self = weak_from_this();
  ui->ShowTips(
      message,
      [self, onConfirm] {
        if (const auto task = self.lock()) (static_cast<BreldaInitializeTask*>(task.get())->*onConfirm)();
      },
      [] { engine::Application::Quit(0); }, true);
}

}  // namespace LumbraStartup
