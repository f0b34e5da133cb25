/*
 * Builds web requests and runs them by two routes. Send hands the SendYield routine to the frame
 * hub, and the callback gets the result when the routine resumes. SendAsync sends at once and puts
 * a pending result on a shared list, which PollPending, added as an engine pump on first use,
 * visits until the entry holds a result or an error. Both routes build through GetWebRequest and
 * read the outcome through ResultOf.
 */
#include "net/http.h"

#include <stdexcept>

#include "core/frame_hub.h"
#include "core/settings.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/time.h"
#include "engine/web_request.h"

namespace Ostrel::Net {
namespace {

constexpr double kPollInterval = 0.1;  // seconds of real time between looks

struct AsyncState {
  std::vector<std::shared_ptr<PendingHttpResult>> pending;
  // Kept beside the list, so PollPending is added once for this state however many requests
  // follow.
  bool pumpRegistered = false;
};

AsyncState& Async() { return engine::ProcessState<AsyncState>(); }


HttpResultData ResultOf(const engine::WebRequest& request) {
  if (request.Succeeded()) return HttpResultData(true, request.Text());
  return HttpResultData(false, request.Error());
}

}  // namespace

const HttpResultData& PendingHttpResult::Result() const {
  if (_error) std::rethrow_exception(_error);
  if (!_result) throw std::logic_error("the HTTP request has not finished");
  return *_result;
}

std::shared_ptr<engine::WebRequest> Http::GetWebRequest(const std::string& url, const FormData& formData,
                                                        const std::string& method, const std::string& responseType,
                                                        const std::optional<Headers>& headers) {
  auto request = std::make_shared<engine::WebRequest>(url, method);
  // get_if gives null for an alternative that is not held, so at most one SetBody call runs.
  if (const auto* text = std::get_if<std::string>(&formData); text && !text->empty()) request->SetBody(*text);
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&formData); bytes && !bytes->empty())
    request->SetBody(std::string(bytes->begin(), bytes->end()));
  if (headers)
    for (const auto& [name, value] : *headers) request->SetRequestHeader(name, value);
  // Last, so it replaces a Content-Type that the headers held.
  request->SetRequestHeader("Content-Type", "application/" + responseType);
  return request;
}

void Http::Send(const std::string& url, const FormData& formData, Callback callback, const std::string& method,
                const std::string& responseType, const std::optional<Headers>& headers) {
  if (!callback) throw std::invalid_argument("Http.Send needs a callback");
  auto* hub = FrameHub::Inst();
  if (!hub) return;  // the app is quitting
  hub->StartCoroutine(SendYield(url, formData, std::move(callback), method, responseType, headers));
}

// The parameters are taken by value because the routine outlives the call to Send; references
// would dangle after the first suspension.
engine::Coroutine Http::SendYield(std::string url, FormData formData, Callback callback, std::string method,
                                  std::string responseType, std::optional<Headers> headers) {
  auto request = GetWebRequest(url, formData, method, responseType, headers);
  request->Send();
  co_await request;
  const HttpResultData result = ResultOf(*request);
  callback(result);
  request.reset();
}

std::shared_ptr<PendingHttpResult> Http::SendAsync(const std::string& url, const std::optional<std::string>& formData,
                                                   const std::string& method, const std::string& responseType,
                                                   const std::optional<Headers>& headers) {
  auto pending = std::make_shared<PendingHttpResult>();
  try {
    const FormData body = formData ? FormData(*formData) : FormData();
    pending->_request = GetWebRequest(url, body, method, responseType, headers);
    // Thrown so that a recorded build error ends in the catch below like any other: the result is
    // done on return and never joins the list.
    if (!pending->_request->BuildError().empty()) throw std::invalid_argument(pending->_request->BuildError());
    pending->_request->Send();
  } catch (...) {
    pending->_error = std::current_exception();
    pending->_request.reset();
    return pending;
  }
  // Due at once, so the next pump run takes the first look.
  pending->_nextLook = engine::Time::RealtimeSinceStartup();
  auto& state = Async();
  state.pending.push_back(pending);
  if (!state.pumpRegistered) {
    engine::Player::AddPump(&Http::PollPending);
    state.pumpRegistered = true;
  }
  return pending;
}

void Http::PollPending() {
  auto& state = Async();
  const double now = engine::Time::RealtimeSinceStartup();
  // A copy, because the loop erases from the shared list and would otherwise invalidate its own
  // iterators.
  const auto pending = state.pending;
  for (const auto& p : pending) {
    // A look at 2.00 s that finds the request running sets the next to 2.10 s, so a pump run at
    // 2.05 s skips it.
    if (now < p->_nextLook) continue;
    try {
      if (!p->_request->IsDone()) {
        p->_nextLook = now + kPollInterval;
        continue;
      }
      p->_result = ResultOf(*p->_request);
    } catch (...) {
      // Ends this entry alone; the loop goes on to the others, and Result rethrows the error to
      // its caller.
      p->_error = std::current_exception();
    }
    p->_request.reset();
    std::erase(state.pending, p);
  }
}

}  // namespace Ostrel::Net
