#pragma once
// The download screen's prompt dialog: a message with one or two buttons over a backdrop.
// Built by DownloadUI on the screen's "TipsModal" element; each part it lacks is skipped.
// One dialog at a time: a Show replaces the message, the page and the actions of the one
// shown. Taps arrive from the UI toolkit's input handling on the main thread.

#include <functional>
#include <memory>
#include <string>

#include "engine/ui/components.h"

namespace LumbraStartup {

class TipsModal {
 public:
  using Action = std::function<void()>;

  // Finds the dialog's parts under `root` (which must not be null), takes over the click
  // listeners of its two buttons and sizes the backdrop to the UI root + 500 each way.
  explicit TipsModal(std::shared_ptr<engine::ui::GComponent> root);
  // Takes its listeners off the buttons, which may outlive the dialog object.
  ~TipsModal();
  TipsModal(const TipsModal&) = delete;
  TipsModal& operator=(const TipsModal&) = delete;

  void SetButtonText(const std::string& confirmText, const std::string& cancelText);
  // Makes the dialog visible with `message`; page 1 (both buttons) when a cancel action is
  // given, else page 0 (confirm only). With `clickClose` a tap hides the dialog before its
  // action runs; without it the dialog stays and each tap calls the action again.
  void Show(const std::string& message, Action confirm, Action cancel, bool clickClose);

  const std::shared_ptr<engine::ui::GComponent>& root() const { return _root; }

  std::shared_ptr<engine::ui::GGraph> bg;
  engine::ui::Controller* showType = nullptr;  // owned by the root component
  std::shared_ptr<engine::ui::GButton> BtnConfirm;
  std::shared_ptr<engine::ui::GButton> BtnCancel;
  std::shared_ptr<engine::ui::GTextField> TextContent;
  // The dialog's "title" element; nothing writes it.
  std::shared_ptr<engine::ui::GTextField> Title;

 private:
  void OnConfirm();
  void OnCancel();
  void OnTap(const Action& action);

  std::shared_ptr<engine::ui::GComponent> _root;
  Action _confirmAction;
  Action _cancelAction;
  bool _clickClose = false;
};

}  // namespace LumbraStartup
