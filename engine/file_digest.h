#pragma once
// The MD5 digest of a file, read and hashed by the engine's hash worker (hash_worker.h) in
// pieces of 1 MiB, so that no file size takes frame time; `Step` looks whether the digest
// is ready, and waits for the last piece (a small file is done at its first step). The
// file must stay as it was while it is read: a file deleted, replaced, grown, shrunk or
// rewritten between two pieces ends the digest with an error instead of a digest of bytes
// that are no longer there. Under the test cap of frame budgets
// (`FrameBudget::SetSlicesPerFrameForTests`) the worker reads only the pieces each `Step`
// grants within the shared digest budget, and `Step` waits for them, so that a test sees
// the read span frames. Main thread only.

#include <memory>
#include <optional>
#include <string>

namespace engine {

namespace detail {
class FileMd5Job;
}

class FileDigest {
 public:
  // Opens `path`; a file that cannot be opened ends the digest with an error at once.
  explicit FileDigest(std::string path);
  // Stops the reading.
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  // True once done (see `Md5` and `Error`).
  bool Step();
  bool IsDone() const { return _done; }
  // Lower-case hex MD5 of the whole file, once done without an error.
  const std::optional<std::string>& Md5() const { return _md5; }
  // Why the digest failed; empty otherwise.
  const std::string& Error() const { return _error; }

 private:
  bool Fail(std::string error);

  std::string _path;
  std::unique_ptr<detail::FileMd5Job> _job;
  bool _metered = false;  // made under the test cap: Step grants the worker its pieces
  bool _done = false;
  std::optional<std::string> _md5;
  std::string _error;
};

}  // namespace engine
