#pragma once
// A recording Google Sign-In layer for tests. Each call is kept as one line of text, the
// configuration as it stands when set or read; every SignIn hands out a new task that the
// test completes (from any thread) through `LastTask()`.

#include <memory>
#include <string>
#include <vector>

#include "sdk/google/google_sign_in.h"

namespace vendor::google_sign_in {

class FakeGoogleSignIn final : public IGoogleSignIn {
 public:
  explicit FakeGoogleSignIn(std::shared_ptr<std::vector<std::string>> calls) : _calls(std::move(calls)) {}

  const std::vector<std::string>& Calls() const { return *_calls; }
  // The task of the latest SignIn; nullptr before the first.
  const std::shared_ptr<SignInTask>& LastTask() const { return _lastTask; }

  void SetConfiguration(std::shared_ptr<Configuration> configuration) override;
  std::shared_ptr<Configuration> GetConfiguration() override;
  std::shared_ptr<SignInTask> SignIn() override;
  void SignOut() override;

 private:
  std::shared_ptr<std::vector<std::string>> _calls;
  std::shared_ptr<Configuration> _configuration;
  std::shared_ptr<SignInTask> _lastTask;
};

// Makes a fake the Google Sign-In layer in use and returns it; `calls` defaults to a log of its own.
std::shared_ptr<FakeGoogleSignIn> InstallFakeGoogleSignIn(
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>());

// "{<WebClientId>,RequestIdToken=<bool>,UseGameSignIn=<bool>}", or "null".
std::string Describe(const Configuration* configuration);

}  // namespace vendor::google_sign_in
