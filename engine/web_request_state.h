#pragma once
// Internal to the web request facility: the state of one request and of the process-wide
// system, shared by the public face (web_request.cpp), the libcurl transport
// (web_request_transport.cpp) and the shipped-content copy (web_request_local.cpp).
// Nothing outside engine/web_request*.cpp includes this header.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file_util.h"
#include "engine/hash_worker.h"
#include "engine/web_request.h"

namespace engine {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebRequest::Impl {
  enum class Kind { Remote, Local };

  std::string url;
  std::string method;
  std::string buildError;
  Kind kind = Kind::Remote;
  std::string localPath;

  HeaderList requestHeaders;
  std::string body;
  bool hasFile = false;
  std::string filePath;
  std::string fileKey;
  FileSinkMode mode = FileSinkMode::CreateOrReplace;
  double timeout = 0;
  bool freshConnection = false;
  std::string caBundle;  // the extra CA bundle read at Send

  bool sent = false;
  bool done = false;
  bool inMulti = false;
  WebRequestResult result = WebRequestResult::InProgress;
  long code = 0;
  std::string error;
  std::string statusLine;
  HeaderList responseHeaders;
  std::uint64_t downloaded = 0;
  std::uint64_t expected = 0;  // local reads: the source's size
  std::string memory;

  // The digest of the stored bytes is made by the engine's hash worker: a request whose
  // transfer succeeded waits (`awaitingDigest`, still active) until the pump sees it ready.
  bool wantMd5 = false;
  std::unique_ptr<detail::Md5Job> md5Job;  // made at the first byte stored
  bool awaitingDigest = false;
  std::optional<std::string> md5Hex;

  // ---- The body's file sink: written in place (remote replies, appends), or through a
  // replacement renamed over the target at the end (local copies that replace).
  FileDescriptor file;
  FileReplacement replacement;
  std::string sinkError;
  std::string tlsError;  // why the extra CA bundle could not be loaded

  // ---- libcurl (web_request_transport.cpp)
  CURLU* curlu = nullptr;
  CURL* easy = nullptr;
  curl_slist* slist = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  bool pausedByEngine = false;  // a chunk was refused for the frame's receive share

  // ---- The shipped-content copy (web_request_local.cpp)
  FileDescriptor source;
  bool localStarted = false;

  ~Impl();

  // Stores body bytes into memory or the file sink. False with `sinkError` set.
  bool Store(const char* data, std::size_t size);
  // Closes the sink; a replacement not committed is discarded.
  void CloseSink();
  // Ends the request; a success with a digest asked for waits for the digest first
  // (finished by `FinishDigests` when it is not ready at once).
  void Complete(WebRequestResult r, std::string text);
  // The transfer's own resources are let go (libcurl's handle leaves the multi, the shipped
  // source is closed).
  void LeaveTransfer();
  // False while the hash worker still makes the digest.
  bool AwaitDigest();

  // Transport: parses a remote address (at construction), starts the transfer (at Send),
  // and turns libcurl's end of it into the result.
  void ParseRemote();
  void StartRemote();
  void FinishRemote(CURLcode code);
  // Shipped copy: one step per pump.
  void StepLocal();
};

namespace detail {

// Process-wide state of the facility.
struct WebRequestSystem {
  CURLM* multi = nullptr;
  std::vector<WebRequest::Impl*> active;  // sent and not done; borrowed from their requests
  bool pumpRegistered = false;
  std::string extraCa;                    // set by SetExtraCaBundle
  std::string (*extraCaSource)() = nullptr;  // handed once; outlives resets
  std::string poolTrust;  // the extra CA bundle the connections of `multi` were made under
};

WebRequestSystem& System();
// The multi handle, made on first use.
CURLM* Multi();
// Drives libcurl once and finishes the transfers that ended.
void PumpRemote();
// Drives libcurl once without finishing anything: transfers that ended are finished by the
// next PumpRemote.
void DriveTransfers();
// Closes every connection libcurl keeps; in-flight transfers must have ended.
void DropConnections();
// Ends the requests whose digest the hash worker has made meanwhile.
void FinishDigests();

char Lower(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The value of the first header called `name` (in any case), or nullptr.
template <class Headers>
auto FindHeader(Headers& headers, std::string_view name) -> decltype(&headers.front().second) {
  for (auto& [n, v] : headers)
    if (EqualsNoCase(n, name)) return &v;
  return nullptr;
}

}  // namespace detail

}  // namespace engine
