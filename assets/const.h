#pragma once
// Where catalogue and bundle files live (shipped content, cache folder, content server),
// the asset system's switches and its download time-out, and the places a bundle can be
// loaded from. Process-wide; main thread only. `SavePath` and `StreamingAssetsPath` are
// formed once, on the first use of `Const` after start (or after a test reset).

#include <cstdint>
#include <string>
#include <string_view>

namespace Ostrel::Asset {

// Where a bundle is loaded from; the values are part of the system's contract.
enum class BundleLoadMode : int32_t {
  None = 0,               // never chosen; its path is the empty text
  LoadFromStreaming = 1,  // the shipped content
  LoadFromCache = 2,      // the cache folder
  LoadFromRemote = 3,     // the content server, downloaded into the cache first
};

std::string_view ToString(BundleLoadMode mode);

struct Const {
  static constexpr std::string_view BundleDirName = "Bundles";
  static constexpr std::string_view VersionFileName = "version.json";

  // The cache folder: persistent data folder + separator + "Bundles" + separator.
  static const std::string& SavePath();
  // The shipped content folder + separator.
  static const std::string& StreamingAssetsPath();

  // Base address of the content server, ending in "/". Reads and writes the
  // `contentServerUrl` setting, so a settings file and the launcher both reach it.
  static std::string& RemoteUrl();
  // Initialise without falling back to the content server. Default false.
  static bool& Offline();
  // Editor simulation switch. Default false.
  static bool& Simulate();
  // Seconds a running download may go without new bytes before it is aborted. Default 10.
  static int32_t& DownloadTimeOut();

  // Plain concatenation: nothing is added, tested or escaped.
  static std::string GetStreamingPath(std::string_view file);  // StreamingAssetsPath + file
  static std::string GetCachePath(std::string_view file);      // SavePath + file
  static std::string GetCacheTempPath(std::string_view file);  // SavePath + file + ".temp"
  static std::string GetRemotePath(std::string_view file);     // RemoteUrl + "Bundles/" + file
};

}  // namespace Ostrel::Asset
