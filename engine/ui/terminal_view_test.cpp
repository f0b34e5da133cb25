/*
 * Drives a view through real descriptors: a pseudo terminal for the key mode, pipes for the plain
 * line mode. The fixture builds one tree, a title, a bar and a dialog that starts hidden, and
 * counts the clicks on the dialog's two buttons. Tests write input at the far end, run engine
 * frames so that the view's pump reads and draws, then compare the counters or the bytes that came
 * back. Frames reach a view only between its Start() and Stop(), and the descriptors have to stay
 * open until the view is gone.
 */
#include "engine/ui/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/log.h"
#include "testing/engine_harness.h"

namespace engine::ui {
namespace {

class TerminalViewTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    root = std::make_shared<GComponent>("root");
    title = root->Add<GTextField>("title");
    bar = root->Add<GProgressBar>("bar");
    dialog = root->Add<GComponent>("dialog");
    dialog->visible = false;
    message = dialog->Add<GTextField>("message");
    ok = dialog->Add<GButton>("ok");
    ok->title = "OK";
    no = dialog->Add<GButton>("no");
    no->title = "No";
    dialog->AddController("page", 2).ShowOn(no, {1});
    ok->onClick.Add([this] { ++oks; });
    no->onClick.Add([this] { ++nos; });
  }
  void TearDown() override {
    // The views are locals of the test bodies, so they are destroyed by now and could still
    // restore the terminal on open descriptors. An entry of -1 makes close() fail without effect.
    for (const int fd : fds) close(fd);
    EngineTest::TearDown();
  }

  // Returned unstarted, so that a test can set texts first and find them in the first draw. The
  // mode is given outright instead of being derived from the descriptors.
  std::unique_ptr<TerminalView> View(int in, int out, bool terminal) {
    TerminalView::Options options;
    options.inFd = in;
    options.outFd = out;
    options.terminal = terminal;
    options.logFile = Dir() / "view.log";
    auto view = std::make_unique<TerminalView>(root, options);
    view->BindConfirm(ok);
    view->BindCancel(no);
    return view;
  }
  // Page 0 shows the confirm button alone; page 1 adds the cancel button.
  void ShowDialog(const std::string& text, int page) {
    dialog->visible = true;
    message->text = text;
    dialog->GetController("page")->SetSelectedIndex(page);
  }
  // Everything readable on `fd` now (waiting up to a second for the first byte), without
  // carriage returns (the terminal adds one before each line feed).
  static std::string Drain(int fd, int firstWaitMs = 1000) {
    std::string text;
    pollfd p{fd, POLLIN, 0};
    // Only the first poll waits. The later ones use 0 ms, so the loop ends as soon as the
    // descriptor is empty.
    for (int wait = firstWaitMs; poll(&p, 1, wait) > 0 && (p.revents & POLLIN); wait = 0) {
      char buffer[4096];
      const auto n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] != '\r') text += buffer[i];
    }
    return text;
  }
  void OpenPty(int& master, int& slave) {
    // ASSERT_EQ leaves the function by a plain return, which needs a void function; hence the
    // reference parameters.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fds.push_back(master);
    fds.push_back(slave);
  }

  std::shared_ptr<GComponent> root;
  std::shared_ptr<GTextField> title;
  std::shared_ptr<GProgressBar> bar;
  std::shared_ptr<GComponent> dialog;
  std::shared_ptr<GTextField> message;
  std::shared_ptr<GButton> ok;
  std::shared_ptr<GButton> no;
  int oks = 0;
  int nos = 0;
  std::vector<int> fds;
};

TEST_F(TerminalViewTest, KeysTapTheShownButtonAndEscapeSequencesAreIgnored) {
  int master = -1;
  int slave = -1;
  OpenPty(master, slave);
  auto view = View(slave, slave, true);
  view->Start();
  struct Case {
    const char* keys;
    int oks, nos;
  };
  // Each row is written in one go and lists the taps it must cause. A lone escape byte cancels and
  // two cancel twice, but escape followed by x taps nothing. In the last row the arrow sequence
  // ends at B, q is ignored and the carriage return confirms once.
  const Case cases[] = {
      {"\x1b[A", 0, 0},     {"x", 0, 0},   {"\x1bOP", 0, 0}, {"\x1b[1;5C", 0, 0}, {"\x1bx", 0, 0}, {"\r", 1, 0},
      {"y", 1, 0},          {"Y", 1, 0},   {"n", 0, 1},      {"\x1b", 0, 1},      {"\x1b\x1b", 0, 2},
      {"\x1b[Bq\r", 1, 0},
  };
  // Nothing shown: the keys are dropped.
  ASSERT_EQ(write(master, "y\rn", 3), 3);
  pollfd p{slave, POLLIN, 0};
  // Without this wait the frame could run before the bytes arrive, and the dialog shown later
  // would receive them.
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  RunFrames(1);
  EXPECT_EQ(oks + nos, 0);
  ShowDialog("Go on?", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    oks = nos = 0;
    ASSERT_EQ(write(master, c.keys, strlen(c.keys)), static_cast<ssize_t>(strlen(c.keys)));
    // A single key without a line end becomes readable only because Start() switched the terminal
    // to raw mode.
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    RunFrames(1);
    Drain(master, 0);
    EXPECT_EQ(oks, c.oks);
    EXPECT_EQ(nos, c.nos);
  }
  // A cancel key while only the confirm button is shown does nothing.
  ShowDialog("Only OK", 0);
  oks = nos = 0;
  ASSERT_EQ(write(master, "n", 1), 1);
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  RunFrames(1);
  EXPECT_EQ(nos, 0);
}

TEST_F(TerminalViewTest, RedrawsOnlyOnChangeInOneWriteAndTheLogGoesToTheFile) {
  int master = -1;
  int slave = -1;
  OpenPty(master, slave);
  auto view = View(slave, slave, true);
  title->text = "Download...";
  bar->value = 42;
  view->Start();
  const auto first = Drain(master);
  EXPECT_NE(first.find("\x1b[HDownload...\x1b[K\n[############------------------]  42%\x1b[K\n\x1b[J"), std::string::npos);
  // The count already includes the clearing at Start(), so the test compares against this base.
  const int redraws = view->Redraws();
  RunFrames(5);
  EXPECT_EQ(view->Redraws(), redraws);
  EXPECT_EQ(Drain(master, 50), "");

  Debug::Log("a log line");
  ShowDialog("Go on?", 1);
  RunFrames(3);
  // Three frames ran, but only the first of them saw a change.
  EXPECT_EQ(view->Redraws(), redraws + 1);
  const auto screen = Drain(master);
  EXPECT_NE(screen.find("Go on?\x1b[K\n[Enter] OK   [Esc] No\x1b[K\n\x1b[J"), std::string::npos);
  EXPECT_EQ(screen.find("a log line"), std::string::npos);
  EXPECT_FALSE(Log().ContainsFragment(LogLevel::Info, "a log line"));

  view->Stop();
  std::ifstream file(view->LogFile());
  std::stringstream logged;
  logged << file.rdbuf();
  EXPECT_EQ(logged.str(), "[Info] a log line\n");
  Debug::Log("after");
  EXPECT_TRUE(Log().Contains(LogLevel::Info, "after"));  // the earlier sink is back
}

TEST_F(TerminalViewTest, WithoutATerminalItPrintsChangedLinesAndReadsAnswersAsLines) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  fds = {in[0], in[1], out[0], out[1]};
  auto view = View(in[0], out[1], false);
  title->text = "Unpack Assets...";
  view->Start();
  // The bar starts at 0 % and prints once per step of ten: 5 adds nothing, 12 prints 10 %, 19
  // stays in that step, 27 prints 20 %, and 100 jumps straight to 100 %.
  for (const double value : {5.0, 12.0, 19.0, 27.0, 100.0}) {
    bar->value = value;
    RunFrames(1);
  }
  title->text = "Wait for continue...";
  ASSERT_EQ(write(in[1], "maybe\ny\n", 8), 8);  // an answer waits for its button
  RunFrames(2);
  EXPECT_EQ(oks, 0);
  ShowDialog("Go on?", 1);
  RunFrames(2);
  EXPECT_EQ(oks, 1);
  close(in[1]);
  // Keeps TearDown() from closing this number again, which might belong to another descriptor by
  // then.
  fds[1] = -1;
  RunFrames(2);  // end of input: no more answers, no error
  view->Stop();
  EXPECT_EQ(Drain(out[0]),
            "Unpack Assets...\n"
            "[------------------------------]   0%\n"
            "[###---------------------------]  10%\n"
            "[######------------------------]  20%\n"
            "[##############################] 100%\n"
            "Wait for continue...\n"
            "Go on?\n"
            "[y] OK   [n] No\n");
}

TEST_F(TerminalViewTest, OneViewAtATimeAndStopIsSafeTwice) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  fds = {in[0], in[1]};
  // The pipe's write end serves as the output. No frame runs in this test, so a view does not read
  // its own lines back as answers.
  auto a = View(in[0], in[1], false);
  auto b = View(in[0], in[1], false);
  a->Start();
  EXPECT_THROW(b->Start(), std::runtime_error);
  a->Stop();
  a->Stop();
  // The start that threw above now succeeds, because Stop() gave up the single place for a running
  // view.
  b->Start();
}

}  // namespace
}  // namespace engine::ui
