#pragma once
// The registry of SDK wrappers: it owns one wrapper per outside SDK, sets them all up in
// registration order in one pass and reports one overall status; the game looks wrappers
// up by class or identifier. The launcher starts the pass once at start-up. A wrapper is
// never removed; the registry lives for the whole process (a test reset replaces it).
// Main thread only; no locks.

#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/reset.h"
#include "sdk/sdk_types.h"

namespace Ostrel::SDK {

class ThirdSDK {
 public:
  // The one registry, created empty on first use.
  static ThirdSDK& Inst();

  ThirdSDK() = default;
  ThirdSDK(const ThirdSDK&) = delete;
  ThirdSDK& operator=(const ThirdSDK&) = delete;
  // Calls OnTeardown of every wrapper, in registration order.
  ~ThirdSDK();

  // Registers ThinkingDataSDK, GoogleLoginSDK, FacebookLoginSDK and AppsFlyerSDK, in this
  // order, then sets up every registered wrapper. `callback` gets the overall status once
  // every entry has answered: Succeed when all succeeded, else Failed, without an error.
  // The four wrappers answer within their Setup, so the callback has run when this
  // returns. A wrapper whose Setup throws ends the pass: the exception leaves this call,
  // the wrappers behind it are not set up and the callback is not called. A second call
  // registers the four again (each class is then listed twice) and sets up every entry.
  void Setup(SDKActionCallback callback);
  // The same with wrappers of the caller's in place of the four (the seam for tests).
  void SetupWith(SDKActionCallback callback, std::vector<std::unique_ptr<IThirdSDK>> wrappers);

  // The first registered wrapper of class T or derived from it; nullptr when none.
  // Borrowed: the registry keeps it for the life of the process.
  template <class T>
    requires std::derived_from<T, IThirdSDK>
  T* GetSDK() const {
    for (const auto& sdk : sdks)
      if (auto* found = dynamic_cast<T*>(sdk.get())) return found;
    return nullptr;
  }
  // The first registered wrapper whose sdkId is `id`; nullptr when none.
  IThirdSDK* GetSDK(SDKID id) const;
  // Every registered wrapper of class T or derived from it, in registration order; empty
  // when none.
  template <class T>
    requires std::derived_from<T, IThirdSDK>
  std::vector<T*> GetAllSDK() const {
    std::vector<T*> all;
    for (const auto& sdk : sdks)
      if (auto* found = dynamic_cast<T*>(sdk.get())) all.push_back(found);
    return all;
  }

  // False until the first set-up pass has completed; then true for good.
  bool isReady() const { return _isReady; }

 private:
  void CheckAndSetupRegistedSDK();
  void SetUpCallBack(IThirdSDK& sdk, SDKActionStatus st, const SDKException* exp);

  std::vector<std::unique_ptr<IThirdSDK>> sdks;
  bool _isReady = false;
  SDKActionCallback stepCallback;
  std::int32_t initSucceedCount = 0;
  std::int32_t initFailCount = 0;
};

namespace detail {

template <class T>
struct InstCache {
  T* inst = nullptr;
};

// A wrapper class's `Inst`: the first registered wrapper of class T, cached once found;
// a miss is not cached, so a read before Setup asks again next time.
template <class T>
T* CachedInst() {
  auto& cache = engine::ProcessState<InstCache<T>>().inst;
  if (!cache) cache = ThirdSDK::Inst().GetSDK<T>();
  return cache;
}

}  // namespace detail

}  // namespace Ostrel::SDK
