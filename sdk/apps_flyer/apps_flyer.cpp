/*
 * Gives access to the attribution layer in use and replaces it, with DesktopAppsFlyer as the
 * fallback type.
 */
#include "sdk/apps_flyer/apps_flyer.h"

#include "sdk/vendor_layer.h"

namespace vendor::appsflyer {

IAppsFlyer& AppsFlyer() { return CurrentLayer<IAppsFlyer, DesktopAppsFlyer>(); }
void InstallAppsFlyer(std::shared_ptr<IAppsFlyer> layer) { InstallLayer(std::move(layer)); }

}  // namespace vendor::appsflyer
