/*
 * Derives the addresses of catalogue and bundle files and holds the asset system's switches in one
 * process-wide ConstState. Each function of Const goes through State(), directly or by way of
 * another; the first call forms both local folder paths, and later calls return them unchanged
 * until a reset. The server address is read from the settings on each call instead, so a change
 * there takes effect at once.
 */
#include "assets/const.h"

#include <filesystem>

#include "core/settings.h"
#include "engine/application.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

struct ConstState {
  bool formed = false;
  std::string savePath;
  std::string streamingAssetsPath;
  bool offline = false;
  bool simulate = false;
  int32_t downloadTimeOut = 10;
};

// A reset puts everything back to its start values; the paths are formed again on the next
// use, from the folders in force then.
ConstState& State() {
  auto& state = engine::ProcessState<ConstState>();
  if (!state.formed) {
    state.formed = true;
    // The separator is a wide character on Windows, hence the cast to char.
    const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
    state.savePath = engine::Application::PersistentDataPath() + sep + std::string(Const::BundleDirName) + sep;
    state.streamingAssetsPath = engine::Application::StreamingAssetsPath() + sep;
  }
  return state;
}

}  // namespace

std::string_view ToString(BundleLoadMode mode) {
  switch (mode) {
    case BundleLoadMode::None: return "None";
    case BundleLoadMode::LoadFromStreaming: return "LoadFromStreaming";
    case BundleLoadMode::LoadFromCache: return "LoadFromCache";
    case BundleLoadMode::LoadFromRemote: return "LoadFromRemote";
  }
  return "Unknown";
}

const std::string& Const::SavePath() { return State().savePath; }
const std::string& Const::StreamingAssetsPath() { return State().streamingAssetsPath; }
// Calling State() fixes the local folder paths here too, even for a caller that wants just the
// server address.
std::string& Const::RemoteUrl() {
  (void)State();
  return Settings::Current().contentServerUrl;
}
bool& Const::Offline() { return State().offline; }
bool& Const::Simulate() { return State().simulate; }
int32_t& Const::DownloadTimeOut() { return State().downloadTimeOut; }

std::string Const::GetStreamingPath(std::string_view file) { return StreamingAssetsPath() + std::string(file); }
std::string Const::GetCachePath(std::string_view file) { return SavePath() + std::string(file); }
std::string Const::GetCacheTempPath(std::string_view file) { return GetCachePath(file) + ".temp"; }
std::string Const::GetRemotePath(std::string_view file) {
  return RemoteUrl() + std::string(BundleDirName) + "/" + std::string(file);
}

}  // namespace Ostrel::Asset
