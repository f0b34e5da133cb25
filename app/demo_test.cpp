// The demo as a person runs it: scripts/demo.sh (its run step, on this build's programs) on
// a pseudo-terminal, the consent dialog answered with "y", the game's new text on screen,
// exit code 0.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "testing/terminal_text.h"

namespace {

using testing_support::VisibleText;

class DemoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (master >= 0) close(master);
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // Reads the screen until `text` shows (at most 60 s); false at the end of the output.
  bool ReadUntil(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (VisibleText(raw).find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const auto n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    return VisibleText(raw).find(text) != std::string::npos;
  }

  pid_t pid = -1;
  int master = -1;
  std::string raw;
};

TEST_F(DemoTest, ConsentDialogThenTheGamesNewTextThenExitCodeZero) {
  winsize size{40, 100, 0, 0};
  pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execlp("bash", "bash", OSTREL_SOURCE_DIR "/scripts/demo.sh", "--run-only", OSTREL_BUILD_DIR, nullptr);
    _exit(127);
  }
  ASSERT_TRUE(ReadUntil("[Enter] update")) << VisibleText(raw);
  EXPECT_NE(VisibleText(raw).find("data pack:32MB"), std::string::npos) << VisibleText(raw);
  ASSERT_EQ(write(master, "y", 1), 1);
  ASSERT_TRUE(ReadUntil("Hello from the content server: this is version 2 of the game.")) << VisibleText(raw);
  ASSERT_TRUE(ReadUntil("launcher exit code: 0")) << VisibleText(raw);
  // The configuration turns debug on: the log console's pane shows the last log lines.
  EXPECT_NE(VisibleText(raw).find("[Info] 初始化完成==="), std::string::npos);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
