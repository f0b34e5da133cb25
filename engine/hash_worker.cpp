#include "engine/hash_worker.h"

#include <openssl/evp.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/player.h"
#include "engine/reset.h"
#include "engine/text_encoding.h"

namespace engine {

// A flush of a file or a folder, or the start of a file's write-back. `ok` and `error` are
// set by the worker before `done`.
struct AsyncFlush::State {
  enum class Kind { File, Folder, Writeback };
  Kind kind = Kind::File;
  std::string path;
  unsigned life = 0;
  bool ok = false;
  std::string error;
  std::atomic<bool> done{false};
  std::atomic<bool> dropped{false};
};

}  // namespace engine

namespace engine::detail {

// Shared by the main thread and the worker. `md` is the worker's alone once made; the
// other fields are guarded by the worker's mutex, except the atomic flags.
struct Md5Job::State {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t pending = 0;        // bytes fed and not hashed
  unsigned life = 0;              // the worker's life it was made in
  std::string hex;                // set by the worker with `done`
  std::atomic<bool> done{false};
  std::atomic<bool> dropped{false};
  State() { EVP_DigestInit_ex(md, EVP_md5(), nullptr); }
  ~State() { EVP_MD_CTX_free(md); }
};

// A file read and hashed by the worker, one piece per turn. The descriptor and `md` are
// the worker's alone; the other fields are guarded by the worker's mutex, except the flags.
struct FileMd5Job::State {
  FileDescriptor file;
  std::string path;
  struct stat opened {};
  bool metered = false;  // reads only granted pieces (test cap)
  int permits = 0;       // granted pieces not read yet (metered)
  std::uint64_t read = 0;  // bytes asked for so far, in whole pieces
  bool parked = false;   // waiting for a grant, out of the queue (metered)
  unsigned life = 0;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::optional<std::string> md5;  // set by the worker with `done`
  std::string error;               // likewise
  std::atomic<bool> done{false};
  std::atomic<bool> dropped{false};
  State() { EVP_DigestInit_ex(md, EVP_md5(), nullptr); }
  ~State() { EVP_MD_CTX_free(md); }
};

namespace {

constexpr std::size_t kFilePiece = 1024 * 1024;

// The lower-case hex digest `md` ends with; empty when it cannot end.
std::string FinalHex(EVP_MD_CTX* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(md, digest, &size) != 1) return {};
  return LowerHex(digest, size);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The file read is still the one opened: neither replaced at its path nor changed.
bool Unchanged(const FileMd5Job::State& job) {
  struct stat now {};
  struct stat atPath {};
  return ::fstat(job.file.Get(), &now) == 0 && SameFile(now, job.opened) && ::stat(job.path.c_str(), &atPath) == 0 &&
         SameFile(atPath, job.opened);
}

// Bytes of a web request to hash, or (with `file`) the next piece of a file digest.
struct Item {
  std::shared_ptr<Md5Job::State> job;
  std::string bytes;
  bool last = false;
  std::shared_ptr<FileMd5Job::State> file;
  std::shared_ptr<AsyncFlush::State> flush;
};

class Worker {
 public:
  // `threads` above 1 only for jobs that are independent of each other (flushes).
  explicit Worker(int threads = 1) : _threads(threads) {}
  ~Worker() { Stop(); }

  // Starts the thread when it is not running; returns the life that jobs made now join.
  unsigned Start() {
    std::lock_guard lock(_mutex);
    if (_thread.joinable()) return _life;
    _stopping = false;
    _thread = std::thread([this] { Run(); });
    for (int i = 1; i < _threads; ++i) _more.emplace_back([this] { Run(); });
    return _life;
  }

  void Stop() {
    {
      std::lock_guard lock(_mutex);
      if (!_thread.joinable()) return;
      _stopping = true;
      _held = false;
    }
    _work.notify_all();
    _thread.join();
    for (auto& thread : _more) thread.join();
    _more.clear();
    std::lock_guard lock(_mutex);
    _items.clear();
    _backlog = 0;
    ++_life;  // jobs of the life that ended are never fed nor finished again
  }

  void Push(Item item) {
    {
      std::lock_guard lock(_mutex);
      if (!Running(item.flush ? item.flush->life : item.job->life)) return;
      if (item.job) item.job->pending += item.bytes.size();
      _backlog += item.bytes.size();
      _items.push_back(std::move(item));
    }
    _work.notify_one();
  }

  bool WaitIfWithin(Md5Job::State& job, std::size_t bytes) {
    std::unique_lock lock(_mutex);
    if (job.pending > bytes || !Running(job.life) || _held) return job.done.load();
    // The main thread waits: this job's bytes go first, whatever else is queued.
    std::stable_partition(_items.begin(), _items.end(), [&](const Item& item) { return item.job.get() == &job; });
    _finished.wait(lock, [&] { return job.done.load() || _stopping; });
    return job.done.load();
  }

  std::string Hex(const Md5Job::State& job) {
    std::lock_guard lock(_mutex);
    return job.hex;
  }

  void StartFile(std::shared_ptr<FileMd5Job::State> job) {
    {
      std::lock_guard lock(_mutex);
      if (!Running(job->life)) return;
      _items.push_back({nullptr, {}, false, std::move(job)});
    }
    _work.notify_one();
  }

  // Metered jobs: `pieces` more may be read; waits until they are (or the digest ended).
  void GrantAndWait(const std::shared_ptr<FileMd5Job::State>& job, int pieces) {
    std::unique_lock lock(_mutex);
    if (!Running(job->life)) return;
    job->permits += pieces;
    if (job->parked) {
      job->parked = false;
      _items.push_back({nullptr, {}, false, job});
      _work.notify_one();
    }
    if (_held) return;
    _finished.wait(lock, [&] { return job->permits == 0 || job->done.load() || _stopping; });
  }

  bool WaitIfWithin(FileMd5Job::State& job, std::size_t bytes) {
    std::unique_lock lock(_mutex);
    const auto left = static_cast<std::uint64_t>(job.opened.st_size) - std::min<std::uint64_t>(job.read, job.opened.st_size);
    if (left > bytes || job.metered || !Running(job.life) || _held) return job.done.load();
    std::stable_partition(_items.begin(), _items.end(), [&](const Item& item) { return item.file.get() == &job; });
    _finished.wait(lock, [&] { return job.done.load() || _stopping; });
    return job.done.load();
  }

  void Hold(bool held) {
    {
      std::lock_guard lock(_mutex);
      _held = held;
    }
    _work.notify_all();
  }

  std::size_t Backlog() {
    std::lock_guard lock(_mutex);
    return _backlog;
  }

 private:
  // True while a job of `life` is served: the thread runs in that life. Under the mutex.
  bool Running(unsigned life) const { return life == _life && _thread.joinable(); }

  void Run() {
    std::unique_lock lock(_mutex);
    std::string piece;
    for (;;) {
      _work.wait(lock, [&] { return _stopping || (!_held && !_items.empty()); });
      if (_stopping) break;
      Item item = std::move(_items.front());
      _items.pop_front();
      if (item.file) {
        RunFilePiece(lock, std::move(item.file), piece);
        continue;
      }
      if (item.flush) {
        RunFlush(lock, *item.flush);
        continue;
      }
      lock.unlock();
      std::string hex;
      if (!item.job->dropped.load(std::memory_order_relaxed)) Hash(item, hex);
      lock.lock();
      item.job->pending -= item.bytes.size();
      _backlog -= item.bytes.size();
      if (item.last) {
        item.job->hex = std::move(hex);
        item.job->done.store(true);
        _finished.notify_all();
      }
    }
    _finished.notify_all();
  }

  // One piece of a file digest, then the job goes to the back of the queue, so that a big
  // file never holds up the digests of downloads. Called and returns with `lock` held.
  void RunFilePiece(std::unique_lock<std::mutex>& lock, std::shared_ptr<FileMd5Job::State> job, std::string& piece) {
    if (job->dropped.load(std::memory_order_relaxed)) return;
    if (job->metered && job->permits == 0) {
      job->parked = true;
      return;
    }
    if (job->metered) --job->permits;
    lock.unlock();
    const bool finished = ReadPiece(*job, piece);
    lock.lock();
    job->read += piece.size();
    if (finished) {
      job->done.store(true);
    } else {
      _items.push_back({nullptr, {}, false, std::move(job)});
    }
    _finished.notify_all();
  }

  // Called and returns with `lock` held.
  void RunFlush(std::unique_lock<std::mutex>& lock, AsyncFlush::State& job) {
    if (job.dropped.load(std::memory_order_relaxed)) return;
    lock.unlock();
    Flush(job);
    lock.lock();
    job.done.store(true);
  }

 public:
  static void Flush(AsyncFlush::State& job) {
    switch (job.kind) {
      case AsyncFlush::State::Kind::File:
        job.ok = SyncFile(job.path, job.error);
        break;
      case AsyncFlush::State::Kind::Folder:
        job.ok = SyncFolder(job.path, job.error);
        break;
      case AsyncFlush::State::Kind::Writeback: {
        const auto file = FileDescriptor::Open(job.path, O_RDONLY);
        job.ok = file.IsOpen() && ::sync_file_range(file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
        break;
      }
    }
  }

 private:
  // True once the digest ended, with its digest or error set.
  static bool ReadPiece(FileMd5Job::State& job, std::string& piece) {
    const auto fail = [&](std::string error) {
      job.error = std::move(error);
      job.file.Close();
      return true;
    };
    // Between two pieces the file may have changed under another writer.
    if (!Unchanged(job)) return fail("File " + job.path + " changed while it was read");
    piece.resize(kFilePiece);
    ssize_t got;
    do {
      got = ::read(job.file.Get(), piece.data(), piece.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail("Cannot read file " + job.path + ": " + std::strerror(errno));
    if (got > 0 && EVP_DigestUpdate(job.md, piece.data(), static_cast<std::size_t>(got)) != 1)
      return fail("MD5 digest failed");
    if (static_cast<std::size_t>(got) == piece.size()) return false;
    if (!Unchanged(job)) return fail("File " + job.path + " changed while it was read");
    std::string hex = FinalHex(job.md);
    if (hex.empty()) return fail("MD5 digest failed");
    job.md5 = std::move(hex);
    job.file.Close();
    return true;
  }

  static void Hash(const Item& item, std::string& hex) {
    EVP_DigestUpdate(item.job->md, item.bytes.data(), item.bytes.size());
    if (item.last) hex = FinalHex(item.job->md);
  }

  std::mutex _mutex;
  std::condition_variable _work;      // items queued or a stop asked
  std::condition_variable _finished;  // a job done, or the worker stopped
  std::deque<Item> _items;
  std::size_t _backlog = 0;
  bool _stopping = false;
  bool _held = false;  // test seam: nothing is hashed meanwhile
  unsigned _life = 0;
  const int _threads;
  std::thread _thread;
  std::vector<std::thread> _more;
};

Worker& TheWorker() {
  static Worker worker;
  static const bool hooked = (AddResetHook(&StopHashWorker), true);
  (void)hooked;
  return worker;
}

// Flushes wait for the disk, up to 0.1 s on a congested queue: they have threads of their
// own, so that a digest the main thread waits for never waits behind one. Two flushes at a
// time keep the disk busy while one waits (the unpack of 200 x 1 MiB: 1.8x `cp` with one,
// 1.5x with two, no better with four).
void StopFlushWorker();
constexpr int kFlushThreads = 2;

Worker& TheFlushWorker() {
  static Worker worker(kFlushThreads);
  static const bool hooked = (AddResetHook(&StopFlushWorker), true);
  (void)hooked;
  return worker;
}

void StopFlushWorker() { TheFlushWorker().Stop(); }

std::shared_ptr<AsyncFlush::State> QueueFlush(AsyncFlush::State::Kind kind, std::string path) {
  auto state = std::make_shared<AsyncFlush::State>();
  state->kind = kind;
  state->path = std::move(path);
  if (SystemCallsReplaced()) {  // a test's calls stay on its thread
    Worker::Flush(*state);
    state->done.store(true);
    return state;
  }
  if (Player::HasQuit()) return state;  // never runs
  state->life = TheFlushWorker().Start();
  TheFlushWorker().Push({nullptr, {}, false, nullptr, state});
  return state;
}

}  // namespace

Md5Job::~Md5Job() { _state->dropped.store(true, std::memory_order_relaxed); }

void Md5Job::Feed(const char* data, std::size_t size) {
  if (size > 0) TheWorker().Push({_state, std::string(data, size), false});
}

void Md5Job::Finish() { TheWorker().Push({_state, std::string(), true}); }

bool Md5Job::IsDone() const { return _state->done.load(); }

bool Md5Job::WaitIfWithin(std::size_t bytes) { return TheWorker().WaitIfWithin(*_state, bytes); }

std::string Md5Job::Md5() const { return TheWorker().Hex(*_state); }

std::unique_ptr<Md5Job> StartMd5Job() {
  auto state = std::make_shared<Md5Job::State>();
  if (Player::HasQuit()) return std::make_unique<Md5Job>(std::move(state));  // never runs
  state->life = TheWorker().Start();
  return std::make_unique<Md5Job>(std::move(state));
}

std::size_t HashBacklog() { return TheWorker().Backlog(); }

FileMd5Job::~FileMd5Job() { _state->dropped.store(true, std::memory_order_relaxed); }

bool FileMd5Job::IsDone() const { return _state->done.load(); }

const std::optional<std::string>& FileMd5Job::Md5() const { return _state->md5; }

const std::string& FileMd5Job::Error() const { return _state->error; }

void FileMd5Job::GrantAndWait(int pieces) { TheWorker().GrantAndWait(_state, pieces); }

bool FileMd5Job::WaitIfWithin(std::size_t bytes) { return TheWorker().WaitIfWithin(*_state, bytes); }

std::unique_ptr<FileMd5Job> StartFileMd5Job(FileDescriptor file, std::string path, const struct stat& opened,
                                            bool metered) {
  auto state = std::make_shared<FileMd5Job::State>();
  state->file = std::move(file);
  state->path = std::move(path);
  state->opened = opened;
  state->metered = metered;
  auto job = std::make_unique<FileMd5Job>(state);
  if (Player::HasQuit()) return job;  // never runs
  state->life = TheWorker().Start();
  TheWorker().StartFile(std::move(state));
  return job;
}

void StopHashWorker() {
  TheWorker().Stop();
  StopFlushWorker();
}

void HoldHashWorkerForTests(bool held) { TheWorker().Hold(held); }

void HoldFlushWorkerForTests(bool held) { TheFlushWorker().Hold(held); }

}  // namespace engine::detail

namespace engine {

using detail::QueueFlush;

AsyncFlush::~AsyncFlush() { _state->dropped.store(true, std::memory_order_relaxed); }

bool AsyncFlush::IsDone() const { return _state->done.load(); }

bool AsyncFlush::Ok() const { return _state->ok; }

const std::string& AsyncFlush::Error() const { return _state->error; }

std::unique_ptr<AsyncFlush> StartFileFlush(std::string path) {
  return std::make_unique<AsyncFlush>(QueueFlush(AsyncFlush::State::Kind::File, std::move(path)));
}

std::unique_ptr<AsyncFlush> StartFolderFlush(std::string folder) {
  return std::make_unique<AsyncFlush>(QueueFlush(AsyncFlush::State::Kind::Folder, std::move(folder)));
}

void StartWriteback(const std::string& path) { QueueFlush(AsyncFlush::State::Kind::Writeback, path); }

}  // namespace engine
