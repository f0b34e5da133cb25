/*
 * Implements the one-shot sign-in task, the choice of the layer in use and the desktop sign-in. A
 * completer claims the task in BeginCompletion, writes its result, then publishes it through
 * Complete; ContinueWith may come before, between or after these steps. The other fields are plain
 * and not locked, so the order of writes and flag updates is what keeps the two threads apart.
 */
#include "sdk/google/google_sign_in.h"

#include <stdexcept>

#include "sdk/vendor_layer.h"

namespace vendor::google_sign_in {

std::string_view Name(SignInStatusCode code) {
  switch (code) {
    case SignInStatusCode::SUCCESS_CACHE: return "SUCCESS_CACHE";
    case SignInStatusCode::SUCCESS: return "SUCCESS";
    case SignInStatusCode::API_NOT_CONNECTED: return "API_NOT_CONNECTED";
    case SignInStatusCode::CANCELED: return "CANCELED";
    case SignInStatusCode::INTERRUPTED: return "INTERRUPTED";
    case SignInStatusCode::INVALID_ACCOUNT: return "INVALID_ACCOUNT";
    case SignInStatusCode::TIMEOUT: return "TIMEOUT";
    case SignInStatusCode::DEVELOPER_ERROR: return "DEVELOPER_ERROR";
    case SignInStatusCode::INTERNAL_ERROR: return "INTERNAL_ERROR";
    case SignInStatusCode::NETWORK_ERROR: return "NETWORK_ERROR";
    case SignInStatusCode::ERROR: return "ERROR";
  }
  return "UNKNOWN";
}

// ---- Task ----------------------------------------------------------------------------
// Two flags decide who runs the continuation: whichever of ContinueWith and the completion
// comes second sees the other's flag in its fetch_or, and runs it. The results and the
// continuation are written before the flag that publishes them.

void SignInTask::ContinueWith(Continuation continuation) {
  _continuation = std::move(continuation);
  const unsigned before = _flags.fetch_or(kContinued, std::memory_order_acq_rel);
  // Completion first: the flags were 1 + 2 = 3, so the continuation runs here. Without kCompleted,
  // Complete runs it later.
  if ((before & kCompleted) && _continuation) _continuation(shared_from_this());
}

void SignInTask::Complete(State state) {
  _state = state;
  const unsigned before = _flags.fetch_or(kCompleted, std::memory_order_acq_rel);
  // ContinueWith first: the flags were 1 + 4 = 5, so the continuation runs on the completing
  // thread.
  if ((before & kContinued) && _continuation) _continuation(shared_from_this());
}

void SignInTask::BeginCompletion() {
  // A flag apart from kCompleted: a second completer throws here before it can overwrite the
  // result, even while the first is still writing.
  if (_flags.fetch_or(kCompleting, std::memory_order_acq_rel) & kCompleting)
    throw std::logic_error("the sign-in task has already completed");
}

void SignInTask::SetResult(GoogleSignInUser user) {
  BeginCompletion();
  _result = std::move(user);
  Complete(State::RanToCompletion);
}

void SignInTask::SetException(TaskError error) {
  BeginCompletion();
  _error = std::move(error);
  Complete(State::Faulted);
}

void SignInTask::SetCanceled() {
  BeginCompletion();
  Complete(State::Canceled);
}

// ---- Layer ---------------------------------------------------------------------------

IGoogleSignIn& GoogleSignIn() { return CurrentLayer<IGoogleSignIn, DesktopGoogleSignIn>(); }
void InstallGoogleSignIn(std::shared_ptr<IGoogleSignIn> layer) { InstallLayer(std::move(layer)); }

std::shared_ptr<SignInTask> DesktopGoogleSignIn::SignIn() {
  // Owned by a shared_ptr from the start, as shared_from_this needs one when the continuation
  // runs.
  auto task = std::make_shared<SignInTask>();
  task->SetCanceled();
  return task;
}

}  // namespace vendor::google_sign_in
