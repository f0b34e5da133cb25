/*
 * Selects the Facebook layer in use and answers for the desktop build, where handlers run inside
 * the call itself, before it returns.
 */
#include "sdk/facebook/facebook.h"

#include "sdk/vendor_layer.h"

namespace vendor::facebook {

IFacebook& Facebook() { return CurrentLayer<IFacebook, DesktopFacebook>(); }
void InstallFacebook(std::shared_ptr<IFacebook> layer) { InstallLayer(std::move(layer)); }

// ---- Desktop build -------------------------------------------------------------------

void DesktopFacebook::Init(std::function<void()> onInitComplete, std::function<void(bool)>,
                           const std::optional<std::string>&) {
  // Set before the handler runs, so a handler that asks IsInitialized gets true.
  _initialized = true;
  if (onInitComplete) onInitComplete();
}

void DesktopFacebook::RetrieveLoginStatus(std::function<void(const LoginStatusResult&)> handler) {
  // Failure is told by the flag alone; the error text stays empty.
  if (handler) handler(LoginStatusResult{"", true, nullptr});
}

void DesktopFacebook::LogInWithReadPermissions(const std::vector<std::string>&,
                                               std::function<void(const LoginResult&)> handler) {
  // The cancellation is carried in the raw JSON, with no error and no token, so a caller must read
  // RawResult to recognise it.
  if (handler) handler(LoginResult{R"({"cancelled":true})", "", nullptr});
}

}  // namespace vendor::facebook
