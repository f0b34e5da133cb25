/*
 * Records each Google Sign-In call as text and leaves completing the sign-in to the test, which
 * reaches the pending task through LastTask.
 */
#include "sdk/google/fake_google_sign_in.h"

namespace vendor::google_sign_in {

std::string Describe(const Configuration* c) {
  if (!c) return "null";
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  return "{" + c->WebClientId + ",RequestIdToken=" + flag(c->RequestIdToken) + ",UseGameSignIn=" + flag(c->UseGameSignIn) +
         "}";
}

void FakeGoogleSignIn::SetConfiguration(std::shared_ptr<Configuration> configuration) {
  // Described before the move below empties the pointer; later changes to the shared object do not
  // alter this line.
  _calls->push_back("SetConfiguration(" + Describe(configuration.get()) + ")");
  _configuration = std::move(configuration);
}

std::shared_ptr<Configuration> FakeGoogleSignIn::GetConfiguration() {
  _calls->push_back("GetConfiguration()");
  return _configuration;
}

std::shared_ptr<SignInTask> FakeGoogleSignIn::SignIn() {
  _calls->push_back("SignIn()");
  // Replaces the previous task, so a test that needs an earlier one has to keep its own pointer.
  _lastTask = std::make_shared<SignInTask>();
  return _lastTask;
}

void FakeGoogleSignIn::SignOut() { _calls->push_back("SignOut()"); }

std::shared_ptr<FakeGoogleSignIn> InstallFakeGoogleSignIn(std::shared_ptr<std::vector<std::string>> calls) {
  auto fake = std::make_shared<FakeGoogleSignIn>(std::move(calls));
  InstallGoogleSignIn(fake);
  return fake;
}

}  // namespace vendor::google_sign_in
