#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return _path; }
  std::string Str() const { return _path.string(); }
  // Path of `relative` inside the folder.
  std::string operator/(std::string_view relative) const { return (_path / relative).string(); }

  // Writes `bytes` to `relative` (parents made) and returns its full path.
  std::string Write(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path _path;
};

// The whole file as bytes; fails the current test when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace testing_support
