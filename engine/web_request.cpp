/*
 * Carries a request from its address to its result, over libcurl or from the shipped folder. The
 * constructor sorts the address, Send() enters the request in a process-wide active list and takes
 * the first step, and the frame pumps go on until Complete() removes it. Body bytes pass through
 * Store() into one sink and, if wanted, into an MD5 job, so a finished transfer may still wait for
 * its digest. The list holds bare pointers: a request has to leave it before it is destroyed,
 * which the destructor's Abort() ensures. Completing changes the list, so loops that may complete
 * requests run over a copy.
 */
#include "engine/web_request.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/application.h"
#include "engine/http_header.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/text_encoding.h"
#include "engine/web_request_state.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAborted = "Request aborted";
// The most unhashed bytes for which the main thread waits on the spot. With 100 KiB left a request
// ends in the same pump; with 1 MiB left it is finished by FinishDigests() in a later one.
constexpr std::size_t kDigestWaitBytes = 256 * 1024;

// Gives the spellings of a path one text form, so that keys can be compared as strings:
// "a/../b.bin" and "b.bin" both become the absolute path of b.bin. The work is on the text alone,
// so the file need not exist, and symbolic links are not followed.
std::string PathKey(const std::string& path) {
  std::error_code ec;
  auto abs = fs::absolute(fs::path(path), ec);
  if (ec) return fs::path(path).lexically_normal().string();
  return abs.lexically_normal().string();
}

void Unregister(WebRequest::Impl* r) {
  auto& list = detail::System().active;
  list.erase(std::remove(list.begin(), list.end(), r), list.end());
}

// The end-of-frame pump reads what arrived while the frame ran, so that a reply is seen
// by the next frame's hooks instead of one frame later. Shipped copies step once per frame
// only, at its start.
void PumpAtEndOfFrame() {
  detail::PumpRemote();
  detail::FinishDigests();
}

void EnsurePump() {
  auto& s = detail::System();
  // A second registration would run the pumps twice a frame. A reset clears the flag, so the next
  // Send() registers them again.
  if (s.pumpRegistered) return;
  Player::AddPump(Delegate<void()>(&WebRequest::Pump));
  Player::AddEndOfFramePump(Delegate<void()>(&PumpAtEndOfFrame));
  s.pumpRegistered = true;
}

void ResetSystem() {
  auto& s = detail::System();
  // A copy, because Complete() erases each request from the active list.
  const auto running = s.active;
  for (auto* r : running) {
    r->CloseSink();
    r->Complete(WebRequestResult::ConnectionError, kAborted);
  }
  s.active.clear();
  // Comes after the loop, when no request has its easy handle in the multi handle any more.
  detail::DropConnections();
  s.pumpRegistered = false;  // the frame driver drops its pumps on reset
  s.extraCa.clear();         // the handed-down source stays: it binds layers, not state
}

}  // namespace

namespace detail {

// Changes ASCII letters only and ignores the locale, which is what header names and address
// schemes need.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The size test comes first, so a text shorter than the prefix fails and the comparison gets two
  // views of equal length.
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Both statics are set up once, on the first call: libcurl's global state, which has to exist
// before a handle is made, and the hook that resets this system.
WebRequestSystem& System() {
  static WebRequestSystem system;
  static const bool initialised = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    AddResetHook(&ResetSystem);
    return true;
  }();
  (void)initialised;
  return system;
}

}  // namespace detail

// ---- State -----------------------------------------------------------------------------

WebRequest::Impl::~Impl() {
  // The easy handle goes first, since it may still refer to the header list and the URL handle,
  // which it uses without owning them.
  if (easy) curl_easy_cleanup(easy);
  if (slist) curl_slist_free_all(slist);
  if (curlu) curl_url_cleanup(curlu);
}

// Puts one chunk into the sink in use: an open replacement, else the target file, else memory. On
// false, the chunk is neither hashed nor counted.
bool WebRequest::Impl::Store(const char* data, std::size_t size) {
  if (replacement.IsOpen()) {
    if (!replacement.Write(std::string_view(data, size), sinkError)) return false;
  } else if (hasFile) {
    if (!file.IsOpen()) {
      if (!MakeParentFolders(filePath, &sinkError)) return false;
      // O_APPEND keeps the present content and puts the writes behind it; O_TRUNC empties the file
      // on opening. Later chunks use the same descriptor, so they do not truncate it again.
      const int flags = O_WRONLY | O_CREAT | (mode == FileSinkMode::Append ? O_APPEND : O_TRUNC);
      file = FileDescriptor::Open(filePath, flags);
      if (!file.IsOpen()) {
        sinkError = "Cannot open file " + filePath + ": " + std::strerror(errno);
        return false;
      }
    }
    if (!file.WriteAll(std::string_view(data, size))) {
      sinkError = "Cannot write file " + filePath + ": " + std::strerror(errno);
      return false;
    }
  } else {
    memory.append(data, size);
  }
  // Runs after the sink took the chunk, so digest and byte count cover stored bytes only.
  if (wantMd5) {
    if (!md5Job) md5Job = detail::StartMd5Job();
    md5Job->Feed(data, size);
  }
  downloaded += size;
  return true;
}

void WebRequest::Impl::CloseSink() {
  replacement.Discard();
  // Closing can be the first moment a write error shows. An earlier error text is kept, as it
  // names the first failure.
  if (!file.Close() && sinkError.empty()) sinkError = "Cannot write file " + filePath + ": " + std::strerror(errno);
}

// A success that needs a digest may return here with the request still active; FinishDigests()
// then calls again once the digest is ready. Failures do not wait.
void WebRequest::Impl::Complete(WebRequestResult r, std::string text) {
  if (r == WebRequestResult::Success && wantMd5 && !AwaitDigest()) return;
  result = r;
  error = std::move(text);
  done = true;
  LeaveTransfer();
  md5Job.reset();  // bytes still queued for a failed request are skipped
  Unregister(this);
}

// Runs twice for a request with a digest, first when the wait begins and again from Complete();
// the flag keeps the handle from being removed a second time. The easy handle itself lives on
// until the destructor.
void WebRequest::Impl::LeaveTransfer() {
  if (inMulti) {
    curl_multi_remove_handle(detail::System().multi, easy);
    inMulti = false;
  }
  source.Close();
}

bool WebRequest::Impl::AwaitDigest() {
  // Only the first call finishes the job, after the last byte was fed; repeated calls just look
  // whether it is ready. The flag also keeps Pump() from taking the request for a local one once
  // LeaveTransfer() has cleared inMulti.
  if (!awaitingDigest) {
    awaitingDigest = true;
    if (!md5Job) md5Job = detail::StartMd5Job();  // an empty body
    md5Job->Finish();
    LeaveTransfer();
  }
  // The tail of a reply (one chunk, a fraction of a millisecond of MD5) is waited for, so
  // that a request whose hashing kept up ends in the pump that read its last byte.
  if (!md5Job->WaitIfWithin(kDigestWaitBytes)) return false;
  md5Hex = md5Job->Md5();
  return true;
}

namespace detail {

void FinishDigests() {
  // Collected first, because Complete() erases from the active list. A request awaiting its digest
  // has a job, as AwaitDigest() makes one even for an empty body.
  std::vector<WebRequest::Impl*> ready;
  for (auto* r : System().active)
    if (r->awaitingDigest && r->md5Job->IsDone()) ready.push_back(r);
  for (auto* r : ready) r->Complete(WebRequestResult::Success, "");
}

}  // namespace detail

// ---- WebRequest ------------------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string method) : _impl(std::make_unique<Impl>()) {
  // Called for its side effect: libcurl must be initialised before a request uses it.
  detail::System();
  auto& r = *_impl;
  r.url = std::move(url);
  r.method = std::move(method);
  if (!IsHttpToken(r.method)) {
    r.buildError = "Invalid request method: \"" + r.method + "\"";
    return;
  }
  // Every later check and the file system judge the text up to a NUL alone.
  if (r.url.find('\0') != std::string::npos) {
    // The message ends at the NUL as well, so it holds no byte that would cut it short when
    // printed.
    r.buildError = "Invalid address (it holds a NUL byte): " + r.url.substr(0, r.url.find('\0'));
    return;
  }
  if (detail::StartsWithNoCase(r.url, "http://") || detail::StartsWithNoCase(r.url, "https://")) {
    r.ParseRemote();
    return;
  }
  r.kind = Impl::Kind::Local;
  std::string path = r.url;
  if (detail::StartsWithNoCase(path, "file://")) path = path.substr(7);
  if (path.empty() || !IsPathInside(path, Application::StreamingAssetsPath())) {
    r.buildError = "Only http and https addresses and the shipped content folder can be requested: " + r.url;
    return;
  }
  r.localPath = path;
}

WebRequest::~WebRequest() { Abort(); }

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) { return std::make_shared<WebRequest>(std::move(url), "GET"); }
std::shared_ptr<WebRequest> WebRequest::Head(std::string url) { return std::make_shared<WebRequest>(std::move(url), "HEAD"); }
std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body) {
  auto request = std::make_shared<WebRequest>(std::move(url), "POST");
  request->SetBody(std::move(body));
  return request;
}

const std::string& WebRequest::Url() const { return _impl->url; }
const std::string& WebRequest::Method() const { return _impl->method; }
const std::string& WebRequest::BuildError() const { return _impl->buildError; }

namespace {
void RequireUnsent(const WebRequest::Impl& r) {
  if (r.sent) throw std::logic_error("the web request was already sent: " + r.url);
}
}  // namespace

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  auto& r = *_impl;
  RequireUnsent(r);
  // Throws before anything is changed, so a refused header leaves the earlier ones as they were.
  CheckRequestHeader(name, value);
  // Setting "range" after "Range" changes the value but keeps the first spelling and its place in
  // the order.
  if (auto* existing = detail::FindHeader(r.requestHeaders, name)) {
    *existing = std::string(value);
    return;
  }
  r.requestHeaders.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
  if (const auto* value = detail::FindHeader(_impl->requestHeaders, name)) return *value;
  return std::nullopt;
}

const std::vector<std::pair<std::string, std::string>>& WebRequest::RequestHeaders() const {
  return _impl->requestHeaders;
}

void WebRequest::SetBody(std::string bytes) {
  RequireUnsent(*_impl);
  _impl->body = std::move(bytes);
}

void WebRequest::DownloadToFile(std::string path, FileSinkMode mode) {
  auto& r = *_impl;
  RequireUnsent(r);
  if (path.find('\0') != std::string::npos) {
    // Reported as a build error instead of an exception: Send() still accepts the request, which
    // then fails in a pump. No target is recorded.
    r.buildError = "Invalid file path (it holds a NUL byte): " + path.substr(0, path.find('\0'));
    return;
  }
  r.hasFile = true;
  // Has to come before the next line, which moves the path away.
  r.fileKey = PathKey(path);
  r.filePath = std::move(path);
  r.mode = mode;
}

void WebRequest::ComputeMd5() {
  RequireUnsent(*_impl);
  _impl->wantMd5 = true;
}

void WebRequest::SetTimeout(double seconds) {
  RequireUnsent(*_impl);
  // Negative values and NaN fail the comparison and become 0, no limit.
  _impl->timeout = seconds > 0 ? seconds : 0;
}

void WebRequest::SetFreshConnection() {
  RequireUnsent(*_impl);
  _impl->freshConnection = true;
}

void WebRequest::Send() {
  auto& r = *_impl;
  RequireUnsent(r);
  r.sent = true;
  auto& s = detail::System();
  r.caBundle = ExtraCaBundle();
  // Entered before the first step: a small local copy can complete inside StepLocal(), and if it
  // were added afterwards it would stay in the list although done.
  s.active.push_back(&r);
  EnsurePump();
  // The transfer starts now, not at the next pump: a shipped copy takes its first step
  // (a small file is copied whole before Send returns), a remote request is handed to
  // libcurl and driven once, so that it is on its way while the frame goes on.
  if (!r.buildError.empty()) return;  // failed by the next pump
  if (r.kind == Impl::Kind::Local) return r.StepLocal();
  r.StartRemote();
  detail::DriveTransfers();
}

bool WebRequest::IsDone() const { return _impl->done; }
WebRequestResult WebRequest::Result() const { return _impl->result; }
long WebRequest::ResponseCode() const { return _impl->code; }
const std::string& WebRequest::Error() const { return _impl->error; }

const std::vector<std::pair<std::string, std::string>>& WebRequest::ResponseHeaders() const {
  return _impl->responseHeaders;
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  if (const auto* value = detail::FindHeader(_impl->responseHeaders, name)) return *value;
  return std::nullopt;
}

std::uint64_t WebRequest::DownloadedBytes() const { return _impl->downloaded; }

float WebRequest::DownloadProgress() const {
  const auto& r = *_impl;
  // While only the digest is awaited, the whole body has arrived.
  if (r.done || r.awaitingDigest) return 1.0f;
  std::uint64_t total = r.expected;
  if (r.easy && r.inMulti) {
    // libcurl answers -1 for a length the server did not announce. That becomes 0 and reads as no
    // progress until the request is done; with 512 of 2048 bytes the result is 0.25.
    curl_off_t length = -1;
    curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(r.downloaded) / static_cast<float>(total));
}

const std::string& WebRequest::Text() const { return _impl->memory; }
std::optional<std::string> WebRequest::WrittenMd5() const { return _impl->md5Hex; }

void WebRequest::Abort() {
  auto& r = *_impl;
  if (r.done) return;
  if (!r.sent) {
    // The request was not in the active list and has no transfer to stop. Marking it as sent makes
    // a later Send() or setter throw.
    r.sent = true;
    r.result = WebRequestResult::ConnectionError;
    r.error = kAborted;
    r.done = true;
    return;
  }
  // A status may have arrived before the abort; it is read here so that ResponseCode() can still
  // report it.
  if (r.easy) curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &r.code);
  // The sink is closed before the request reads as done. This also covers a request that only
  // awaits its digest: it ends as aborted although its transfer was complete.
  r.CloseSink();
  r.Complete(WebRequestResult::ConnectionError, kAborted);
}

void WebRequest::SetExtraCaBundle(std::string path) { detail::System().extraCa = std::move(path); }

void WebRequest::SetExtraCaBundleSource(std::string (*source)()) { detail::System().extraCaSource = source; }

std::string WebRequest::ExtraCaBundle() {
  const auto& s = detail::System();
  // A path set directly wins. The source is asked on each call, so a changed setting reaches the
  // next request sent.
  if (!s.extraCa.empty() || !s.extraCaSource) return s.extraCa;
  return s.extraCaSource();
}

bool WebRequest::IsFileBeingWritten(const std::string& path) {
  // Compares normalised keys, so another spelling of the same path matches. A request awaiting its
  // digest does not count, since its transfer is over.
  const auto key = PathKey(path);
  for (const auto* r : detail::System().active)
    if (r->hasFile && r->fileKey == key && !r->awaitingDigest) return true;
  return false;
}

int WebRequest::ActiveCount() { return static_cast<int>(detail::System().active.size()); }

void WebRequest::Pump() {
  // Takes in whatever is not with libcurl: shipped copies, and requests of either kind with a
  // build error, which Send() left for this pump to fail. The separate list is needed because a
  // step may complete a request and erase it from the active one.
  std::vector<Impl*> local;
  for (auto* r : detail::System().active)
    if (!r->inMulti && !r->awaitingDigest) local.push_back(r);
  for (auto* r : local) r->StepLocal();
  detail::PumpRemote();
  detail::FinishDigests();
}

void WebRequest::WaitForActivity(int timeoutMs) {
  auto& s = detail::System();
  bool remote = false;
  for (const auto* r : s.active) {
    // One request that needs a pump rather than the network is enough to return at once: a local
    // copy, a build error, an awaited digest or a paused transfer. Sleeping would only delay it.
    if (!r->inMulti || r->pausedByEngine) return;  // work waits for the next pump
    remote = true;
  }
  if (!remote || !s.multi) return;
  int ready = 0;
  // Returns as soon as a connection has something to do, or after the time-out. It moves no body
  // bytes itself; the next pump does.
  curl_multi_poll(s.multi, nullptr, 0, timeoutMs, &ready);
}

}  // namespace engine
