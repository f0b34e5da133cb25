#pragma once
// The static HTTP client: one request with an optional body and headers through the
// engine's web request facility, answered with a small result record. `Send` runs the
// request as a routine on the frame hub and calls back on the main thread; `SendAsync`
// returns a pending result that a routine awaits (`co_await pending;`), looked at every
// 100 ms of real time from an engine pump. No time-out, retry or cancellation; nothing
// is shared between requests. Main thread only.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/coroutine.h"
#include "engine/enumerator.h"

namespace engine {
class WebRequest;
}

namespace Ostrel::Net {

class HttpResultData {
 public:
  HttpResultData(bool state, std::string data) : State(state), Data(std::move(data)) {}
  // True when the request succeeded.
  bool State;
  // On success the response body as text; on failure the engine's error text.
  std::string Data;
};

// A request body: none, text (sent as its UTF-8 bytes) or bytes.
using FormData = std::variant<std::monostate, std::string, std::vector<std::uint8_t>>;
// Request headers in the order they are set.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The pending result of `SendAsync`. Done once the record (or an error) is there.
class PendingHttpResult final : public engine::IEnumerator {
 public:
  bool IsDone() const { return _result.has_value() || _error != nullptr; }
  // The record. Throws the error that ended the request instead, or std::logic_error
  // while not done.
  const HttpResultData& Result() const;
  // What was thrown while building or polling the request; nullptr when none.
  std::exception_ptr Error() const { return _error; }

  bool MoveNext() override { return !IsDone(); }
  const void* Current() const override { return nullptr; }
  void Reset() override {}

 private:
  friend class Http;
  std::optional<HttpResultData> _result;
  std::exception_ptr _error;
  std::shared_ptr<engine::WebRequest> _request;
  double _nextLook = 0;
};

class Http {
 public:
  using Callback = std::function<void(const HttpResultData&)>;

  // Starts the request as a routine on the frame hub; `callback` is called once when it
  // has ended. While the app is quitting (no frame hub) no request is started. Throws
  // std::invalid_argument when `callback` is empty.
  static void Send(const std::string& url, const FormData& formData, Callback callback, const std::string& method,
                   const std::string& responseType, const std::optional<Headers>& headers);

  // Sends at once; the pending result completes with the record, or with the error thrown
  // while building the request (a malformed address, verb or header).
  static std::shared_ptr<PendingHttpResult> SendAsync(const std::string& url, const std::optional<std::string>& formData,
                                                      const std::string& method, const std::string& responseType,
                                                      const std::optional<Headers>& headers);

 private:
  static std::shared_ptr<engine::WebRequest> GetWebRequest(const std::string& url, const FormData& formData,
                                                           const std::string& method, const std::string& responseType,
                                                           const std::optional<Headers>& headers);
  static engine::Coroutine SendYield(std::string url, FormData formData, Callback callback, std::string method,
                                     std::string responseType, std::optional<Headers> headers);
  static void PollPending();
};

}  // namespace Ostrel::Net
