/*
 * Connects the launcher's code to the elements of its screen. Awake() publishes the component as
 * the current screen, and Start() looks the elements up by name and kind, hides the dialog and the
 * tips and fits the tree to the UI root. The setters and getters then work on whatever was found,
 * with null meaning absent. BuildDownloadScreen() makes a tree with the names that Start() looks
 * for.
 */
#include "launcher/download_ui.h"

#include <utility>

#include "engine/reset.h"
#include "engine/ui/package.h"
#include "engine/ui/root.h"

namespace LumbraStartup {

using namespace engine::ui;

namespace {

// Holds the handle behind Inst(); a later screen's Awake() overwrites it.
struct ScreenState {
  engine::Handle<DownloadUI> inst;
};

}  // namespace

engine::Handle<DownloadUI> DownloadUI::Inst() { return engine::ProcessState<ScreenState>().inst; }

void DownloadUI::Awake() {
  engine::ProcessState<ScreenState>().inst = std::static_pointer_cast<DownloadUI>(shared_from_this());
}

void DownloadUI::Start() {
  const auto* panel = UIPanel.Get();
  // Leaving here keeps the element pointers and the dialog null, which is what the checks in the
  // methods below rely on.
  if (!panel || !panel->ui()) return;
  const auto& root = panel->ui();
  Progress = root->GetChild<GProgressBar>("Progress");
  LoadingTips = root->GetChild<GTextField>("LoadingTips");
  Tips = root->GetChild<GLabel>("Tips");
  const auto modal = root->GetChild<GComponent>("TipsModal");
  if (modal) modal->visible = false;
  if (Tips) Tips->visible = false;
  root->SetSize(GRoot::inst().width(), GRoot::inst().height());
  if (modal) _tipsModal = std::make_unique<TipsModal>(modal);
}

void DownloadUI::SetProgress(float value) {
  // Takes a fraction, so 0.42 sets the bar to about 42; the value is not clamped here.
  if (Progress) Progress->value = static_cast<double>(value) * 100.0;
}

void DownloadUI::SetTitle(const std::string& title) {
  if (LoadingTips) LoadingTips->text = title;
}

void DownloadUI::SetButtonText(const std::string& confirmText, const std::string& cancelText) {
  if (_tipsModal) _tipsModal->SetButtonText(confirmText, cancelText);
}

void DownloadUI::ShowTips(const std::string& message, TipsModal::Action confirm, TipsModal::Action cancel,
                          bool clickClose) {
  if (_tipsModal) _tipsModal->Show(message, std::move(confirm), std::move(cancel), clickClose);
}

std::string DownloadUI::CurrentTitle() const { return LoadingTips ? LoadingTips->text : std::string(); }

double DownloadUI::CurrentProgress() const { return Progress ? Progress->value : 0.0; }

std::shared_ptr<GComponent> BuildDownloadScreen() {
  auto root = std::make_shared<GComponent>(kDownloadComponent);
  root->SetSize(750, 1334);
  root->Add<GTextField>("LoadingTips");
  root->Add<GProgressBar>("Progress")->SetSize(600, 24);
  root->Add<GLabel>("Tips");
  auto modal = root->Add<GComponent>("TipsModal");
  modal->SetSize(600, 400);
  modal->Add<GTextField>("title");
  modal->Add<GTextField>("TextContent");
  modal->Add<GGraph>("bg");
  modal->Add<GButton>("BtnConfirm")->title = "Update";
  auto cancel = modal->Add<GButton>("BtnCancel");
  cancel->title = "Cancel";
  // Ties the cancel button to page 1, so page 0 shows the confirm button alone.
  modal->AddController("showType", 2).ShowOn(cancel, {1});
  return root;
}

void RegisterDownloadPackage() { UIPackage::Register(kDownloadPackage, kDownloadComponent, &BuildDownloadScreen); }

}  // namespace LumbraStartup
