#pragma once
// The load and check steps that both bundle loaders share: open the bundle file at a path,
// synchronously or through the engine's asynchronous request, and report the outcome into
// the bundle provider. Internal to the loaders; main thread only.

#include <memory>
#include <string>

#include "engine/asset_bundle.h"
#include "engine/handle.h"

namespace Ostrel::Asset {

class BundledProvider;

namespace detail {

class BundleFileLoad {
 public:
  // With `wait`, loads the bundle at once; otherwise starts an asynchronous request.
  void Load(const std::string& path, bool wait);
  // False while an asynchronous request is unfinished and `wait` is not set. Otherwise
  // takes the bundle (forcing an unfinished request to complete), reports the outcome
  // into `provider` and returns true.
  bool Check(BundledProvider& provider, bool wait);
  // Fail with "failed load assetBundle : " + the bundle's name, the same text logged as an
  // error.
  static void ReportFailure(BundledProvider& provider);
  // The Load and Check steps of a bundle loader whose `Steps` name Load, Check and Done:
  // from Load, loads `path` and goes on to Check in the same call; from Check, goes on to
  // Done once the outcome is reported. Any other step is left alone.
  template <class Steps>
  void Advance(Steps& step, BundledProvider& provider, const std::string& path, bool wait) {
    if (step == Steps::Load) {
      Load(path, wait);
      step = Steps::Check;
    }
    if (step == Steps::Check && Check(provider, wait)) step = Steps::Done;
  }
  // Drops the request; the bundle stays with the provider.
  void Drop() { _request.reset(); }

  const engine::Handle<engine::AssetBundle>& Bundle() const { return _bundle; }

 private:
  std::shared_ptr<engine::AssetBundleCreateRequest> _request;
  engine::Handle<engine::AssetBundle> _bundle;
};

}  // namespace detail
}  // namespace Ostrel::Asset
