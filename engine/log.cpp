/*
 * Turns each Debug call into a LogEntry and hands it to the one current sink. The level helpers
 * and both LogException overloads end in Debug::Write, which looks the sink up anew for each
 * entry, so a SetLogSink takes effect from the next message. The sink pointer is shared by the
 * whole process and has no lock. The capturing sink answers queries by scanning its entries in the
 * order they were written.
 */
#include "engine/log.h"

#include <cstdio>
#include <typeinfo>

#include "engine/object.h"
#include "engine/type.h"

namespace engine {
namespace {

class StderrSink final : public LogSink {
 public:
  void Write(const LogEntry& entry) override {
    // A string_view need not end in a zero byte, so the level name is printed with an explicit
    // length, which %.*s takes as an int.
    std::fprintf(stderr, "[%.*s] %s\n", static_cast<int>(LogLevelName(entry.level).size()),
                 LogLevelName(entry.level).data(), entry.text.c_str());
  }
};

// The sink when none is set.
LogSink& Stderr() {
  static StderrSink sink;
  return sink;
}

LogSink*& CurrentSink() {
  // Being a function-local static, the pointer is set on first use, so logging during another
  // file's static initialisation still finds a sink.
  static LogSink* sink = &Stderr();
  return sink;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "Info";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
    case LogLevel::Exception: return "Exception";
  }
  return "?";
}

std::vector<std::string> CapturingLogSink::Texts(LogLevel level) const {
  std::vector<std::string> out;
  for (const auto& e : _entries)
    if (e.level == level) out.push_back(e.text);
  return out;
}

bool CapturingLogSink::Contains(LogLevel level, std::string_view text) const {
  for (const auto& e : _entries)
    if (e.level == level && e.text == text) return true;
  return false;
}

bool CapturingLogSink::ContainsFragment(LogLevel level, std::string_view fragment) const {
  for (const auto& e : _entries)
    if (e.level == level && e.text.find(fragment) != std::string::npos) return true;
  return false;
}

void SetLogSink(LogSink* sink) { CurrentSink() = sink ? sink : &Stderr(); }
LogSink* GetLogSink() { return CurrentSink(); }

void Debug::Write(LogLevel level, std::string_view text, const Object* context) {
  // The context's name is copied into the entry, so a kept entry stays readable after the object
  // is renamed or destroyed.
  CurrentSink()->Write(LogEntry{level, std::string(text), context ? context->Name() : std::string()});
}

void Debug::Log(std::string_view text, const Object* context) { Write(LogLevel::Info, text, context); }
void Debug::LogWarning(std::string_view text, const Object* context) {
  Write(LogLevel::Warning, text, context);
}
void Debug::LogError(std::string_view text, const Object* context) { Write(LogLevel::Error, text, context); }

void Debug::LogException(const std::exception& error, const Object* context) {
  // typeid on a reference to a polymorphic class gives the dynamic type, so an error caught as
  // std::exception is still named by its thrown type.
  Write(LogLevel::Exception, detail::Demangle(typeid(error).name()) + ": " + error.what(), context);
}

void Debug::LogException(std::exception_ptr error, const Object* context) {
  try {
    // An exception_ptr can't be inspected directly, so it is rethrown and sorted by the handlers
    // below. It must not be null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    LogException(e, context);
  } catch (...) {
    Write(LogLevel::Exception, "unknown exception", context);
  }
}

}  // namespace engine
