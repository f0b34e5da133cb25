#pragma once
// The in-game log console of the launcher executable: the last lines of the engine log as
// a pane at the bottom of the download screen's tree, shown while the console's object is
// active (the start-up hides it; a configuration with debug on shows it). While it lives it
// is the engine's log sink and passes every entry on to the sink before it. Main thread.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/handle.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/ui/components.h"

namespace app {

class LogConsolePane final : public engine::LogSink {
 public:
  LogConsolePane(engine::Handle<engine::GameObject> console, const std::shared_ptr<engine::ui::GComponent>& root,
                 int lineCount = 6);
  ~LogConsolePane() override;
  LogConsolePane(const LogConsolePane&) = delete;
  LogConsolePane& operator=(const LogConsolePane&) = delete;

  void Write(const engine::LogEntry& entry) override;
  // Each frame (an engine pump): the pane follows the console object's active flag.
  void Frame();

 private:
  engine::Handle<engine::GameObject> _console;
  std::shared_ptr<engine::ui::GComponent> _pane;
  std::vector<std::shared_ptr<engine::ui::GTextField>> _fields;
  std::deque<std::string> _lines;
  engine::LogSink* _previous;
};

}  // namespace app
