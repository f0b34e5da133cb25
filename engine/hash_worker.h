#pragma once
// The engine's worker threads. The hash thread computes the MD5 digest of the bytes a web
// request stores, and reads and hashes whole files for `FileDigest`, so that hashing takes
// no frame time on the main thread. The main thread hands a job its bytes (or its file) and
// reads the finished digest in its pump; the worker touches only the job's queued bytes,
// file and digest. A file is read one piece per turn, taking turns with the other jobs.
// Nothing above engine/ sees the thread or a job. Flushes (engine::AsyncFlush, and
// engine::StartWriteback) run the same way on two threads of their own, two at a time, so
// that a digest the main thread waits for never waits behind a slow disk.
//
// Life: the thread starts with the first job, and is stopped (joined, every queued byte
// dropped) at quit, at a test reset and at process exit; a job of before never finishes.
// A job made after a reset starts the thread again; after quit none does (its digest never
// finishes: the app is leaving). Jobs are made and fed on the main thread.

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "engine/file_util.h"

namespace engine::detail {

class Md5Job {
 public:
  struct State;
  explicit Md5Job(std::shared_ptr<State> state) : _state(std::move(state)) {}
  // Drops the job: bytes still queued for it are skipped.
  ~Md5Job();
  Md5Job(const Md5Job&) = delete;
  Md5Job& operator=(const Md5Job&) = delete;

  // Queues a copy of `size` bytes for the digest.
  void Feed(const char* data, std::size_t size);
  // No more bytes: the worker ends the digest. Once only.
  void Finish();
  // True once the digest of every byte fed is ready (after Finish).
  bool IsDone() const;
  // After Finish: waits for the digest when at most `bytes` are still to be hashed (the
  // tail of a reply, a fraction of a millisecond of work; its bytes go first then);
  // returns IsDone().
  bool WaitIfWithin(std::size_t bytes);
  // Lower-case hex digest, once done.
  std::string Md5() const;

 private:
  std::shared_ptr<State> _state;
};

// The digest of a whole file, read by the worker in pieces of 1 MiB. The file must stay as
// it was opened (`opened`): one replaced, deleted or changed between two pieces ends the
// digest with an error. Main thread only; dropping the job stops the reading.
class FileMd5Job {
 public:
  struct State;
  explicit FileMd5Job(std::shared_ptr<State> state) : _state(std::move(state)) {}
  ~FileMd5Job();
  FileMd5Job(const FileMd5Job&) = delete;
  FileMd5Job& operator=(const FileMd5Job&) = delete;

  bool IsDone() const;
  // Once done: the lower-case hex digest, or why it failed.
  const std::optional<std::string>& Md5() const;
  const std::string& Error() const;
  // Waits for the digest when at most `bytes` of the file are still to be read (its pieces
  // go first then); returns IsDone(). Metered jobs never wait here.
  bool WaitIfWithin(std::size_t bytes);
  // A metered job reads only the pieces granted to it: grants `pieces` more and waits until
  // they are read, so that a test sees pieces and frames in lockstep.
  void GrantAndWait(int pieces);

 private:
  std::shared_ptr<State> _state;
};

// A job of its own for each digest; starts the worker when it is not running.
std::unique_ptr<Md5Job> StartMd5Job();
std::unique_ptr<FileMd5Job> StartFileMd5Job(FileDescriptor file, std::string path, const struct stat& opened,
                                            bool metered);
// Bytes fed to all jobs and not hashed yet: writers pause above a bound of their choosing
// so that a fast link cannot fill memory with bytes waiting for the worker.
std::size_t HashBacklog();
// Stops the worker and the flush worker and drops what is queued (quit, test reset).
void StopHashWorker();
// Test seam: while held, the worker hashes nothing and nobody waits for it, so that a test
// sees a request whose transfer ended before its digest. Cleared when the worker stops.
void HoldHashWorkerForTests(bool held);
// The same for the flush worker (AsyncFlush, StartWriteback).
void HoldFlushWorkerForTests(bool held);

}  // namespace engine::detail
