/*
 * Drives a prompt dialog on an existing UI component. The constructor looks up the parts and binds
 * both buttons to this object, Show stores the two actions and the closing rule, and a tap runs
 * the stored action through OnTap.
 */
#include "launcher/tips_modal.h"

#include <utility>

#include "engine/ui/root.h"

namespace LumbraStartup {

using engine::Delegate;
using namespace engine::ui;

TipsModal::TipsModal(std::shared_ptr<GComponent> root) : _root(std::move(root)) {
  bg = _root->GetChild<GGraph>("bg");
  showType = _root->GetController("showType");
  BtnConfirm = _root->GetChild<GButton>("BtnConfirm");
  BtnCancel = _root->GetChild<GButton>("BtnCancel");
  TextContent = _root->GetChild<GTextField>("TextContent");
  Title = _root->GetChild<GTextField>("title");
  if (BtnConfirm) {
    BtnConfirm->onClick.Clear();
    BtnConfirm->onClick.Add(Delegate<void()>::Bind<&TipsModal::OnConfirm>(this));
  }
  if (BtnCancel) {
    BtnCancel->onClick.Clear();
    BtnCancel->onClick.Add(Delegate<void()>::Bind<&TipsModal::OnCancel>(this));
  }
  if (bg) {
    bg->height = GRoot::inst().height() + 500;
    bg->width = GRoot::inst().width() + 500;
  }
}

TipsModal::~TipsModal() {
  // The same method and object as in the constructor's Add, so that the delegates match.
  if (BtnConfirm) BtnConfirm->onClick.Remove(Delegate<void()>::Bind<&TipsModal::OnConfirm>(this));
  if (BtnCancel) BtnCancel->onClick.Remove(Delegate<void()>::Bind<&TipsModal::OnCancel>(this));
}

void TipsModal::SetButtonText(const std::string& confirmText, const std::string& cancelText) {
  if (BtnConfirm) BtnConfirm->title = confirmText;
  if (BtnCancel) BtnCancel->title = cancelText;
}

void TipsModal::Show(const std::string& message, Action confirm, Action cancel, bool clickClose) {
  _root->visible = true;
  _cancelAction = std::move(cancel);
  _confirmAction = std::move(confirm);
  // Tests the member, not the parameter: `cancel` has been moved from by now.
  if (showType) showType->SetSelectedIndex(_cancelAction ? 1 : 0);
  if (TextContent) TextContent->text = message;
  _clickClose = clickClose;
}

void TipsModal::OnConfirm() { OnTap(_confirmAction); }
void TipsModal::OnCancel() { OnTap(_cancelAction); }

void TipsModal::OnTap(const Action& action) {
  // Hiding comes before the action. An action that calls Show makes the dialog visible again, and
  // hiding afterwards would close that new prompt.
  if (_clickClose) _root->visible = false;
  // A copy: the action may Show the dialog again, which replaces the stored actions.
  if (const Action call = action) call();
}

}  // namespace LumbraStartup
