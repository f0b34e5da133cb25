/*
 * Shows a UI tree on a terminal or as plain text and turns typed input into button clicks. Start()
 * redirects the log, switches a terminal to raw mode and registers Frame() as a pump; Stop()
 * undoes this. Each frame reads the waiting input first and then draws, so a click's effect on the
 * tree shows in the same frame. Terminal output repaints the screen when its content changes,
 * while plain output prints only lines that are new or changed. The raw mode state is global,
 * because signal, exit and terminate handlers must reach it without a view.
 */
#include "engine/ui/terminal_view.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/player.h"

namespace engine::ui {
namespace detail {

// What must be put back however the process leaves raw mode. Written only while no signal
// handler of ours is installed, read by those handlers.
struct RawMode {
  int fd = -1;
  int outFd = -1;
  termios saved{};
  volatile sig_atomic_t active = 0;
};
RawMode g_raw;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
std::terminate_handler g_previousTerminate = nullptr;

// Async-signal-safe: tcsetattr and write only.
void RestoreTerminal() noexcept {
  if (!g_raw.active) return;
  // Cleared first, so a later call from another exit path, such as the atexit hook after Stop(),
  // does nothing.
  g_raw.active = 0;
  tcsetattr(g_raw.fd, TCSANOW, &g_raw.saved);
  // Shows the cursor again and moves to a fresh line. The length passed below leaves out the
  // closing zero byte.
  static const char kShowCursor[] = "\x1b[?25h\r\n";
  [[maybe_unused]] const auto n = write(g_raw.outFd, kShowCursor, sizeof kShowCursor - 1);
}

// Puts the terminal back, then lets the signal take its default course. The signal is blocked
// while its handler runs, so the raised one arrives on return and the process ends with that
// signal as its cause.
void OnSignal(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void OnTerminate() {
  RestoreTerminal();
  if (g_previousTerminate) g_previousTerminate();
  // Reached only when there is no earlier handler or it returns, as a terminate handler must not
  // return.
  std::abort();
}

void LeaveRawMode();

void EnterRawMode(int fd, int outFd) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) throw std::runtime_error("cannot read the terminal settings");
  g_raw.fd = fd;
  g_raw.outFd = outFd;
  g_raw.saved = saved;
  termios raw = saved;
  // Keys arrive without waiting for Enter and are not echoed. ISIG stays as it was, so Ctrl-C can
  // still raise SIGINT and reach OnSignal().
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // The static initializer registers the hook once per process, however often a view is started.
  static const bool exitHooked = (std::atexit([] { RestoreTerminal(); }), true);
  (void)exitHooked;
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  g_previousTerminate = std::set_terminate(&OnTerminate);
  // Set before the switch, so a signal that arrives right after tcsetattr() still restores the
  // terminal, and so the failure path below does too.
  g_raw.active = 1;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    LeaveRawMode();
    throw std::runtime_error("cannot switch the terminal to raw mode");
  }
}

void LeaveRawMode() {
  // Comes before the handlers are put back; otherwise a signal in between could end the process
  // with the terminal still raw.
  RestoreTerminal();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  std::set_terminate(g_previousTerminate);
  g_previousTerminate = nullptr;
}

// One view at a time, since g_raw and the saved handlers have room for a single set.
bool g_viewStarted = false;

}  // namespace detail

// The engine log into a file while the view draws; flushed once a frame and at the end.
struct TerminalView::LogRedirect final : LogSink {
  explicit LogRedirect(const std::string& path) {
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    file = std::fopen(path.c_str(), "a");
    if (!file) throw std::runtime_error("cannot open the log file " + path);
    // The sink is swapped only after the file is open, so a failed open leaves the log where it
    // was.
    previous = GetLogSink();
    SetLogSink(this);
  }
  ~LogRedirect() override {
    // The earlier sink returns before the file closes, so no entry goes to a closed file.
    SetLogSink(previous);
    std::fclose(file);
  }
  void Write(const LogEntry& entry) override {
    const auto level = LogLevelName(entry.level);
    // The name is printed by its length, so it needs no closing zero.
    std::fprintf(file, "[%.*s] %s\n", static_cast<int>(level.size()), level.data(), entry.text.c_str());
  }
  void Flush() { std::fflush(file); }

  std::FILE* file = nullptr;
  LogSink* previous = nullptr;
};

TerminalView::TerminalView(std::shared_ptr<GComponent> root, Options options)
    : _root(std::move(root)), _options(std::move(options)) {}

TerminalView::~TerminalView() { Stop(); }

void TerminalView::Start() {
  if (_started) return;
  if (detail::g_viewStarted) throw std::runtime_error("another terminal view is started");
  // Unless the option decides, both ends must be terminals; with either one redirected the view
  // works in plain lines.
  _terminal = _options.terminal.value_or(isatty(_options.inFd) == 1 && isatty(_options.outFd) == 1);
  _logFile = _options.logFile.empty() ? (std::filesystem::path(Application::PersistentDataPath()) / "ostrel.log").string()
                                      : _options.logFile;
  _log = std::make_unique<LogRedirect>(_logFile);
  if (_terminal) {
    try {
      detail::EnterRawMode(_options.inFd, _options.outFd);
    } catch (...) {
      // Gives the log back its earlier sink. Nothing else has been set yet, so Start() can be
      // tried again.
      _log.reset();
      throw;
    }
    // Hides the cursor, moves it to the top left and clears the screen.
    WriteOut("\x1b[?25l\x1b[H\x1b[2J");
  }
  detail::g_viewStarted = true;
  _started = true;
  // Forgets the last run's output, so the first Draw() writes everything.
  _screen.clear();
  _previous.clear();
  Player::AddPump(Delegate<void()>::Bind<&TerminalView::Frame>(this));
  Draw();
}

void TerminalView::Stop() {
  if (!_started) return;
  _started = false;
  detail::g_viewStarted = false;
  // The pump holds a bare pointer to this view, so it must go before the view does; the destructor
  // calls Stop() for that.
  Player::RemovePump(Delegate<void()>::Bind<&TerminalView::Frame>(this));
  if (_terminal) detail::LeaveRawMode();
  _log.reset();
}

void TerminalView::Frame() {
  const auto start = std::chrono::steady_clock::now();
  if (_terminal)
    PollKeys();
  else
    PollLines();
  Draw();
  if (_log) _log->Flush();
  _lastFrame = std::chrono::steady_clock::now() - start;
}

namespace {

// Bytes waiting on `fd` without blocking: the count read, 0 when none, -1 at end of input.
int ReadAvailable(int fd, char* buffer, int size) {
  pollfd p{fd, POLLIN, 0};
  // The zero timeout makes poll() return at once. A failed poll counts as no input for this frame.
  if (poll(&p, 1, 0) <= 0) return 0;
  // A hang-up still goes on to read(), because bytes may be left; once they are used up, read()
  // gives 0 and the result is -1.
  if ((p.revents & (POLLIN | POLLHUP)) == 0) return p.revents & (POLLERR | POLLNVAL) ? -1 : 0;
  const auto n = read(fd, buffer, static_cast<std::size_t>(size));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;
}

}  // namespace

void TerminalView::PollKeys() {
  if (_inputClosed) return;
  char buffer[64];
  const int n = ReadAvailable(_options.inFd, buffer, sizeof buffer);
  if (n < 0) _inputClosed = true;
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(buffer[i]);
    // The state outlives the call, so a sequence begun in one read can end in the next. An arrow
    // key sent as Esc [ A goes Escape, Sequence, Ground and taps nothing.
    switch (_keyState) {
      case KeyState::Ground:
        if (c == '\r' || c == '\n' || c == 'y' || c == 'Y') Tap(Answer::Confirm);
        else if (c == 'n' || c == 'N') Tap(Answer::Cancel);
        else if (c == 0x1b) _keyState = KeyState::Escape;
        break;
      case KeyState::Escape:
        if (c == '[') _keyState = KeyState::Sequence;
        else if (c == 'O') _keyState = KeyState::Ss3;
        else if (c == 0x1b) Tap(Answer::Cancel);  // Esc Esc: the first was a key of its own
        else _keyState = KeyState::Ground;        // Alt with a key
        break;
      case KeyState::Sequence:
        // Bytes from 0x40 to 0x7e end a sequence. Digits and semicolons lie below that range and
        // are skipped, so in Esc [ 1 ; 5 C only the C ends it.
        if (c >= 0x40 && c <= 0x7e) _keyState = KeyState::Ground;
        break;
      case KeyState::Ss3:
        _keyState = KeyState::Ground;
        break;
    }
  }
  // A terminal sends a sequence in one piece, so an Esc that ends the input is the key.
  if (n > 0 && _keyState == KeyState::Escape) {
    _keyState = KeyState::Ground;
    Tap(Answer::Cancel);
  }
}

void TerminalView::PollLines() {
  if (!_inputClosed) {
    char buffer[256];
    const int n = ReadAvailable(_options.inFd, buffer, sizeof buffer);
    if (n < 0) _inputClosed = true;
    if (n > 0) _lineBuffer.append(buffer, static_cast<std::size_t>(n));
    // Text without a newline stays in the buffer: "ye" in one frame and "s" with a newline in the
    // next make "yes".
    for (auto end = _lineBuffer.find('\n'); end != std::string::npos; end = _lineBuffer.find('\n')) {
      std::string line;
      // Drops blanks and carriage returns and lowers ASCII capitals, so " YES" with a Windows line
      // ending reads as "yes".
      for (const char c : _lineBuffer.substr(0, end))
        if (c != ' ' && c != '\t' && c != '\r') line += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      _lineBuffer.erase(0, end + 1);
      // An empty line confirms, as Enter does on a terminal. Any other word is ignored.
      if (line.empty() || line == "y" || line == "yes") _pendingAnswers.push_back(Answer::Confirm);
      else if (line == "n" || line == "no") _pendingAnswers.push_back(Answer::Cancel);
    }
  }
  // One answer a frame, once its button is shown.
  if (_pendingAnswers.empty()) return;
  const auto& button = _pendingAnswers.front() == Answer::Confirm ? _confirm : _cancel;
  // The answer waits at the front of the queue, so input piped in ahead of a dialog is kept until
  // its button shows, and later answers cannot overtake it.
  if (!button || !button->Shown()) return;
  // Removed before the click, so an answer is spent once whatever the listeners do.
  _pendingAnswers.erase(_pendingAnswers.begin());
  button->Click();
}

void TerminalView::Tap(Answer answer) {
  const auto& button = answer == Answer::Confirm ? _confirm : _cancel;
  // A key pressed while its button is not shown is dropped, unlike a typed line, which waits.
  if (button && button->Shown()) button->Click();
}

void TerminalView::Draw() {
  if (!_root) return;
  auto lines = ShownLines(*_root);
  if (_terminal)
    DrawTerminal(lines);
  else
    DrawPlain(lines);
  // Kept for DrawPlain(), which compares the old element pointers but never follows them, so an
  // element may be gone by then.
  _previous = std::move(lines);
}

std::string TerminalView::Bar(int percent) const {
  const int width = std::max(_options.barWidth, 1);
  // Rounds down: 42 percent of a width of 20 gives 8 filled and 12 empty cells. The percent must
  // lie in 0 to 100, or the empty count could go negative.
  const int filled = percent * width / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '-');
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  return bar + tail;
}

std::string TerminalView::Choices(const ShownLine& line) const {
  std::string text;
  for (std::size_t i = 0; i < line.buttons.size(); ++i) {
    if (!text.empty()) text += "   ";
    const GButton* button = line.buttons[i];
    // The hint goes by the button's identity, not its label; a button that is neither of the two
    // shows its label alone.
    if (button == _confirm.get()) text += _terminal ? "[Enter] " : "[y] ";
    else if (button == _cancel.get()) text += _terminal ? "[Esc] " : "[n] ";
    text += line.texts[i];
  }
  return text;
}

void TerminalView::DrawTerminal(const std::vector<ShownLine>& lines) {
  // Moves to the top left without clearing, and overwrites in place to avoid flicker. The code
  // after each line erases the rest of an older, longer line, and the one at the end erases
  // leftover lines below.
  std::string screen = "\x1b[H";
  for (const auto& line : lines) {
    switch (line.kind) {
      case ShownLine::Kind::Text: screen += line.texts[0]; break;
      case ShownLine::Kind::Bar: screen += Bar(line.percent); break;
      case ShownLine::Kind::Buttons: screen += Choices(line); break;
    }
    screen += "\x1b[K\r\n";
  }
  screen += "\x1b[J";
  if (screen == _screen) return;
  _screen = std::move(screen);
  WriteOut(_screen);
}

void TerminalView::DrawPlain(const std::vector<ShownLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    const ShownLine* before = nullptr;
    // Only the last frame is searched, so a line that vanished and came back is printed again.
    for (const auto& old : _previous)
      if (old.element == line.element && old.kind == line.kind) before = &old;
    switch (line.kind) {
      case ShownLine::Kind::Text:
        if (!before || before->texts != line.texts) out += line.texts[0] + "\n";
        break;
      case ShownLine::Kind::Bar:
        // Prints once per ten percent step: 42 to 47 prints nothing, 47 to 53 prints the bar at
        // 50.
        if (!before || before->percent / 10 != line.percent / 10) out += Bar(line.percent / 10 * 10) + "\n";
        break;
      case ShownLine::Kind::Buttons:
        if (!before || before->texts != line.texts || before->buttons != line.buttons) out += Choices(line) + "\n";
        break;
    }
  }
  WriteOut(out);
}

void TerminalView::WriteOut(const std::string& bytes) {
  if (bytes.empty()) return;
  ++_redraws;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = write(_options.outFd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is repeated, and a partial one goes on from the first unwritten byte.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the screen is gone; the game goes on without it
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace engine::ui
