#pragma once
// The engine's log: four levels written to one process-wide sink (stderr by default).
// Every layer may write here; tests install a CapturingLogSink and assert on exact texts.
// Main thread only.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Object;

enum class LogLevel { Info, Warning, Error, Exception };

std::string_view LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string text;
  // Name of the engine object the entry is linked to, empty when none.
  std::string context;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogEntry& entry) = 0;
};

// Keeps every entry in memory; the test harness installs one per test.
class CapturingLogSink final : public LogSink {
 public:
  void Write(const LogEntry& entry) override { _entries.push_back(entry); }
  const std::vector<LogEntry>& Entries() const { return _entries; }
  // Texts of the entries at `level`, in order.
  std::vector<std::string> Texts(LogLevel level) const;
  // True when some entry at `level` has exactly `text`.
  bool Contains(LogLevel level, std::string_view text) const;
  // True when some entry at `level` contains `fragment`.
  bool ContainsFragment(LogLevel level, std::string_view fragment) const;
  void Clear() { _entries.clear(); }

 private:
  std::vector<LogEntry> _entries;
};

// Borrowed; nullptr restores the stderr sink. The sink must outlive its installation.
void SetLogSink(LogSink* sink);
// The sink in use (the stderr sink when none is set), for code that installs one for a while
// and puts the earlier one back.
LogSink* GetLogSink();

struct Debug {
  static void Log(std::string_view text, const Object* context = nullptr);
  static void LogWarning(std::string_view text, const Object* context = nullptr);
  static void LogError(std::string_view text, const Object* context = nullptr);
  // An exception entry: its type and message (C++ keeps no stack trace to add).
  static void LogException(const std::exception& error, const Object* context = nullptr);
  // The same for an exception of unknown type, caught with `catch (...)`.
  static void LogException(std::exception_ptr error, const Object* context = nullptr);
  static void Write(LogLevel level, std::string_view text, const Object* context = nullptr);
};

}  // namespace engine
