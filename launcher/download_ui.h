#pragma once
// The launcher's loading screen: a title line, a progress bar and a prompt dialog, found by
// name in the tree of a UI panel when the component starts. The content-update task and
// the start-up show their titles, progress and questions through it; after start-up the
// game module may drive it too. Each operation does nothing when its element is missing,
// and a screen built without a panel (or a panel without a tree) has none of them.
// Main thread only.

#include <memory>
#include <string>

#include "engine/handle.h"
#include "engine/object.h"
#include "engine/ui/components.h"
#include "engine/ui/panel.h"
#include "launcher/tips_modal.h"

namespace LumbraStartup {

class DownloadUI : public engine::Component {
 public:
  // The last screen created (null before one is, or once it is destroyed).
  static engine::Handle<DownloadUI> Inst();

  // The panel holding the screen's tree; assign it before the component starts.
  engine::Handle<engine::ui::UIPanel> UIPanel;
  // Found when the component starts; null when the tree lacks them.
  std::shared_ptr<engine::ui::GProgressBar> Progress;   // "Progress", 0 to 100
  std::shared_ptr<engine::ui::GTextField> LoadingTips;  // "LoadingTips", the title line
  std::shared_ptr<engine::ui::GLabel> Tips;             // "Tips", hidden and unused

  // Bar value = value × 100.
  void SetProgress(float value);
  void SetTitle(const std::string& title);
  void SetButtonText(const std::string& confirmText, const std::string& cancelText);
  // TipsModal::Show.
  void ShowTips(const std::string& message, TipsModal::Action confirm, TipsModal::Action cancel, bool clickClose);

  // The title line's text; "" when there is none.
  std::string CurrentTitle() const;
  // The bar's value, 0 to 100; 0 when there is no bar.
  double CurrentProgress() const;
  // The dialog, null when the screen has none.
  TipsModal* Dialog() const { return _tipsModal.get(); }

 protected:
  void Awake() override;
  void Start() override;

 private:
  std::unique_ptr<TipsModal> _tipsModal;
};

// The screen's package, built from code: package "Launcher", component "DownloadScreen".
// Its tree has "LoadingTips", "Progress", "Tips" and "TipsModal" with "title",
// "TextContent", "bg", "BtnConfirm" (label "Update"), "BtnCancel" (label "Cancel") and the
// controller "showType" (page 0: the confirm button only, page 1: both).
inline constexpr const char* kDownloadPackage = "Launcher";
inline constexpr const char* kDownloadComponent = "DownloadScreen";
std::shared_ptr<engine::ui::GComponent> BuildDownloadScreen();
// Registers BuildDownloadScreen() as that package's component (again after a reset).
void RegisterDownloadPackage();

}  // namespace LumbraStartup
