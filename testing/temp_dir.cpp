/*
 * Makes a uniquely named folder for a test, fills it with files on request and deletes it with the
 * object. ReadFile is the counterpart for checking results and works on any path, not just those
 * inside such a folder.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <utility>

#include "engine/file_util.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the folder, so it needs a writable
  // string, which then holds the final name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  _path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With `ec` a failed removal is ignored instead of thrown, as an exception leaving a destructor
  // would end the process.
  std::filesystem::remove_all(_path, ec);
}

std::string TempDir::Write(std::string_view relative, std::string_view bytes) const {
  // An absolute `relative` would replace `_path` altogether and land outside the folder.
  const auto full = _path / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, since writing to such a stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full.string();
}

std::string ReadFile(const std::string& path) {
  auto bytes = engine::ReadFileBytes(path);
  if (!bytes) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::move(*bytes);
}

}  // namespace testing_support
