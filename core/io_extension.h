#pragma once
// File and directory helpers for the game module. Platform errors (a path that is not
// allowed, a file in use) pass through as std::filesystem::filesystem_error.

#include <string>

namespace Ostrel {

struct IOExtension {
  // Creates the directory part of `path` (with missing parents); returns `path`. A path
  // without a directory part creates nothing.
  static std::string CreateDirIfNotExists4FilePath(const std::string& path);
  // Creates the directory (with missing parents) if missing; returns `dirFullPath`.
  static std::string CreateDirIfNotExists(const std::string& dirFullPath);
  // Deletes the directory with everything in it, if it exists.
  static void DeleteDirIfExists(const std::string& dirFullPath);
  // Deletes the directory with everything in it if it exists, then creates it empty.
  static void EmptyDirIfExists(const std::string& dirFullPath);
  // Deletes the file and returns true if it exists; otherwise false.
  static bool DeleteFileIfExists(const std::string& fileFullPath);
  // Joins two path parts with one "/": an empty part gives the other one, an absolute
  // second part replaces the first.
  static std::string CombinePath(const std::string& selfPath, const std::string& toCombinePath);
};

}  // namespace Ostrel
