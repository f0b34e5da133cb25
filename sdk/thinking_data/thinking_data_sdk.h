#pragma once
// The analytics wrapper. Setup starts the ThinkingData SDK (which then tracks its automatic
// app events on its own); Send uploads one of the system's own records as a JSON body in
// an HTTP POST with signed headers to `AnalysisUrl`, which the launcher fills from the
// publishing configuration. Records sent before Setup, after OnTeardown or while
// `AnalysisUrl` is empty are dropped silently; a failed upload is only logged.
// Main thread only: Send returns once the request is started, and its reply line is
// written from a later frame.

#include <string>
#include <string_view>

#include "core/event_dispatcher.h"
#include "net/http.h"
#include "sdk/sdk_types.h"
#include "sdk/thinking_data/thinking_data.h"

namespace Ostrel::SDK {

class ThinkingDataSDK : public IThirdSDK {
 public:
  // The event name under which records travel on the wrapper's own dispatcher.
  static constexpr char ThinkingDataEventKey[] = "ThinkingDataEventKey";

  // The registered analytics wrapper; nullptr until Setup registered one. Borrowed.
  static ThinkingDataSDK* Inst();
  // The address records are posted to, read at each upload; "" until the launcher stores
  // the configuration's analytics address in it. A test reset empties it.
  static std::string& AnalysisUrl();

  ThinkingDataSDK() = default;

  bool isReady() const override { return _isReady; }
  SDKID sdkId() const override { return SDKID::ThinkingData; }
  // Starts the SDK, answers Succeed, then becomes ready and starts listening for records.
  void Setup(SDKActionCallback callback) override;
  // Stops listening: records sent afterwards are dropped.
  void OnTeardown() override;

  // Uploads `data` (within this call up to the start of the request) when the wrapper is
  // listening and `AnalysisUrl` holds an address. `data` is read during the call only.
  void Send(const IThinkingDataBase& data);

  // MD5 (RFC 1321) of the UTF-8 bytes of `input`: 32 lower-case hex digits.
  static std::string GetMD5(std::string_view input);

 private:
  static const std::string& AppIdPro();
  // OnResp bound to this wrapper: equal each time, so Off finds what On registered.
  IEventDispatcher::Listener UploadListener();
  void OnResp(EventArgs& eventData);
  // TableName, Flag, uuid, roleId, token, t, sign, in this order.
  static Net::Headers GetHeader(const std::string& tableName);

  EventDispatcher _eventDispatcher;
  bool _isReady = false;
};

}  // namespace Ostrel::SDK
