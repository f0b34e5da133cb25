#pragma once
// The engine's one worker thread of its own: it computes the MD5 digest of the bytes a web
// request stores, so that hashing a download takes no frame time on the main thread. The
// main thread hands a job its bytes in order and asks for the digest at the end; the worker
// touches only the job's queued bytes and digest, and the main thread reads the finished
// digest in its pump. Nothing above engine/ sees the thread or a job.
//
// Life: the thread starts with the first job, and is stopped (joined, every queued byte
// dropped) at quit, at a test reset and at process exit; a job of before never finishes.
// A job made after a reset starts the thread again; after quit none does (its digest never
// finishes: the app is leaving). Jobs are made and fed on the main thread.

#include <cstddef>
#include <memory>
#include <string>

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
  // tail of a reply, a fraction of a millisecond of work); returns IsDone().
  bool WaitIfWithin(std::size_t bytes);
  // Lower-case hex digest, once done.
  std::string Md5() const;

 private:
  std::shared_ptr<State> _state;
};

// A job of its own for each digest; starts the worker when it is not running.
std::unique_ptr<Md5Job> StartMd5Job();
// Bytes fed to all jobs and not hashed yet: writers pause above a bound of their choosing
// so that a fast link cannot fill memory with bytes waiting for the worker.
std::size_t HashBacklog();
// Stops the worker and drops what is queued (quit, test reset).
void StopHashWorker();
// Test seam: while held, the worker hashes nothing and nobody waits for it, so that a test
// sees a request whose transfer ended before its digest. Cleared when the worker stops.
void HoldHashWorkerForTests(bool held);

}  // namespace engine::detail
