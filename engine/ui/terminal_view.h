#pragma once
// A view of a UI tree in a text terminal, for the demo: the shown lines of the tree
// (snapshot.h) with each bar drawn as "[#####-----]  50%" and the shown buttons as their
// labels with their keys. Start() hooks it into the frame driver as an engine pump; each
// frame it polls the keyboard without blocking, so that a tap lands between two advances of
// the game's tasks, then redraws when the view changed, in one write.
//
// Keys, on a terminal (raw mode, no echo): Enter or y taps the confirm button, Esc or n the
// cancel button, while that button is shown; other keys and escape sequences (arrows,
// function keys) are ignored. Ctrl-C still interrupts. Raw mode and the cursor are restored
// by Stop(), by the destructor, at exit, on SIGINT, SIGTERM, SIGHUP and SIGQUIT and when
// the process terminates on an uncaught exception. One view may be started at a time.
//
// Without a terminal it prints plain lines instead: each new or changed text, a bar every
// 10 %, and the choices of a dialog when its buttons appear; answers are read as lines
// ("y", "yes" or an empty line confirm, "n" or "no" cancel) and wait until their button is
// shown. While started, the engine log goes to a file (by default "ostrel.log" in the
// persistent data folder), never onto the screen. Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/ui/components.h"
#include "engine/ui/snapshot.h"

namespace engine::ui {

class TerminalView {
 public:
  struct Options {
    int inFd = 0;
    int outFd = 1;
    // Terminal or plain lines; by default a terminal when both descriptors are terminals.
    std::optional<bool> terminal;
    // Where the engine log goes while the view runs; empty: the default file.
    std::string logFile;
    // Width of a bar's inside in characters.
    int barWidth = 30;
  };

  explicit TerminalView(std::shared_ptr<GComponent> root) : TerminalView(std::move(root), Options{}) {}
  TerminalView(std::shared_ptr<GComponent> root, Options options);
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // The buttons that the confirm and cancel keys tap; either may stay unbound.
  void BindConfirm(std::shared_ptr<GButton> button) { _confirm = std::move(button); }
  void BindCancel(std::shared_ptr<GButton> button) { _cancel = std::move(button); }

  // Raw mode (on a terminal), the log file, the engine pump, and a first draw. Throws
  // std::runtime_error when the log file cannot be opened or another view is started.
  void Start();
  // Undoes Start(); the drawn screen stays, the cursor below it. Safe to call twice.
  void Stop();
  bool Terminal() const { return _terminal; }
  const std::string& LogFile() const { return _logFile; }

  // One frame: poll input, tap, redraw on change. The pump calls it; tests may too.
  void Frame();

  // Time spent in the last Frame(), for the frame budget.
  std::chrono::nanoseconds LastFrameTime() const { return _lastFrame; }
  // Writes to the screen so far (one per changed frame, and the clearing at Start()).
  int Redraws() const { return _redraws; }

 private:
  enum class Answer { None, Confirm, Cancel };
  struct Printed;

  void PollKeys();
  void PollLines();
  void Tap(Answer answer);
  void Draw();
  void DrawTerminal(const std::vector<ShownLine>& lines);
  void DrawPlain(const std::vector<ShownLine>& lines);
  std::string Bar(int percent) const;
  std::string Choices(const ShownLine& line) const;
  void WriteOut(const std::string& bytes);

  std::shared_ptr<GComponent> _root;
  Options _options;
  bool _terminal = false;
  bool _started = false;
  std::shared_ptr<GButton> _confirm;
  std::shared_ptr<GButton> _cancel;
  std::string _logFile;
  struct LogRedirect;
  std::unique_ptr<LogRedirect> _log;

  // Terminal input: a key parser that spans polls (an escape sequence may be split).
  enum class KeyState { Ground, Escape, Sequence, Ss3 };
  KeyState _keyState = KeyState::Ground;
  // Plain input: the unfinished line and the answers waiting for their button.
  std::string _lineBuffer;
  std::vector<Answer> _pendingAnswers;
  bool _inputClosed = false;

  // What was last drawn: the whole screen (terminal) or each line (plain).
  std::string _screen;
  std::vector<ShownLine> _previous;

  std::chrono::nanoseconds _lastFrame{0};
  int _redraws = 0;
};

}  // namespace engine::ui
