#pragma once
// Our interface to the Google Sign-In plugin: exactly the calls and results the Google
// login wrapper uses. A sign-in returns a task that completes once; its continuation runs
// on the thread that completes it, which need not be the main thread. Desktop build: no
// account exists here, so a sign-in ends cancelled; the recording fake is
// fake_google_sign_in.h.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vendor::google_sign_in {

enum class SignInStatusCode {
  SUCCESS_CACHE, SUCCESS, API_NOT_CONNECTED, CANCELED, INTERRUPTED, INVALID_ACCOUNT,
  TIMEOUT, DEVELOPER_ERROR, INTERNAL_ERROR, NETWORK_ERROR, ERROR,
};
std::string_view Name(SignInStatusCode code);

struct SignInError {
  SignInStatusCode Status = SignInStatusCode::ERROR;
  std::string Message;
};

// The error of a faulted task: its text and the errors it gathers (sign-in errors).
struct TaskError {
  std::string Text;
  std::vector<SignInError> InnerErrors;
};

struct GoogleSignInUser {
  std::string UserId;
  std::string IdToken;  // secret: never logged
};

// The asynchronous result of a sign-in. Completed once, from any thread; ContinueWith is
// called once, on the main thread. The continuation runs exactly once: on the completing
// thread, or within ContinueWith when the task has already completed.
class SignInTask : public std::enable_shared_from_this<SignInTask> {
 public:
  using Continuation = std::function<void(const std::shared_ptr<const SignInTask>&)>;

  bool IsCompleted() const { return _flags.load(std::memory_order_acquire) & kCompleted; }
  // Meaningful once completed.
  bool IsFaulted() const { return _state == State::Faulted; }
  bool IsCanceled() const { return _state == State::Canceled; }
  const TaskError& Exception() const { return _error; }
  const GoogleSignInUser& Result() const { return _result; }

  void ContinueWith(Continuation continuation);

  // For the layer's builds. Each throws std::logic_error when the task was completed before.
  void SetResult(GoogleSignInUser user);
  void SetException(TaskError error);
  void SetCanceled();

 private:
  enum class State { Running, RanToCompletion, Faulted, Canceled };
  static constexpr unsigned kCompleting = 1, kCompleted = 2, kContinued = 4;

  void BeginCompletion();
  void Complete(State state);

  State _state = State::Running;
  TaskError _error;
  GoogleSignInUser _result;
  Continuation _continuation;
  std::atomic<unsigned> _flags{0};
};

struct Configuration {
  std::string WebClientId;
  bool RequestIdToken = false;
  bool UseGameSignIn = false;
};

class IGoogleSignIn {
 public:
  virtual ~IGoogleSignIn() = default;
  // The plugin's configuration (`GoogleSignIn.Configuration`), shared with the caller.
  virtual void SetConfiguration(std::shared_ptr<Configuration> configuration) = 0;
  virtual std::shared_ptr<Configuration> GetConfiguration() = 0;
  // Sign-in and sign-out on the plugin's default instance.
  virtual std::shared_ptr<SignInTask> SignIn() = 0;
  virtual void SignOut() = 0;
};

class DesktopGoogleSignIn final : public IGoogleSignIn {
 public:
  void SetConfiguration(std::shared_ptr<Configuration> configuration) override { _configuration = std::move(configuration); }
  std::shared_ptr<Configuration> GetConfiguration() override { return _configuration; }
  // A task already cancelled.
  std::shared_ptr<SignInTask> SignIn() override;
  void SignOut() override {}

 private:
  std::shared_ptr<Configuration> _configuration;
};

// The layer in use: the desktop build unless a test installed another one.
IGoogleSignIn& GoogleSignIn();
// nullptr brings the desktop build back.
void InstallGoogleSignIn(std::shared_ptr<IGoogleSignIn> layer);

}  // namespace vendor::google_sign_in
