#pragma once
// A loopback content server for tests (cpp-httplib on its own threads): serves a folder
// under "Bundles/" with HEAD, GET and "Range: bytes=N-" (206, 416 past the end), 404 for
// missing files, keeps a request log, and injects faults per file. It also answers the HTTP
// client's test endpoints: "/echo" (any verb; the body back, request headers in the log)
// "/status/<code>" (that status with a body) and "/redirect?to=<address>" (a 302 there).
// Any other path answers a fixed reply the test set for it (status and body, or a stall),
// else 404. With TLS files it serves HTTPS. Replies go out with TCP_NODELAY, as nginx sends
// them, so a small reply or the tail of a body is never held back for a delayed ACK.
// Product code never uses it; tests read the log after driving frames.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

struct RequestRecord {
  std::string method;
  std::string path;   // without the query, e.g. "/Bundles/a.bundle"
  std::string query;  // raw, without "?"
  std::string range;  // the "Range" header, empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;  // the client's port: equal ports mean one kept-alive connection
};

// What to do to requests for one file. Counted faults are used up one request at a time.
struct Fault {
  int fail500 = 0;     // the next K GETs answer 500 with a body
  int reset = 0;       // the next K GETs: connection reset, no answer
  bool headsToo = false;  // fail500 and reset count HEAD requests as well
  int cuts = 0;        // the next K GETs close the connection after `cutAfter` body bytes
  std::uint64_t cutAfter = 0;
  int stalls = 0;      // the next K GETs stop sending after `stallAfter` body bytes
  std::uint64_t stallAfter = 0;
  bool stallHead = false;      // HEAD requests get no answer until released
  bool omitLength = false;     // no Content-Length (GET bodies are sent chunked)
  std::optional<std::uint64_t> headLength;  // HEAD announces this length instead
  int corrupt = 0;             // the next K GET bodies have their bytes altered, same size
  bool ignoreRange = false;    // answer 200 with the whole file even to a Range
  int shortLength = 0;         // the next K GETs announce a Content-Length 100 bytes short of
                               // the body they send: the rest stays on the connection
};

// A fixed answer to every request (any verb) for one path, e.g. a configuration service's.
struct FixedReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  bool stall = false;  // no answer until ReleaseStalls (or the server stops)
};

struct TlsFiles {
  std::string certFile;  // PEM
  std::string keyFile;   // PEM
  // The one TLS version the server speaks (an OpenSSL version such as TLS1_1_VERSION, with
  // the security level lowered so that it can), or 0 for OpenSSL's defaults.
  int onlyVersion = 0;
};

// Makes a self-signed certificate in `folder` for the names in `subjectAltNames` (OpenSSL's
// form: "IP:127.0.0.1,DNS:localhost", the default); throws on failure.
TlsFiles MakeSelfSignedCertificate(const std::string& folder,
                                   const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost");

class ContentServer {
 public:
  // Serves `root` (its files under "/Bundles/") on 127.0.0.1 at a free port.
  explicit ContentServer(std::string root);
  ContentServer(std::string root, const TlsFiles& tls);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  int Port() const { return _port; }
  // "http://127.0.0.1:<port>/" (https with TLS).
  std::string BaseUrl() const;
  // BaseUrl() + "Bundles/" + file.
  std::string Url(const std::string& file) const;

  // `file` as under "Bundles/", e.g. "a.bundle" or "sub/b.bundle".
  void SetFault(const std::string& file, const Fault& fault);
  void ClearFaults();
  // `path` as requested, without the query, e.g. "/config/project/brelda/android".
  void SetReply(const std::string& path, FixedReply reply);
  // Lets every stalled request go on.
  void ReleaseStalls();

  std::vector<RequestRecord> Requests() const;
  // Requests with this verb for this file (under "Bundles/").
  int Count(const std::string& method, const std::string& file) const;
  std::vector<RequestRecord> RequestsFor(const std::string& file) const;
  // Largest number of GETs of files that were being answered at one time.
  int PeakGetsInFlight() const;
  void ClearLog();

  struct Shared;

 private:
  void Start(std::string root, const TlsFiles* tls);

  std::shared_ptr<Shared> _shared;
  std::unique_ptr<httplib::Server> _server;
  std::thread _thread;
  int _port = 0;
  bool _https = false;
};

}  // namespace testing_support
