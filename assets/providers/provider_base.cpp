/*
 * Counts the requests on a shared provider and ties the count to its life. The first Run queues
 * the task, and the Release that reaches 0 lists it in the recycler.
 */
#include "assets/providers/provider_base.h"

#include "assets/task_runner.h"
#include "engine/log.h"

namespace Ostrel::Asset {

std::shared_ptr<ProviderBase> ProviderBase::SharedProvider() {
  return std::static_pointer_cast<ProviderBase>(shared_from_this());
}

void ProviderBase::Run() {
  ++_refCount;
  if (Status() == TaskStatus::None) Task::Run(&TaskRunner::ProviderRunner);
}

void ProviderBase::Release(bool force) {
  if (force) {
    _refCount = 0;
    Recycler::Add(SharedProvider());
    return;
  }
  if (_refCount <= 0) {
    engine::Debug::LogWarning("Provider released more often than it was requested; its count stays 0");
    return;
  }
  // Listing is not final: a Run before the recycler's pass raises the count, and CanDestroy is
  // false again.
  if (--_refCount <= 0) Recycler::Add(SharedProvider());
}

void ProviderBase::Destroy() { _isDestroyed = true; }

void ProviderBase::WaitForAsyncComplete() {
  _isWaitForAsyncComplete = true;
  Process();
}

void ProviderBase::SetStatus(TaskStatus status, std::string info) {
  SetStatus(status);
  _errorMsg = std::move(info);
}

}  // namespace Ostrel::Asset
