#include "engine/hash_worker.h"

#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/player.h"
#include "engine/reset.h"
#include "engine/text_encoding.h"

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

namespace {

struct Item {
  std::shared_ptr<Md5Job::State> job;
  std::string bytes;
  bool last = false;
};

class Worker {
 public:
  ~Worker() { Stop(); }

  // Starts the thread when it is not running; returns the life that jobs made now join.
  unsigned Start() {
    std::lock_guard lock(_mutex);
    if (_thread.joinable()) return _life;
    _stopping = false;
    _thread = std::thread([this] { Run(); });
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
    std::lock_guard lock(_mutex);
    _items.clear();
    _backlog = 0;
    ++_life;  // jobs of the life that ended are never fed nor finished again
  }

  void Push(Item item) {
    {
      std::lock_guard lock(_mutex);
      if (item.job->life != _life || !_thread.joinable()) return;
      item.job->pending += item.bytes.size();
      _backlog += item.bytes.size();
      _items.push_back(std::move(item));
    }
    _work.notify_one();
  }

  bool WaitIfWithin(Md5Job::State& job, std::size_t bytes) {
    std::unique_lock lock(_mutex);
    if (job.pending > bytes || job.life != _life || _held) return job.done.load();
    _finished.wait(lock, [&] { return job.done.load() || _stopping; });
    return job.done.load();
  }

  std::string Hex(const Md5Job::State& job) {
    std::lock_guard lock(_mutex);
    return job.hex;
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
  void Run() {
    std::unique_lock lock(_mutex);
    for (;;) {
      _work.wait(lock, [&] { return _stopping || (!_held && !_items.empty()); });
      if (_stopping) break;
      Item item = std::move(_items.front());
      _items.pop_front();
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

  static void Hash(const Item& item, std::string& hex) {
    EVP_DigestUpdate(item.job->md, item.bytes.data(), item.bytes.size());
    if (!item.last) return;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(item.job->md, digest, &size);
    hex = LowerHex(digest, size);
  }

  std::mutex _mutex;
  std::condition_variable _work;      // items queued or a stop asked
  std::condition_variable _finished;  // a job done, or the worker stopped
  std::deque<Item> _items;
  std::size_t _backlog = 0;
  bool _stopping = false;
  bool _held = false;  // test seam: nothing is hashed meanwhile
  unsigned _life = 0;
  std::thread _thread;
};

Worker& TheWorker() {
  static Worker worker;
  static const bool hooked = (AddResetHook(&StopHashWorker), true);
  (void)hooked;
  return worker;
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

void StopHashWorker() { TheWorker().Stop(); }

void HoldHashWorkerForTests(bool held) { TheWorker().Hold(held); }

}  // namespace engine::detail
