// The launcher executable: the first scene built in code (log console, download screen,
// start-up), a host loop pacing frames to the target frame rate, and the download screen
// in the terminal. Exits with the code given to engine::Application::Quit.
//
//   ostrel-launcher --settings FILE [--shipped DIR] [--data DIR] [--yes]
//
// --shipped: the content shipped with the app (default ./StreamingAssets); --data: the
// persistent data folder (default ./persistent; the cache and the log file go there);
// --yes: every dialog is answered with its confirm button (scripted runs).

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/log_console.h"
#include "core/settings.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/web_request.h"
#include "launcher/download_terminal.h"
#include "launcher/first_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string settings;
  std::string shipped = "./StreamingAssets";
  std::string data = "./persistent";
  bool yes = false;
};

int Usage(const char* why) {
  std::fprintf(stderr, "%s\nusage: ostrel-launcher --settings FILE [--shipped DIR] [--data DIR] [--yes]\n", why);
  return 2;
}

// Confirms a dialog once each time it comes up, in its second frame on screen (so that the
// view has drawn it).
class AutoAnswer {
 public:
  void Frame(const LumbraStartup::DownloadUI& screen) {
    const auto* dialog = screen.Dialog();
    const bool shown = dialog && dialog->BtnConfirm && dialog->BtnConfirm->Shown();
    _shownFrames = shown ? _shownFrames + 1 : 0;
    if (_shownFrames == 2) dialog->BtnConfirm->Click();
  }

 private:
  int _shownFrames = 0;
};

// Waits until `until`, advancing the network whenever it has work, so transfers go on at
// full speed between paced frames.
void WaitUntil(Clock::time_point until) {
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    engine::WebRequest::WaitForActivity(static_cast<int>(left > 0 ? left : 1));
    engine::WebRequest::Pump();
  }
}

int Run(const Options& options) {
  Ostrel::Settings::LoadFile(options.settings);
  engine::Application::SetStreamingAssetsPath(options.shipped);
  engine::Application::SetPersistentDataPath(options.data);

  const auto scene = LumbraStartup::BuildFirstScene();
  const auto& screen = scene.screen;

  // The view starts before the first frame, so no line of the start-up reaches the screen;
  // its keys are bound once the first frame has started the screen and built its dialog.
  auto view = LumbraStartup::MakeTerminalView(*screen);
  if (!view) throw std::runtime_error("the download screen has no tree");
  view->Start();
  auto last = Clock::now();
  engine::Player::RunFrame(1.0f / 30);
  if (const auto* dialog = screen->Dialog()) {
    view->BindConfirm(dialog->BtnConfirm);
    view->BindCancel(dialog->BtnCancel);
  }
  int exitCode = 0;
  {
    // On a terminal the log console is a pane of the screen; plain lines leave it to the log file.
    std::optional<app::LogConsolePane> pane;
    if (view->Terminal()) pane.emplace(scene.console, screen->UIPanel->ui());
    AutoAnswer answer;
    auto next = Clock::now();
    while (!engine::Application::QuitRequested()) {
      const int fps = engine::Application::TargetFrameRate();
      next += fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                      : Clock::duration::zero();
      if (next < Clock::now()) next = Clock::now();
      WaitUntil(next);
      const auto now = Clock::now();
      const float dt = std::chrono::duration<float>(now - last).count();
      last = now;
      engine::Player::RunFrame(dt < 0.1f ? dt : 0.1f);
      if (options.yes && screen) answer.Frame(*screen);
    }
    exitCode = engine::Application::ExitCode();
    view->Frame();  // the last look of the screen, as the game left it
  }
  view->Stop();
  engine::Player::Quit();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--yes") {
      options.yes = true;
    } else if (arg == "--settings") {
      if (!value(options.settings)) return Usage("--settings needs a file");
    } else if (arg == "--shipped") {
      if (!value(options.shipped)) return Usage("--shipped needs a folder");
    } else if (arg == "--data") {
      if (!value(options.data)) return Usage("--data needs a folder");
    } else {
      return Usage(("unknown argument " + std::string(arg)).c_str());
    }
  }
  if (options.settings.empty()) return Usage("--settings is required");
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ostrel-launcher: %s\n", error.what());
    return 1;
  }
}
