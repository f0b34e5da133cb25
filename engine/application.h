#pragma once
// Facts about the application and its settings: folders, editor flag, operating system,
// frame-rate and vertical sync settings, and the quit request that the host loop reads.

#include <string>

namespace engine {

struct Application {
  // Folder for data that lasts across runs; defaults to "./persistent".
  static const std::string& PersistentDataPath();
  static void SetPersistentDataPath(std::string path);
  // Folder of the content shipped with the app; defaults to "./StreamingAssets".
  static const std::string& StreamingAssetsPath();
  static void SetStreamingAssetsPath(std::string path);

  // The project's asset folder ("<working folder>/Assets" unless set).
  static const std::string& DataPath();
  static void SetDataPath(std::string path);

  static bool IsEditor();
  static void SetIsEditor(bool editor);
  // E.g. "Linux 6.1.0 x86_64"; settable for tests.
  static const std::string& OperatingSystem();
  static void SetOperatingSystem(std::string text);

  static int TargetFrameRate();
  static void SetTargetFrameRate(int fps);
  static int VSyncCount();
  static void SetVSyncCount(int count);

  // Asks the host to end the process with `exitCode`; the host loop reads the flag.
  static void Quit(int exitCode = 0);
  static bool QuitRequested();
  static int ExitCode();
};

}  // namespace engine
