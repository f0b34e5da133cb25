#pragma once
// Engine operations that finish in a later frame: bundle loads, asset loads from a bundle,
// scene loads. An operation started in frame N (or between frames N and N+1) finishes in
// the engine pump at the start of frame N+1, never inside the call that started it, unless
// its work goes in slices over several frames (a bundle file is read within a share of each
// frame) or the frame's share for finishing operations is spent (2 ms, the first 64 always
// granted; frame_budget.h): it then finishes in the pump of a later frame. Operations
// finish in the order they were started, so those behind a sliced or deferred one wait for
// it. Reading a result of an unfinished operation finishes it in that call (`Complete`).
// Routines wait for one with `co_await request` (the IEnumerator face polls `isDone` and
// never advances the work). Main thread only.

#include <memory>

#include "engine/enumerator.h"

namespace engine {

class AsyncOperation : public IEnumerator, public std::enable_shared_from_this<AsyncOperation> {
 public:
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;
  ~AsyncOperation() override = default;

  bool isDone() const { return _done; }
  // 0 until the operation is done, then 1.
  float progress() const { return _done ? 1.0f : 0.0f; }

  bool MoveNext() override { return !_done; }
  const void* Current() const override { return nullptr; }
  void Reset() override {}

 protected:
  AsyncOperation() = default;

  // Queues the operation for the pump of the next frame. Call once, right after creation
  // (the object must be owned by a shared_ptr).
  void Schedule();
  // Runs the work now if it has not run yet; safe to call more than once.
  void Complete();
  // The work; runs exactly once, from the pump or from Complete.
  virtual void Execute() = 0;
  // A slice of the work ahead of Execute, called by the pump in each frame until it
  // returns true; Execute then runs in the same pump. `wanted` is false once nobody but
  // the engine holds the operation: a sliced operation may then give up its work. By
  // default there is nothing to slice.
  virtual bool Advance(bool wanted) {
    (void)wanted;
    return true;
  }

 private:
  friend struct AsyncOperationPump;
  bool _done = false;
  long long _startFrame = 0;
};

}  // namespace engine
