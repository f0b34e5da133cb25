/*
 * Turns each call into one line of a log held by shared pointer, so a test can hand the same log
 * to several recorders and check the order across them.
 */
#include "sdk/apps_flyer/fake_apps_flyer.h"

#include <stdexcept>

namespace vendor::appsflyer {

void FakeAppsFlyer::setIsDebug(bool debug) { _calls->push_back(std::string("setIsDebug(") + (debug ? "true" : "false") + ")"); }

void FakeAppsFlyer::initSDK(const std::string& devKey, const std::string& appID, IConversionListener* listener) {
  _calls->push_back("initSDK(" + devKey + "," + appID + "," + (listener ? "listener" : "null") + ")");
  // The throw comes after the record, so the log of a failed Setup ends with the initSDK line.
  if (initError) throw std::runtime_error(*initError);
}

void FakeAppsFlyer::startSDK() { _calls->push_back("startSDK()"); }

std::shared_ptr<FakeAppsFlyer> InstallFakeAppsFlyer(std::shared_ptr<std::vector<std::string>> calls) {
  // `calls` must not be null, since the recording methods dereference it unchecked.
  auto fake = std::make_shared<FakeAppsFlyer>(std::move(calls));
  InstallAppsFlyer(fake);
  return fake;
}

}  // namespace vendor::appsflyer
