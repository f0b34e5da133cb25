// The libcurl transport of web requests: one easy handle per remote request on a shared
// multi handle, driven once per pump. TLS: certificate and host checks stay on, TLS 1.2 is
// the floor, an https address is never redirected to plain http, and connections made
// under one extra CA bundle are never reused under another.
//
// Receiving is sliced by the frame: body bytes are stored (written, and handed to the hash
// worker when a digest is asked for) within a share of 4 ms of each frame for all
// transfers together (see `ReceiveBudget`), counted over the time the pumps spend in
// libcurl; a chunk beyond the share, or beyond the hash worker's backlog bound, is refused
// with CURL_WRITEFUNC_PAUSE from that transfer's own write callback, which pauses it only
// (libcurl keeps the refused chunk and delivers it again), and the next pump resumes it
// outside any callback. A transfer paused so waits one pump, and no low-speed limit is set,
// so no time-out of libcurl fires on it; the overall time limit (`SetTimeout`) stays wall
// time, as documented.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

#include "engine/frame_budget.h"
#include "engine/http_header.h"
#include "engine/reset.h"
#include "engine/web_request_state.h"

namespace engine {

namespace {

constexpr long kBufferSize = 256 * 1024;

// 4 ms of each frame for storing received bytes, two chunks (512 KiB) granted whatever the
// machine's speed, so that transfers move on in every frame.
struct ReceiveBudgetState {
  FrameBudget budget{std::chrono::milliseconds(4), 2};
};

FrameBudget& ReceiveBudget() { return ProcessState<ReceiveBudgetState>().budget; }

// Bytes stored and not hashed yet, above which transfers that want a digest wait for the
// hash worker (about 12 ms of MD5), so that memory stays bounded on any link.
constexpr std::size_t kMaxHashBacklog = 8u << 20;

size_t OnHeader(char* buffer, size_t size, size_t count, void* user) {
  auto& r = *static_cast<WebRequest::Impl*>(user);
  const size_t total = size * count;
  const HttpHeaderLine line = ParseHttpHeaderLine(std::string_view(buffer, total));
  if (line.kind == HttpHeaderLine::Kind::Status) {
    r.responseHeaders.clear();  // a new response (redirect, 100-continue): keep the last only
    r.statusLine = std::string(line.name);
  } else if (line.kind == HttpHeaderLine::Kind::Field) {
    r.responseHeaders.emplace_back(std::string(line.name), std::string(line.value));
  }
  return total;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<WebRequest::Impl*>(user);
  const size_t total = size * count;
  long code = 0;
  curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 400 && r.hasFile) return total;  // an error page never lands in the target file
  if ((r.wantMd5 && detail::HashBacklog() > kMaxHashBacklog) || !ReceiveBudget().Left()) {
    r.pausedByEngine = true;  // resumed by the next pump
    return CURL_WRITEFUNC_PAUSE;
  }
  return r.Store(data, total) ? total : 0;
}

// Adds the extra CA bundle to the trust store of a new TLS connection. A file that cannot
// be loaded fails the request with a text naming the setting and the file.
CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  auto& r = *static_cast<WebRequest::Impl*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store && X509_STORE_load_file(store, r.caBundle.c_str()) == 1) return CURLE_OK;
  const unsigned long reason = ERR_peek_last_error();
  char text[256] = "unknown reason";
  if (reason != 0) ERR_error_string_n(reason, text, sizeof text);
  ERR_clear_error();
  r.tlsError = "Cannot load the CA file " + r.caBundle + " named by the setting extraCaBundle: " + text;
  return CURLE_SSL_CACERT_BADFILE;
}

bool AnyRemoteInFlight() {
  for (const auto* r : detail::System().active)
    if (r->inMulti) return true;
  return false;
}

}  // namespace

namespace detail {

CURLM* Multi() {
  auto& s = System();
  if (!s.multi) s.multi = curl_multi_init();
  return s.multi;
}

void DropConnections() {
  auto& s = System();
  if (s.multi) curl_multi_cleanup(s.multi);
  s.multi = nullptr;
  s.poolTrust.clear();
}

void DriveTransfers() {
  auto& s = System();
  if (!s.multi) return;
  ReceiveBudget().BeginStretch();
  int running = 0;
  curl_multi_perform(s.multi, &running);
  ReceiveBudget().EndStretch();
}

void PumpRemote() {
  auto& s = System();
  if (!s.multi) return;
  // Resuming may deliver the refused chunk at once (inside curl_easy_pause), so it runs in
  // the stretch too; the write callback refuses it again when the share is spent.
  ReceiveBudget().BeginStretch();
  for (auto* r : s.active) {
    if (!r->pausedByEngine) continue;
    r->pausedByEngine = false;
    curl_easy_pause(r->easy, CURLPAUSE_CONT);
  }
  ReceiveBudget().EndStretch();
  DriveTransfers();
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(s.multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    WebRequest::Impl* r = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &r);
    if (r) r->FinishRemote(message->data.result);
  }
}

}  // namespace detail

void WebRequest::Impl::ParseRemote() {
  curlu = curl_url();
  const CURLUcode rc = curl_url_set(curlu, CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) buildError = "Invalid address " + url + ": " + curl_url_strerror(rc);
}

void WebRequest::Impl::StartRemote() {
  // A connection carries the trust it was made under, which libcurl cannot see through the
  // context callback: a change of trust drops the kept connections, or, while transfers
  // run on them, keeps this request off them (and them off its connection).
  auto& s = detail::System();
  bool isolate = false;
  if (caBundle != s.poolTrust) {
    if (AnyRemoteInFlight()) {
      isolate = true;
    } else {
      detail::DropConnections();
      s.poolTrust = caBundle;
    }
  }

  easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_CURLU, curlu);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // https stays https: a redirect never takes a secure request to plain http.
  const bool secure = detail::StartsWithNoCase(url, "https://");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  if (freshConnection || isolate) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  if (isolate) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (method == "POST" || !body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  for (const auto& [name, value] : requestHeaders) {
    // "Name;" is libcurl's form for a header with an empty value ("Name:" would drop it).
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    slist = curl_slist_append(slist, line.c_str());
  }
  if (!body.empty() && !detail::FindHeader(requestHeaders, "Expect")) slist = curl_slist_append(slist, "Expect:");
  if (slist) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, slist);

  if (timeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
  if (!caBundle.empty()) {
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
  }

  if (curl_multi_add_handle(detail::Multi(), easy) != CURLM_OK) {
    buildError = "Cannot start the request " + url;  // reported by the next pump
    return;
  }
  inMulti = true;
}

void WebRequest::Impl::FinishRemote(CURLcode curlCode) {
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  // An error status is the answer, whatever became of its body (a body that fails to
  // decode or to arrive whole does not hide it).
  if (code >= 400) {
    CloseSink();
    return Complete(WebRequestResult::ProtocolError,
                    statusLine.empty() ? "HTTP error " + std::to_string(code) : statusLine);
  }
  if (curlCode == CURLE_OK && hasFile && !file.IsOpen()) Store("", 0);  // an empty body still leaves the file
  CloseSink();
  if (!sinkError.empty()) return Complete(WebRequestResult::DataProcessingError, sinkError);
  if (curlCode == CURLE_OK) return Complete(WebRequestResult::Success, "");
  if (!tlsError.empty()) return Complete(WebRequestResult::ConnectionError, tlsError);
  if (curlCode == CURLE_UNSUPPORTED_PROTOCOL && detail::StartsWithNoCase(url, "https://"))
    return Complete(WebRequestResult::ConnectionError, "Refused a redirect of the https address " + url +
                                                           " to an address that is not https");
  const bool dataError = curlCode == CURLE_BAD_CONTENT_ENCODING || curlCode == CURLE_WRITE_ERROR;
  std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(curlCode));
  Complete(dataError ? WebRequestResult::DataProcessingError : WebRequestResult::ConnectionError, std::move(text));
}

}  // namespace engine
