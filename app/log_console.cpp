/*
 * Mirrors the engine log into a fixed set of text fields. The constructor builds the fields, takes
 * over as log sink and subscribes a frame pump; from then on entries arrive through Write and
 * visibility through Frame. The destructor undoes both registrations, which refer to this object
 * by plain pointer.
 */
#include "app/log_console.h"

#include "engine/delegate.h"
#include "engine/player.h"

namespace app {

LogConsolePane::LogConsolePane(engine::Handle<engine::GameObject> console,
                               const std::shared_ptr<engine::ui::GComponent>& root, int lineCount)
    : _console(std::move(console)), _pane(root->Add<engine::ui::GComponent>("LogConsolePane")),
      _previous(engine::GetLogSink()) {
  _pane->visible = false;
  for (int i = 0; i < lineCount; ++i)
    _fields.push_back(_pane->Add<engine::ui::GTextField>("LogLine" + std::to_string(i)));
  engine::SetLogSink(this);
  engine::Player::AddPump(engine::Delegate<void()>::Bind<&LogConsolePane::Frame>(this));
}

LogConsolePane::~LogConsolePane() {
  engine::Player::RemovePump(engine::Delegate<void()>::Bind<&LogConsolePane::Frame>(this));
  engine::SetLogSink(_previous);
}

namespace {

// At most `limit` bytes of `text`, cut at the start of a UTF-8 character, with "..." when cut.
std::string Shortened(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped, so a continuation byte there means a character would be
  // split. With limit 72 and a three-byte character at bytes 71 to 73, end steps back to 71.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

constexpr size_t kLineBytes = 72;

}  // namespace

void LogConsolePane::Write(const engine::LogEntry& entry) {
  if (_previous) _previous->Write(entry);
  const std::string firstLine = entry.text.substr(0, entry.text.find('\n'));
  _lines.push_back(Shortened("[" + std::string(engine::LogLevelName(entry.level)) + "] " + firstLine, kLineBytes));
  // One line in, at most one out: the queue never outgrows the fields.
  if (_lines.size() > _fields.size()) _lines.pop_front();
  for (size_t i = 0; i < _fields.size(); ++i) _fields[i]->text = i < _lines.size() ? _lines[i] : std::string();
}

void LogConsolePane::Frame() { _pane->visible = _console && _console->ActiveSelf(); }

}  // namespace app
