/*
 * Holds the application settings in one process-wide AppState that the static accessors read and
 * write. It is built on first access, with defaults taken partly from the running system. Quit
 * only records the request and its exit code; nothing here ends the process.
 */
#include "engine/application.h"

#include <sys/utsname.h>

#include <filesystem>
#include <system_error>

namespace engine {
namespace {

std::string DescribeSystem() {
  utsname u{};
  // The fallback when uname fails, so the text is never empty by default.
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

std::string DefaultDataPath() {
  std::error_code error;
  // The error_code form reports a missing or unreadable working folder without throwing; the path
  // then stays relative, as "Assets".
  const auto folder = std::filesystem::current_path(error);
  return error ? std::string("Assets") : (folder / "Assets").string();
}

struct AppState {
  // Worked out for each new AppState, so a reset picks up the working folder of that moment.
  std::string dataPath = DefaultDataPath();
  std::string persistentDataPath = "./persistent";
  std::string streamingAssetsPath = "./StreamingAssets";
  bool editor = false;
  std::string operatingSystem = DescribeSystem();
  int targetFrameRate = -1;
  int vSyncCount = 1;
  bool quitRequested = false;
  int exitCode = 0;
};

AppState& State() {
  static AppState state;
  return state;
}

}  // namespace

namespace detail {
// Assigns over the existing object, so references handed out earlier stay valid but show the
// default values.
void ResetApplication() { State() = AppState{}; }
}  // namespace detail

// The reference is to the live setting: a later Set call changes what its holder sees, so copy the
// string to keep the old value.
const std::string& Application::PersistentDataPath() { return State().persistentDataPath; }
void Application::SetPersistentDataPath(std::string path) { State().persistentDataPath = std::move(path); }
const std::string& Application::StreamingAssetsPath() { return State().streamingAssetsPath; }
void Application::SetStreamingAssetsPath(std::string path) { State().streamingAssetsPath = std::move(path); }
const std::string& Application::DataPath() { return State().dataPath; }
void Application::SetDataPath(std::string path) { State().dataPath = std::move(path); }
bool Application::IsEditor() { return State().editor; }
void Application::SetIsEditor(bool editor) { State().editor = editor; }
const std::string& Application::OperatingSystem() { return State().operatingSystem; }
void Application::SetOperatingSystem(std::string text) { State().operatingSystem = std::move(text); }
int Application::TargetFrameRate() { return State().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { State().targetFrameRate = fps; }
int Application::VSyncCount() { return State().vSyncCount; }
void Application::SetVSyncCount(int count) { State().vSyncCount = count; }

void Application::Quit(int exitCode) {
  // Stays set until a reset; a further Quit call replaces only the exit code.
  State().quitRequested = true;
  State().exitCode = exitCode;
}
bool Application::QuitRequested() { return State().quitRequested; }
int Application::ExitCode() { return State().exitCode; }

}  // namespace engine
