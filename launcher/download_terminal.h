#pragma once
// The download screen in a text terminal (the demo's display): a terminal view of the
// screen's tree whose confirm keys tap the dialog's "BtnConfirm" and cancel keys its
// "BtnCancel". Start() it once the screen has started; main thread only.

#include <memory>

#include "engine/ui/terminal_view.h"
#include "launcher/download_ui.h"

namespace LumbraStartup {

// A view of `screen`'s tree, not started; null when the screen has no tree (no panel, or
// it has not started yet).
std::unique_ptr<engine::ui::TerminalView> MakeTerminalView(const DownloadUI& screen,
                                                           engine::ui::TerminalView::Options options = {});

}  // namespace LumbraStartup
