/*
 * Thin wrappers over std::filesystem's throwing calls, plus a path join that works on plain text.
 * Preparing a file's path goes through the directory creation, and emptying a directory is a
 * delete followed by a create.
 */
#include "core/io_extension.h"

#include <filesystem>

namespace Ostrel {

namespace fs = std::filesystem;

std::string IOExtension::CreateDirIfNotExists4FilePath(const std::string& path) {
  const fs::path dir = fs::path(path).parent_path();
  if (!dir.empty()) CreateDirIfNotExists(dir.string());
  return path;
}

std::string IOExtension::CreateDirIfNotExists(const std::string& dirFullPath) {
  if (!fs::exists(dirFullPath)) fs::create_directories(dirFullPath);
  return dirFullPath;
}

void IOExtension::DeleteDirIfExists(const std::string& dirFullPath) {
  // A path that names a regular file is left alone.
  if (fs::is_directory(dirFullPath)) fs::remove_all(dirFullPath);
}

void IOExtension::EmptyDirIfExists(const std::string& dirFullPath) {
  DeleteDirIfExists(dirFullPath);
  fs::create_directories(dirFullPath);
}

bool IOExtension::DeleteFileIfExists(const std::string& fileFullPath) {
  if (!fs::is_regular_file(fileFullPath)) return false;
  fs::remove(fileFullPath);
  return true;
}

std::string IOExtension::CombinePath(const std::string& selfPath, const std::string& toCombinePath) {
  if (toCombinePath.empty()) return selfPath;
  // The empty checks come first because front() and back() need a character. "a" with "b" gives
  // "a/b"; "a" with "/b" gives "/b".
  if (selfPath.empty() || toCombinePath.front() == '/') return toCombinePath;
  if (selfPath.back() == '/') return selfPath + toCombinePath;
  return selfPath + "/" + toCombinePath;
}

}  // namespace Ostrel
