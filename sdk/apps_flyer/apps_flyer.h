#pragma once
// Our interface to the AppsFlyer attribution SDK: exactly the calls the attribution
// wrapper makes. The desktop build does nothing (there is no attribution here); the
// recording fake is fake_apps_flyer.h. Main thread only.

#include <memory>
#include <string>

namespace vendor::appsflyer {

// Receives the conversion data of the install; the wrapper passes none.
class IConversionListener {
 public:
  virtual ~IConversionListener() = default;
};

class IAppsFlyer {
 public:
  virtual ~IAppsFlyer() = default;
  virtual void setIsDebug(bool debug) = 0;
  // May throw: an SDK that cannot initialise raises its error here.
  virtual void initSDK(const std::string& devKey, const std::string& appID, IConversionListener* listener) = 0;
  virtual void startSDK() = 0;
};

class DesktopAppsFlyer final : public IAppsFlyer {
 public:
  void setIsDebug(bool) override {}
  void initSDK(const std::string&, const std::string&, IConversionListener*) override {}
  void startSDK() override {}
};

// The layer in use: the desktop build unless a test installed another one.
IAppsFlyer& AppsFlyer();
// nullptr brings the desktop build back.
void InstallAppsFlyer(std::shared_ptr<IAppsFlyer> layer);

}  // namespace vendor::appsflyer
