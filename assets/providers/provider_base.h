#pragma once
// The common part of the bundle, asset and scene providers: a task shared by every caller
// of one description, counting their requests. `Run` (one request) queues it on the
// provider runner the first time; `Release` gives a request back, and at 0 lists it in the
// recycler, which destroys it later once it is done. Each step of a provider steps its
// loader (or the loader's bounded wait, once `WaitForAsyncComplete` was called). Stepped by
// the provider runner or a synchronous wait; main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "assets/providers/recycler.h"
#include "tasks/task.h"

namespace Ostrel::Asset {

// A synchronous load sets its wait flag, which is never cleared, and steps its loader at
// most this many times in one call, stopping as soon as the provider is done.
inline constexpr int kSyncWaitMaxUpdates = 999;

// Calls `step` while `provider` lives and is not done, at most kSyncWaitMaxUpdates times.
template <class ProviderPtr, class Step>
void StepUntilDone(const ProviderPtr& provider, Step&& step) {
  for (int i = 0; i < kSyncWaitMaxUpdates && provider && !provider->IsDone(); ++i) step();
}

// The work behind a provider of kind `Provider`. The provider calls Start when it starts,
// then Update on each step, or WaitForAsyncComplete on each step once it is waited for,
// and Destroy once, from its own Destroy. A loader reports through the provider's
// SetStatus.
template <class Provider>
class IProviderLoader {
 public:
  virtual ~IProviderLoader() = default;
  virtual void Start(Provider& provider) = 0;
  virtual void Update() = 0;
  virtual void WaitForAsyncComplete() = 0;
  virtual void Destroy() = 0;
};

class ProviderBase : public Ostrel::Task, public IRecyclable {
 public:
  ~ProviderBase() override = default;

  // Set by Destroy; a destroyed provider is never destroyed again.
  bool IsDestroyed() const final { return _isDestroyed; }
  // Done (Success or Fail) and no request outstanding.
  bool CanDestroy() const final { return IsDone() && _refCount < 1; }
  // Outstanding requests; never below 0.
  int32_t RefCount() const { return _refCount; }

  // One request: one more reference; queued on the provider runner when its status is
  // None (a running or done provider is not queued again).
  virtual void Run();
  using Task::Run;
  // One more reference, given back by Release. A scene provider takes one at every Run.
  void Retain() { ++_refCount; }
  // Gives one request back (`force`: all of them); at 0 the provider is listed in the
  // recycler. A release with no request outstanding changes nothing and logs a warning:
  // the count never goes below 0, so a later request keeps the provider alive.
  void Release(bool force = false);

  // Base behaviour: sets IsDestroyed. Overrides call it, then leave their list and drop
  // their loader.
  void Destroy() override;

  // Sets the wait flag (never cleared), then takes one step at once: the provider starts
  // if it has not, and its loader runs its bounded wait. On return the provider is done
  // unless its load needs longer (a download, an engine operation in flight); it then goes
  // on with bounded waits on the provider runner's later passes.
  void WaitForAsyncComplete();

  // How loaders report: the status and the error text (empty on Success).
  void SetStatus(TaskStatus status, std::string info);

 protected:
  ProviderBase() = default;
  using Task::SetStatus;

  bool IsWaitForAsyncComplete() const { return _isWaitForAsyncComplete; }

  // The common step of OnProcess over a loader with Update and WaitForAsyncComplete: a done
  // provider keeps its status; otherwise the loader's wait (with the wait flag) or its
  // update runs, and the status it left is returned. A null loader keeps the status.
  template <class Loader>
  TaskStatus ProcessLoader(Loader* loader) {
    if (IsDone() || !loader) return Status();
    if (_isWaitForAsyncComplete)
      loader->WaitForAsyncComplete();
    else
      loader->Update();
    return Status();
  }

  // This provider as a recyclable shared pointer.
  std::shared_ptr<ProviderBase> SharedProvider();

 private:
  bool _isDestroyed = false;
  bool _isWaitForAsyncComplete = false;
  int32_t _refCount = 0;
};

}  // namespace Ostrel::Asset
