#pragma once
// The values the system keeps as settings rather than constants, in one record with
// defaults; each subsystem adds its own members here. `Settings::Current()` is
// process-wide; `LoadFile` overrides the members that a JSON settings file names (same
// member names as below). Secret values are never logged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel {

struct Settings {
  // Content server address, ending in "/".
  std::string contentServerUrl = "http://127.0.0.1:8000/";
  // Crypto: no shipped value is known; operations that need one refuse while unset.
  std::optional<std::string> aesIv;
  std::optional<std::string> desFileIv;
  // An extra certificate bundle trusted for HTTPS (PEM file path), for tests; every web
  // request reads it when it is sent.
  std::string extraCaBundle;
  // SDK wrappers: no shipped values are known, so all are empty until a settings file
  // names them; the wrappers still set up, and each empty one is named in a warning once.
  std::string analyticsAppId;        // ThinkingData project app id (32 lower-case hex digits)
  std::string analyticsReceiverUrl;  // ThinkingData receiver address
  std::string analyticsSignKey;      // signing constant of the event upload (16 characters; secret)
  std::string attributionDevKey;     // AppsFlyer developer key (22 letters and digits)
  std::string googleWebClientId;     // OAuth web client id of Google sign-in

  // Launcher: the configuration service's HTTPS origin (no trailing "/"), and how long the
  // configuration request may take before it counts as failed (seconds; 0: no bound).
  std::string configServiceUrl;
  double configTimeoutSeconds = 15;
  // The game module's and the four metadata modules' file names, each with its own
  // extension, in the order: core library, system library, system core library, JSON library.
  std::string gameModuleName = "Game.so";
  std::vector<std::string> metadataModuleNames = {"CoreLib.so", "System.so", "System.Core.so", "Json.so"};
  // Name of the in-game log console's object; the app's own package id for the store page.
  std::string logConsoleName = "LogConsole";
  std::string storePackage = "org.ostrel.brelda";

  static Settings& Current();
  // Overrides from a JSON object file. Throws std::runtime_error naming the file and the
  // member when the file cannot be read or a member has the wrong type.
  static void LoadFile(const std::string& path);
  // The same for the text of a settings file; `path` names it in the errors. Nothing
  // changes when it throws.
  static void LoadText(std::string_view text, const std::string& path);
  // Back to the defaults.
  static void Reset();

  bool operator==(const Settings&) const = default;
};

}  // namespace Ostrel
