/*
 * Serves files, echoes and preset replies over loopback HTTP or HTTPS and misbehaves on demand.
 * Start registers the routes and runs the library's listener on its own thread; handlers run on
 * pool threads and meet the test's calls only in Shared, under its mutex. A file request is logged
 * first, then takes its faults as a Plan, and a GET with content ends as a Body that the library
 * pulls piece by piece. Stalled requests wait on the condition variable until a release, a stop, a
 * hang-up or the time cap.
 */
#include "testing/content_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

// State common to the ContentServer, its handlers and the bodies being sent, each holding it
// through a shared_ptr or a reference into one. The mutex guards the faults, replies, log,
// counters and stop flag. root is written in Start before the listening thread exists, so handlers
// read it without the lock.
struct ContentServer::Shared {
  std::string root;
  int port = 0;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Fault> faults;
  std::map<std::string, FixedReply> replies;
  std::vector<RequestRecord> log;
  int inFlight = 0;
  int peak = 0;
  bool stopping = false;
  // A running count, not a flag: each stalled request compares it with the value it saw on
  // arrival, so one release frees the requests waiting now and later ones stall afresh.
  unsigned long releases = 0;
};

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// A stall that reaches this cap goes on as if released, so a forgotten ReleaseStalls delays a
// reply instead of holding its thread for good.
constexpr auto kStallCap = std::chrono::seconds(60);

// The server-side socket of the connection from `remotePort`, found among this process's
// descriptors; -1 when it is gone.
int FindConnection(int localPort, int remotePort) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Passes over the standard streams, and also "." and "..", which atoi turns into 0.
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    // Fails for a listening socket, which has no peer, so the server's own listener is skipped.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
    if (ntohs(l.sin_port) == localPort && ntohs(p.sin_port) == remotePort) {
      found = fd;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Sends a TCP reset on the connection at once; later writes by the library just fail.
void ResetConnection(int localPort, int remotePort) {
  const int fd = FindConnection(localPort, remotePort);
  if (fd < 0) return;
  // Linger on with a zero timeout makes the disconnect drop unsent data and send a reset. The
  // descriptor itself stays open, because the library still holds its number and closes it later;
  // closing it here could let another connection take that number.
  linger off{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd, &unspecified, sizeof(unspecified));  // disconnects with a reset
}

bool ClientGone(int localPort, int remotePort) {
  const int fd = FindConnection(localPort, remotePort);
  if (fd < 0) return true;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  // A zero timeout makes this a snapshot: no event means the client is still connected and quiet.
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char byte;
  // Readable can mean waiting data or the end of the stream; only the end gives 0. Peeking leaves
  // the bytes in place for the library to read as the next request.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::string QueryOf(const std::string& target) {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Waits until released, stopped, the client hung up or the cap passed. True to go on.
// `seen`: the release count when the request arrived, so a release that comes after the
// request is logged always lets it go.
bool Stall(ContentServer::Shared& s, const httplib::Request& req, unsigned long seen) {
  // If the release came between logging and this call, seen is 0 and releases already 1, so the
  // loop is skipped and the request goes on.
  std::unique_lock lock(s.mutex);
  const auto until = std::chrono::steady_clock::now() + kStallCap;
  while (!s.stopping && s.releases == seen && std::chrono::steady_clock::now() < until) {
    // The short wait is what notices a client hanging up, since nothing notifies the condition
    // variable of that.
    s.changed.wait_for(lock, std::chrono::milliseconds(20));
    // The descriptor scan runs unlocked, so other handlers and the test's own calls are not held
    // up by it. The loop condition is read again only after relocking.
    lock.unlock();
    const bool gone = ClientGone(req.local_port, req.remote_port);
    lock.lock();
    if (gone) return false;
  }
  return !s.stopping;
}

// What one request will suffer, fixed when it arrives. At most one of fail500, reset, cut, stall
// and shortLength is set; corrupt can join the last three. fault is a copy that supplies the byte
// positions and the uncounted settings, so SetFault or ClearFaults does not change a request
// already under way.
struct Plan {
  bool fail500 = false, reset = false, cut = false, stall = false, corrupt = false, shortLength = false;
  unsigned long releases = 0;  // ReleaseStalls calls made before the request arrived
  Fault fault;
};

// Uses up one count of the first fault that applies, in the order reset, fail500, cut, stall,
// short length. With reset = 1 and cuts = 1, the first GET is reset, the second is cut and the
// third is served whole. A HEAD touches only reset and fail500, and those only with headsToo.
Plan TakePlan(ContentServer::Shared& s, const std::string& file, bool head, unsigned long releases) {
  std::lock_guard lock(s.mutex);
  Plan plan;
  plan.releases = releases;
  auto it = s.faults.find(file);
  if (it == s.faults.end()) return plan;
  auto& f = it->second;
  plan.fault = f;
  const bool failable = !head || f.headsToo;
  if (failable && f.reset > 0) {
    --f.reset;
    plan.reset = true;
  } else if (failable && f.fail500 > 0) {
    --f.fail500;
    plan.fail500 = true;
  } else if (!head && f.cuts > 0) {
    --f.cuts;
    plan.cut = true;
  } else if (!head && f.stalls > 0) {
    --f.stalls;
    plan.stall = true;
  } else if (!head && f.shortLength > 0) {
    --f.shortLength;
    plan.shortLength = true;
  }
  // Corruption is counted apart from the chain above, but is kept for a GET that will really send
  // a body, so a reset or a 500 does not use it up.
  if (!head && !plan.reset && !plan.fail500 && f.corrupt > 0) {
    --f.corrupt;
    plan.corrupt = true;
  }
  return plan;
}

// Pairs with the increment in ServeFile and must run exactly once per GET: either the Slot guard
// there or Body::End calls it.
void EndGet(ContentServer::Shared& s) {
  std::lock_guard lock(s.mutex);
  --s.inFlight;
}

// A served body: bytes [offset, offset + length) of the file, with the plan's faults.
struct Body {
  std::shared_ptr<ContentServer::Shared> shared;
  httplib::Request request;  // copy of what the stall check needs
  std::ifstream in;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t announced = 0;  // the Content-Length sent: `length`, or less for a short one
  std::uint64_t sent = 0;
  Plan plan;
  bool stalled = false;
  bool ended = false;

  // The GET stops counting as in flight once its last byte is handed over (or it is
  // dropped), before the client can have the whole answer and send its next request.
  void End() {
    if (ended) return;
    ended = true;
    EndGet(*shared);
  }

  // Writes the next piece; false closes the connection.
  bool Next(httplib::DataSink& sink) {
    // The chunked form has no length to stop at, so sink.done() is what tells the library that the
    // body is over.
    if (sent >= length || (plan.shortLength && sent >= announced)) {
      End();
      sink.done();
      return true;
    }
    // The limit is the nearest point where something must happen, so pieces end exactly there. A
    // cutAfter beyond the length never takes effect, because the completion check above is met
    // first.
    std::uint64_t limit = plan.shortLength ? announced : length;
    if (plan.cut) limit = std::min(limit, plan.fault.cutAfter);
    if (plan.stall && !stalled) limit = std::min(limit, plan.fault.stallAfter);
    if (sent >= limit) {
      if (plan.cut && sent >= plan.fault.cutAfter) return false;
      // Marking the stall as done lifts its limit on the next call. Ten bytes with stallAfter = 3
      // go out as 3 bytes, the wait, then 7. Returning true without writing makes the library ask
      // again.
      stalled = true;
      if (!Stall(*shared, request, plan.releases)) return false;
      return true;
    }
    std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - sent)), '\0');
    in.seekg(static_cast<std::streamoff>(offset + sent));
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // A short read, for instance from a file that shrank after its size was taken, closes the
    // connection, since the announced length can no longer be met.
    if (in.gcount() != static_cast<std::streamsize>(chunk.size())) return false;
    // XOR with a nonzero value changes every byte and leaves the size alone, so only a check of
    // the content can tell.
    if (plan.corrupt)
      for (auto& c : chunk) c = static_cast<char>(c ^ 0x5A);
    // A body announced short stops before length, so it does not get here; its count ends in the
    // completion callback set by ServeFile.
    if (sent + chunk.size() >= length) End();
    if (!sink.write(chunk.data(), chunk.size())) return false;
    sent += chunk.size();
    return true;
  }

  // After a reply announced short: the held-back rest of the body goes out once the client
  // sends its next request on the connection, so that it reads those bytes first.
  void SendRestOnNextRequest() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->stopping) return;
      }
      const int fd = FindConnection(request.local_port, request.remote_port);
      if (fd < 0) return;
      pollfd p{fd, POLLIN | POLLRDHUP, 20};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return;
      // The rest is filler, not file content, and goes straight to the socket past the library's
      // own stream, which has already finished this reply.
      std::string rest(static_cast<std::size_t>(length - sent), 'x');
      ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      return;
    }
  }
};

// The N of "bytes=N-", or nothing for any other form of range.
std::optional<std::uint64_t> RangeStart(const std::string& range) {
  const std::string prefix = "bytes=";
  if (range.rfind(prefix, 0) != 0 || range.back() != '-') return std::nullopt;
  try {
    return std::stoull(range.substr(prefix.size(), range.size() - prefix.size() - 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An empty body with its length said outright, so the connection stays usable.
void SendEmpty(httplib::Response& res, const char* type) {
  res.set_header("Content-Length", "0");
  res.set_content("", type);
}

// Handles GET and HEAD for one file: log, take the plan, apply faults that need no file, resolve
// the path, work out the range, then hand the body to the library. Faults come before the file
// lookup, so a reset or a 500 also works for a file that does not exist.
void ServeFile(const std::shared_ptr<ContentServer::Shared>& shared, const httplib::Request& req,
               httplib::Response& res) {
  auto& s = *shared;
  const bool head = req.method == "HEAD";
  const std::string file = req.matches[1];
  unsigned long releases = 0;
  {
    std::lock_guard lock(s.mutex);
    // Read under the same lock as the log entry: a test that sees the request in the log and then
    // releases is sure to raise the count above this value.
    releases = s.releases;
    // Headers and body stay empty in the records of file requests; Echo and Fixed are the handlers
    // that record headers.
    s.log.push_back({req.method, req.path, QueryOf(req.target), req.get_header_value("Range"), {}, {}, req.remote_port});
    if (!head) s.peak = std::max(s.peak, ++s.inFlight);
  }
  bool bodyOwnsSlot = false;
  // Gives the in-flight count back on every early return, such as a 404 or 416. handedOver is a
  // reference, so setting bodyOwnsSlot further down passes that duty to Body::End.
  struct Slot {
    ContentServer::Shared& s;
    bool head;
    bool& handedOver;
    ~Slot() {
      if (!head && !handedOver) EndGet(s);
    }
  } slot{s, head, bodyOwnsSlot};

  const Plan plan = TakePlan(s, file, head, releases);
  if (plan.reset) {
    ResetConnection(req.local_port, req.remote_port);
    return;
  }
  if (plan.fail500) {
    res.status = 500;
    res.set_content("injected failure", "text/plain");
    return;
  }
  // stallHead is not counted, so it holds each HEAD until a release. A hang-up or a stop ends in a
  // reset instead of an answer.
  if (head && plan.fault.stallHead && !Stall(s, req, plan.releases)) {
    ResetConnection(req.local_port, req.remote_port);
    return;
  }

  const fs::path root = fs::path(s.root).lexically_normal();
  // The check works on the text of the path: "../escape.txt" normalizes to a sibling of root, its
  // relative form begins with "..", and the answer is 404. A folder fails the regular-file test
  // and gets 404 too.
  const fs::path path = (root / file).lexically_normal();
  const auto rel = path.lexically_relative(root);
  std::error_code ec;
  if (file.empty() || rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(path, ec)) {
    res.status = 404;
    res.set_content("not found: " + file, "text/plain");
    return;
  }
  const std::uint64_t size = fs::file_size(path, ec);

  std::uint64_t offset = 0;
  const std::string range = req.get_header_value("Range");
  if (!head && !range.empty() && !plan.fault.ignoreRange) {
    const auto start = RangeStart(range);
    if (!start) {
      res.status = 416;
      res.set_content("bad range", "text/plain");
      return;
    }
    offset = *start;
    // A start equal to the size is already past the end: for 10 bytes, 9 is the last valid start
    // and gives "bytes 9-9/10". Any range on an empty file therefore ends here.
    if (offset >= size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("range not satisfiable", "text/plain");
      return;
    }
    res.status = 206;
    res.set_header("Content-Range",
                   "bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
  } else {
    res.status = 200;
  }

  // Shared because the provider and the completion callback each hold it, and both outlive this
  // function. Only the two ports of the request are copied, which is what the connection lookup
  // needs.
  auto body = std::make_shared<Body>();
  body->shared = shared;
  body->request.local_port = req.local_port;
  body->request.remote_port = req.remote_port;
  body->in.open(path, std::ios::binary);
  body->offset = offset;
  body->length = size - offset;
  body->plan = plan;
  const char* type = "application/octet-stream";
  if (head) {
    if (plan.fault.omitLength) {
      res.set_header("Connection", "close");  // no length: the connection is not reused
      res.set_content_provider(type, [](size_t, httplib::DataSink& sink) { sink.done(); return true; });
    } else {
      const auto announced = plan.fault.headLength.value_or(size);
      if (announced == 0) return SendEmpty(res, type);
      // A HEAD reply has headers only, so this provider serves to announce the length, which
      // headLength may make differ from the file's.
      res.set_content_provider(static_cast<size_t>(announced), type,
                               [](size_t, size_t, httplib::DataSink&) { return false; });
    }
    return;
  }
  // Only an empty file asked for without an effective range gets here with length 0; the guard
  // still owns the count.
  if (body->length == 0 && !plan.fault.omitLength) return SendEmpty(res, type);
  bodyOwnsSlot = true;
  // Covers bodies that never finish, such as a cut or a lost client. End ignores a second call, so
  // it does no harm after a complete one.
  auto release = [body](bool) { body->End(); };
  if (plan.fault.omitLength) {
    res.set_chunked_content_provider(
        type, [body](size_t, httplib::DataSink& sink) { return body->Next(sink); }, release);
  } else {
    // A body of 250 bytes is announced as 150. The min keeps the unsigned subtraction from
    // wrapping: one of 40 bytes is announced as 0.
    body->announced = plan.shortLength ? body->length - std::min<std::uint64_t>(body->length, 100) : body->length;
    res.set_content_provider(
        static_cast<size_t>(body->announced), type,
        [body](size_t, size_t, httplib::DataSink& sink) { return body->Next(sink); },
        [body](bool) {
          // End comes first because the call after it can wait for seconds, and this GET must not
          // count as in flight during that time.
          body->End();
          if (body->plan.shortLength) body->SendRestOnNextRequest();
        });
  }
}

void Echo(ContentServer::Shared& s, const httplib::Request& req, httplib::Response& res) {
  RequestRecord record{req.method, req.path, QueryOf(req.target), req.get_header_value("Range"), {}, req.body,
                       req.remote_port};
  for (const auto& [name, value] : req.headers) record.headers.emplace_back(name, value);
  {
    std::lock_guard lock(s.mutex);
    s.log.push_back(std::move(record));
  }
  res.status = 200;
  res.set_content(req.body, "text/plain");
}

void StatusReply(ContentServer::Shared& s, const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard lock(s.mutex);
    s.log.push_back({req.method, req.path, QueryOf(req.target), "", {}, req.body, req.remote_port});
  }
  // The route pattern admits exactly three digits, so stoi cannot throw here.
  res.status = std::stoi(req.matches[1]);
  res.set_content("status body " + std::string(req.matches[1]), "text/plain");
}

void Fixed(ContentServer::Shared& s, const httplib::Request& req, httplib::Response& res) {
  std::optional<FixedReply> reply;
  unsigned long releases = 0;
  {
    std::lock_guard lock(s.mutex);
    RequestRecord record{req.method, req.path, QueryOf(req.target), "", {}, req.body, req.remote_port};
    for (const auto& [name, value] : req.headers) record.headers.emplace_back(name, value);
    s.log.push_back(std::move(record));
    // Looked up by path without the query, so "/config/app?version=1" finds "/config/app". The
    // reply is copied out under the lock, so a stalled request keeps its answer even if the test
    // sets another meanwhile.
    if (auto it = s.replies.find(req.path); it != s.replies.end()) reply = it->second;
    releases = s.releases;
  }
  if (!reply) {
    res.status = 404;
    res.set_content("not found: " + req.path, "text/plain");
    return;
  }
  if (reply->stall && !Stall(s, req, releases)) {
    ResetConnection(req.local_port, req.remote_port);
    return;
  }
  res.status = reply->status;
  res.set_content(reply->body, reply->contentType);
}

}  // namespace

// ---- Certificates ------------------------------------------------------------------------

TlsFiles MakeSelfSignedCertificate(const std::string& folder, const std::string& subjectAltNames) {
  fs::create_directories(folder);
  TlsFiles files{(fs::path(folder) / "server.crt").string(), (fs::path(folder) / "server.key").string()};

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a test key");
  // Version numbers count from zero, so 2 means X.509 v3, the version that allows the extensions
  // added below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago until a day from now, so a clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject, together with signing by its own key, makes the certificate
  // self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // CA:TRUE lets a client load this same certificate as its trusted authority. The alternative
  // names are what host verification is checked against.
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, subjectAltNames.c_str()},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("cannot make a test certificate extension");
    // X509_add_ext stores a copy, so the extension must still be freed here.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the names, dates and extensions; a later
  // change would invalidate it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");

  FILE* out = std::fopen(files.certFile.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + files.certFile);
  PEM_write_X509(out, cert.get());
  std::fclose(out);
  out = std::fopen(files.keyFile.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + files.keyFile);
  PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  return files;
}

// ---- Server ------------------------------------------------------------------------------

ContentServer::ContentServer(std::string root) { Start(std::move(root), nullptr); }
ContentServer::ContentServer(std::string root, const TlsFiles& tls) { Start(std::move(root), &tls); }

// Order matters: settings and routes are in place before the listener runs, the port is known
// before the thread starts, and the wait at the end lets a test connect as soon as the constructor
// returns. A bad certificate or a failed bind throws.
void ContentServer::Start(std::string root, const TlsFiles* tls) {
  std::signal(SIGPIPE, SIG_IGN);  // writes to a reset connection must not end the test
  _shared = std::make_shared<Shared>();
  _shared->root = std::move(root);
  _https = tls != nullptr;
  if (tls) {
    auto secure = std::make_unique<httplib::SSLServer>(tls->certFile.c_str(), tls->keyFile.c_str());
    if (tls->onlyVersion != 0 && secure->is_valid()) {
      SSL_CTX* ctx = secure->ssl_context();
      SSL_CTX_set_security_level(ctx, 0);
      SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
      SSL_CTX_set_min_proto_version(ctx, tls->onlyVersion);
      SSL_CTX_set_max_proto_version(ctx, tls->onlyVersion);
    }
    _server = std::move(secure);
  } else {
    _server = std::make_unique<httplib::Server>();
  }
  if (!_server->is_valid()) throw std::runtime_error("content server cannot start (certificate?)");
  // A stalled request occupies its thread for the whole wait, so the pool size bounds how many can
  // stall while others are still answered. The library takes ownership of the pool.
  _server->new_task_queue = [] { return new httplib::ThreadPool(24); };
  // As nginx does on kept-alive connections: the last small piece of a reply goes out at
  // once instead of waiting for the client's delayed acknowledgement of the piece before.
  _server->set_tcp_nodelay(true);
  _server->set_keep_alive_max_count(100000);
  _server->set_keep_alive_timeout(2);  // bounds how long a stop waits for idle clients
  _server->set_idle_interval(0, 20000);  // idle connections notice a stop quickly
  _server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // Ranges are answered here, not by the library.
    const_cast<httplib::Request&>(req).ranges.clear();
    // Unhandled lets routing carry on to the handlers below. Only the parsed ranges are cleared;
    // the Range header stays, and ServeFile reads it.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto shared = _shared;
  // The library sends HEAD requests through the GET routes as well, which is why ServeFile looks
  // at the method.
  _server->Get("/Bundles/(.+)", [shared](const httplib::Request& req, httplib::Response& res) {
    ServeFile(shared, req, res);
  });
  const auto echo = [shared](const httplib::Request& req, httplib::Response& res) { Echo(*shared, req, res); };
  _server->Get("/echo", echo);
  _server->Post("/echo", echo);
  _server->Put("/echo", echo);
  _server->Delete("/echo", echo);
  _server->Patch("/echo", echo);
  const auto status = [shared](const httplib::Request& req, httplib::Response& res) { StatusReply(*shared, req, res); };
  _server->Get("/status/([0-9]{3})", status);
  _server->Post("/status/([0-9]{3})", status);
  _server->Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"));
  });
  const auto fixed = [shared](const httplib::Request& req, httplib::Response& res) { Fixed(*shared, req, res); };
  // Routes are tried in the order they were added, so this catch-all must stay last or it would
  // swallow "/echo" and the others.
  _server->Get("/(.*)", fixed);
  _server->Post("/(.*)", fixed);

  _port = _server->bind_to_any_port("127.0.0.1");
  if (_port <= 0) throw std::runtime_error("content server cannot bind");
  _shared->port = _port;
  _thread = std::thread([this] { _server->listen_after_bind(); });
  while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stalled handlers must be told to stop before the join, or it could wait for them until the stall
// cap. The flag is set under the lock so that a waiter cannot miss it between its check and its
// wait.
ContentServer::~ContentServer() {
  {
    std::lock_guard lock(_shared->mutex);
    _shared->stopping = true;
  }
  _shared->changed.notify_all();
  _server->stop();
  if (_thread.joinable()) _thread.join();
}

std::string ContentServer::BaseUrl() const {
  return std::string(_https ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + "/";
}

std::string ContentServer::Url(const std::string& file) const { return BaseUrl() + "Bundles/" + file; }

// Replaces the whole fault, including counts not yet used up.
void ContentServer::SetFault(const std::string& file, const Fault& fault) {
  std::lock_guard lock(_shared->mutex);
  _shared->faults[file] = fault;
}

void ContentServer::SetReply(const std::string& path, FixedReply reply) {
  std::lock_guard lock(_shared->mutex);
  _shared->replies[path] = std::move(reply);
}

void ContentServer::ClearFaults() {
  std::lock_guard lock(_shared->mutex);
  _shared->faults.clear();
}

void ContentServer::ReleaseStalls() {
  {
    std::lock_guard lock(_shared->mutex);
    ++_shared->releases;
  }
  _shared->changed.notify_all();
}

std::vector<RequestRecord> ContentServer::Requests() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->log;
}

std::vector<RequestRecord> ContentServer::RequestsFor(const std::string& file) const {
  std::vector<RequestRecord> out;
  // Requests returns a copy, so moving records out of it leaves the server's log intact.
  for (auto& r : Requests())
    if (r.path == "/Bundles/" + file) out.push_back(std::move(r));
  return out;
}

int ContentServer::Count(const std::string& method, const std::string& file) const {
  int n = 0;
  for (const auto& r : RequestsFor(file)) n += r.method == method;
  return n;
}

int ContentServer::PeakGetsInFlight() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->peak;
}

void ContentServer::ClearLog() {
  std::lock_guard lock(_shared->mutex);
  _shared->log.clear();
  // GETs still being answered stay counted: with two in progress, the new peak starts at 2, not 0.
  _shared->peak = _shared->inFlight;
}

}  // namespace testing_support
