/*
 * Wraps the screen's tree in a terminal view that the caller owns and must start; a screen without
 * a dialog still gets its view, with neither confirm nor cancel bound.
 */
#include "launcher/download_terminal.h"

#include <utility>

namespace LumbraStartup {

std::unique_ptr<engine::ui::TerminalView> MakeTerminalView(const DownloadUI& screen,
                                                           engine::ui::TerminalView::Options options) {
  const auto* panel = screen.UIPanel.Get();
  if (!panel || !panel->ui()) return nullptr;
  auto view = std::make_unique<engine::ui::TerminalView>(panel->ui(), std::move(options));
  if (const auto* dialog = screen.Dialog()) {
    view->BindConfirm(dialog->BtnConfirm);
    view->BindCancel(dialog->BtnCancel);
  }
  return view;
}

}  // namespace LumbraStartup
