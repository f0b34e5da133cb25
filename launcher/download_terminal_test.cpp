/*
 * Checks the terminal view from outside, as a user at a keyboard would. A forked child on a
 * pseudo-terminal shows the download screen with a failed-download dialog, while the parent reads
 * the drawn bytes, types keys and collects the exit status. The child's exit code tells which
 * button was tapped or where it failed. After the child ends, the parent inspects the terminal's
 * mode through the master side, so the master must stay open until that check is done.
 */
#include "launcher/download_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/player.h"
#include "engine/ui/package.h"
#include "testing/engine_harness.h"
#include "testing/terminal_text.h"

namespace LumbraStartup {
namespace {

using testing_support::VisibleText;

// How the child leaves once a quit is requested: by returning, by an exception that unwinds past
// the view, or by std::terminate().
enum class Exit { Normally, ThrownThrough, Terminated };

class DownloadTerminalTest : public testing_support::EngineTest {
 protected:
  // Forks a child on a new pseudo-terminal that shows the download screen with the
  // failed-download dialog in a terminal view and runs frames until the app quits
  // (confirm: exit code 10, cancel: 20). `exit` chooses how the child ends after the quit.
  void RunChild(Exit exit) {
    winsize size{24, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    // Child() returns before _exit() is called, so its view is already destroyed. _exit() then
    // skips the exit handlers and static destructors copied from the test process by the fork.
    if (pid == 0) _exit(Child(exit));
  }

  int Child(Exit exit) {
    try {
      RegisterDownloadPackage();
      auto object = engine::GameObject::Create("DownloadUI");
      auto screen = object->AddComponent<DownloadUI>();
      screen->UIPanel = object->AddComponent<engine::ui::UIPanel>(
          engine::ui::UIPackage::CreateObject(kDownloadPackage, kDownloadComponent));
      // Starts the screen; before this frame it has no dialog or elements for the view to bind and
      // show.
      engine::Player::RunFrame(testing_support::kFrameDt);
      auto view = MakeTerminalView(*screen);
      // Codes 40 and 41 mark set-up failures and differ from 10 and 20 for the buttons and 30 for
      // an exception.
      if (!view) return 40;
      view->Start();
      if (!view->Terminal()) return 41;
      engine::Debug::Log("a log line");
      screen->SetTitle("Download...");
      screen->SetProgress(0.42f);
      screen->SetButtonText("retry", "cancel");
      screen->ShowTips("Download failed.", [] { engine::Application::Quit(10); },
                       [] { engine::Application::Quit(20); }, true);
      // Bounded so that a child whose keys never arrive still ends: 20000 frames with a 1 ms sleep
      // take at least 20 seconds.
      for (int frame = 0; frame < 20000 && !engine::Application::QuitRequested(); ++frame) {
        engine::Player::RunFrame(testing_support::kFrameDt);
        usleep(1000);
      }
      // The view is a local of the try block, so it is destroyed before the handler returns 30.
      if (exit == Exit::ThrownThrough) throw std::runtime_error("thrown through the view");
      // Called directly, so no stack unwinding takes place and the view's destructor does not run;
      // the terminal has to be restored some other way.
      if (exit == Exit::Terminated) std::terminate();
      return engine::Application::ExitCode();
    } catch (...) {
      return 30;
    }
  }

  // Reads the child's screen until `done` holds for the visible text (at most 20 s).
  bool ReadUntil(const std::function<bool(const std::string&)>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(VisibleText(raw)) && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      // The 100 ms limit brings the loop back to its deadline even when the child writes nothing.
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const auto n = read(master, buffer, sizeof buffer);
      // Once the child has closed its side, the read gives an error or end of file, so the text
      // collected so far decides the result.
      if (n <= 0) return done(VisibleText(raw));
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    return done(VisibleText(raw));
  }
  bool DialogDrawn() {
    return ReadUntil([](const std::string& text) { return text.find("[Enter] retry   [Esc] cancel") != std::string::npos; });
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // Waits for the child, reading on so that it never blocks on a full terminal.
  int Wait() {
    ReadUntil([](const std::string&) { return false; } /* until the child closes its side */);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }
  void ExpectCookedMode() {
    // Read through the master, which still reports the terminal's settings after the child is
    // gone. ICANON and ECHO are line input and echo, both of which a shell user expects back.
    termios t{};
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
  }

  void TearDown() override {
    // -1 means already closed; the tests reset it after their own close so that the descriptor is
    // not closed twice.
    if (master >= 0) close(master);
    EngineTest::TearDown();
  }

  pid_t pid = -1;
  int master = -1;
  std::string raw;
};

TEST_F(DownloadTerminalTest, DrawsTheScreenAnswersKeysAndRestoresTheTerminalOnExit) {
  struct Case {
    const char* keys;
    int exitCode;
  };
  // The first case sends the Up arrow, whose sequence begins with the Escape byte, and must still
  // end in confirm (10), so that byte is not taken for cancel. A lone Escape does cancel (20).
  for (const auto& c : {Case{"\x1b[Ax\r", 10}, Case{"q\x1b[1;2Dn", 20}, Case{"\x1b", 20}, Case{"y", 10}}) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    raw.clear();
    RunChild(Exit::Normally);
    ASSERT_TRUE(DialogDrawn()) << VisibleText(raw);
    const auto text = VisibleText(raw);
    // The bar has 30 cells, and 42% of 30 is 12.6, which is drawn as 12 filled cells and 18 empty
    // ones.
    EXPECT_NE(text.find("Download...\n[############------------------]  42%\nDownload failed.\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("a log line"), std::string::npos);
    Type(c.keys);
    const int status = Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    ExpectCookedMode();
    close(master);
    master = -1;
  }
  // The log line was kept off the drawn screen, and this shows that it still reached the log file.
  std::ifstream log(engine::Application::PersistentDataPath() + "/ostrel.log");
  std::stringstream logged;
  logged << log.rdbuf();
  EXPECT_NE(logged.str().find("[Info] a log line\n"), std::string::npos);
}

TEST_F(DownloadTerminalTest, CtrlCAnExceptionAndTerminationRestoreTheTerminal) {
  struct Case {
    const char* name;
    Exit exit;
    const char* keys;
    bool signaled;
    int code;  // exit code or signal
  };
  // Ctrl-C is typed while the dialog waits and must end the child by SIGINT itself, not by an exit
  // code. The other two cases press Enter first, because the child throws or terminates only after
  // its frame loop ends.
  for (const auto& c : {Case{"Ctrl-C", Exit::Normally, "\x03", true, SIGINT},
                        Case{"exception", Exit::ThrownThrough, "\r", false, 30},
                        Case{"terminate", Exit::Terminated, "\r", true, SIGABRT}}) {
    SCOPED_TRACE(c.name);
    raw.clear();
    RunChild(c.exit);
    ASSERT_TRUE(DialogDrawn()) << VisibleText(raw);
    Type(c.keys);
    const int status = Wait();
    if (c.signaled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    ExpectCookedMode();
    close(master);
    master = -1;
  }
}

}  // namespace
}  // namespace LumbraStartup
