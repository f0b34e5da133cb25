#pragma once
// The MD5 digest of a file read in slices across frames: each `Step` reads 1 MiB pieces
// while the engine's shared digest budget of 2 ms per frame lasts (at least one piece per
// frame: 1 MiB of MD5 takes about 2 ms), so that no file size makes a frame long. The file must stay as it was while it is
// read: a file deleted, replaced, grown, shrunk or rewritten between two slices ends the
// digest with an error instead of a digest of bytes that are no longer there.
// Main thread only.

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/file_util.h"

namespace engine {

class FileDigest {
 public:
  // Opens `path`; a file that cannot be opened ends the digest with an error at once.
  explicit FileDigest(std::string path);
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  // Reads on within this frame's budget. True once done (see `Md5` and `Error`).
  bool Step();
  bool IsDone() const { return _done; }
  // Lower-case hex MD5 of the whole file, once done without an error.
  const std::optional<std::string>& Md5() const { return _md5; }
  // Why the digest failed; empty otherwise.
  const std::string& Error() const { return _error; }

 private:
  bool Fail(std::string error);
  // Ends the digest and lets go of the file and the buffers.
  bool Finish();
  bool Unchanged() const;

  struct Context;
  std::string _path;
  FileDescriptor _file;
  struct stat _opened {};
  std::unique_ptr<Context> _context;
  std::string _buffer;
  bool _done = false;
  std::optional<std::string> _md5;
  std::string _error;
};

}  // namespace engine
