/*
 * Runs client WebSocket connections over plain TCP or TLS, driven from the frame pump. `Open`
 * makes a session that looks up the host, connects, secures the stream for wss, performs the
 * WebSocket handshake and then keeps one read pending until the end. The sessions share one
 * io_context, and its completions run inside `Pump`, so the state here has no locks and user
 * handlers run there too. A connection holds its current session, while the session points back
 * through a raw `owner` that is cleared when the connection is destroyed or opened again. Text
 * passes through `ToValidUtf8` before it is queued for sending.
 */
#include "engine/web_socket.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>

#include "engine/http_header.h"
#include "engine/log.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/web_request.h"

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A larger incoming message makes Beast end the read with an error, which `ReadEnded` reports as a
// failed connection.
constexpr std::size_t kMessageMax = 16 * 1024 * 1024;
// The protocol reserves 1006 for a connection that ended without a close frame; it is reported
// locally and never sent.
constexpr int kAbnormalClose = 1006;

struct System {
  // Declared before the context so that sessions that the context's destruction frees
  // find the list still there.
  std::vector<detail::WebSocketSession*> sessions;
  // The concurrency hint of 1 fits the use here: one thread at a time runs the context.
  asio::io_context io{1};
  // Without the guard a poll that finds no work would mark the context stopped, and later polls
  // would return without running anything.
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  WebSocketTimeouts timeouts;
  bool pumpRegistered = false;
};

void ResetSystem();

// The system is built on the first call, and the reset hook is registered once right after it, so
// a process that never touches WebSockets has nothing to reset.
System& Sys() {
  static System system;
  static const bool hooked = (AddResetHook(&ResetSystem), true);
  (void)hooked;
  return system;
}

// The flag keeps the pump from being added twice. `ResetSystem` clears it, so the first `Open`
// after a reset registers the pump again.
void EnsurePump() {
  auto& s = Sys();
  if (s.pumpRegistered) return;
  Player::AddPump(Delegate<void()>(&WebSocketConnection::Pump));
  s.pumpRegistered = true;
}

// Fractions survive down to the clock's tick: 0.25 becomes 250 ms.
std::chrono::steady_clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Beast bounds the close handshake. Its idle timeout is not used: it re-arms a timer at every
// read; the session watches silence itself with one coarse timer (`WatchIdle`).
websocket::stream_base::timeout TimeoutOption(double handshake) {
  // Zero or a negative value means no limit, the same convention as for the opening and idle
  // times.
  const auto none = websocket::stream_base::none();
  return {handshake > 0 ? Seconds(handshake) : none, none, false};
}

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// One URL part, or nothing when the address lacks it.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // A missing part and any other error of libcurl look the same to the caller, which then falls
  // back to its default.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  // libcurl allocated the text, so it must be released with `curl_free` once it has been copied.
  curl_free(text);
  return value;
}

}  // namespace

// ---- Addresses ---------------------------------------------------------------------------

WebSocketAddress ParseWebSocketAddress(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK)
    throw std::invalid_argument("not an absolute address: \"" + url + "\" (" + curl_url_strerror(rc) + ")");
  WebSocketAddress address;
  address.scheme = UrlPart(handle.get(), CURLUPART_SCHEME).value_or("");
  std::transform(address.scheme.begin(), address.scheme.end(), address.scheme.begin(), Lower);
  std::string host = UrlPart(handle.get(), CURLUPART_HOST).value_or("");
  if (host.empty()) throw std::invalid_argument("not an absolute address: \"" + url + "\" (no host)");
  address.bracketed = host.front() == '[';
  // The brackets belong to the URL syntax; the resolver, the address parser and the certificate
  // check need the bare address.
  address.host = address.bracketed ? host.substr(1, host.size() - 2) : host;
  boost::system::error_code ec;
  // Used only as a test: the parse succeeds for a numeric IPv4 or IPv6 address, which then skips
  // the look-up and is verified as an IP address.
  asio::ip::make_address(address.host, ec);
  address.ipLiteral = !ec;
  address.port = address.scheme == "wss" ? 443 : 80;
  if (const auto port = UrlPart(handle.get(), CURLUPART_PORT)) {
    // libcurl has already rejected a port that is not a number up to 65535, so the conversion and
    // the cast lose nothing.
    address.port = static_cast<std::uint16_t>(std::stoul(*port));
    address.explicitPort = true;
  }
  address.target = UrlPart(handle.get(), CURLUPART_PATH).value_or("/");
  if (address.target.empty()) address.target = "/";
  // The request line of the handshake needs path and query in one string; the fragment is left
  // out, since it is not sent to a server.
  if (const auto query = UrlPart(handle.get(), CURLUPART_QUERY)) address.target += "?" + *query;
  return address;
}

// Puts back what the parser took off: host "::1" with explicit port 9000 gives "[::1]:9000". A
// port that the address did not spell out is omitted.
std::string WebSocketAddress::HostHeader() const {
  std::string header = bracketed ? "[" + host + "]" : host;
  if (explicitPort) header += ":" + std::to_string(port);
  return header;
}

// ---- Sessions ----------------------------------------------------------------------------

namespace detail {

// One opening of a connection: from the address look-up to the end. Every pending
// operation holds the session, so a session whose connection was dropped runs on until
// it ends; `owner` is the connection whose handlers hear it, null once dropped or replaced.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(WebSocketConnection& owner, WebSocketAddress address)
      : owner(&owner), _url(owner.Url()), _address(std::move(address)), _deadline(Sys().io) {
    // The list holds raw pointers and owns nothing; the destructor takes the entry out, so a
    // listed session is always a live object.
    Sys().sessions.push_back(this);
  }
  virtual ~WebSocketSession() {
    auto& list = Sys().sessions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  WebSocketSession(const WebSocketSession&) = delete;
  WebSocketSession& operator=(const WebSocketSession&) = delete;

  WebSocketConnection* owner;
  WebSocketState state = WebSocketState::Connecting;

  // Separate from the constructor because the pending operations take `shared_from_this`, which
  // works only once a shared_ptr owns the session.
  virtual void Start() = 0;
  virtual void Send(std::string text) = 0;
  virtual void Close() = 0;
  // The socket to watch between frames, or -1; `wantWrite` when writability matters.
  virtual int Socket(bool& wantWrite) = 0;
  bool Ended() const { return _ended; }

  // Ends the session at once without a handler call (test resets).
  void Abandon() {
    owner = nullptr;
    End();
  }

 protected:
  const WebSocketAddress& Address() const { return _address; }
  asio::steady_timer& Deadline() { return _deadline; }

  // Ends with `error` then `closed`, both delivered from the pump.
  void Fail(std::string why, int status = 0, std::string reason = {}) {
    // The first ending wins. Several operations may fail on the same broken connection, and the
    // later ones must not produce a second report.
    if (_ended) return;
    Debug::LogWarning("WebSocket " + _url + ": " + why);
    End();
    // Posting keeps handlers out of the caller's stack: a failure inside `Open` reaches the user
    // from the pump, after `Open` has returned. The captured `self` keeps the session alive until
    // then.
    asio::post(Sys().io, [self = shared_from_this(), status, reason = std::move(reason)] {
      if (auto* c = self->Listener(); c && c->_handlers.error) {
        // Called through a copy, because the handler may replace the connection's handlers or
        // destroy the connection while it runs.
        const auto handler = c->_handlers.error;
        handler(status, reason);
      }
      self->DeliverClosed(kAbnormalClose, "");
    });
  }

  // Ends with `closed` only, delivered from the pump.
  void Finish(int code, std::string reason) {
    if (_ended) return;
    End();
    asio::post(Sys().io, [self = shared_from_this(), code, reason = std::move(reason)] {
      self->DeliverClosed(code, reason);
    });
  }

  void DeliverOpened() {
    if (auto* c = Listener(); c && c->_handlers.opened) {
      const auto handler = c->_handlers.opened;
      handler();
    }
  }

  void DeliverMessage(const std::string& text) {
    if (auto* c = Listener(); c && c->_handlers.message) {
      const auto handler = c->_handlers.message;
      handler(text);
    }
  }

  // Must make the pending operations complete, since they hold the session alive. It has to
  // tolerate a second call, because `Abandon` may run on a session that has already ended.
  virtual void CloseTransport() = 0;

 private:
  // The connection to tell, when it still listens to this session.
  WebSocketConnection* Listener() const { return owner && owner->_session.get() == this ? owner : nullptr; }

  // Asks `Listener` afresh: an error handler that ran just before may have dropped the connection
  // or opened it again, and then the old session must stay silent.
  void DeliverClosed(int code, const std::string& reason) {
    if (auto* c = Listener(); c && c->_handlers.closed) {
      const auto handler = c->_handlers.closed;
      handler(code, reason);
    }
  }

  void End() {
    // Set before the transport is closed, so that the aborted operations find `Ended()` true and
    // return without reporting anything.
    _ended = true;
    state = WebSocketState::Closed;
    _deadline.cancel();
    CloseTransport();
  }

  std::string _url;
  WebSocketAddress _address;
  // One timer serves two uses in turn: the limit on the opening, then the idle checks. Setting a
  // new expiry cancels the wait before it.
  asio::steady_timer _deadline;
  bool _ended = false;
};

namespace {

// A session over plain TCP (`kTls` false) or TLS over TCP.
template <bool kTls>
class Session final : public WebSocketSession {
  using Next = std::conditional_t<kTls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

 public:
  Session(WebSocketConnection& owner, WebSocketAddress address, std::vector<std::pair<std::string, std::string>> headers,
          const std::string& extraCa)
      : WebSocketSession(owner, std::move(address)), _context(MakeContext(extraCa)), _ws(MakeStream()),
        _resolver(Sys().io), _headers(std::move(headers)) {}

  // Begins the opening. One deadline covers look-up, TCP connect, TLS and WebSocket handshake
  // together, not each step by itself.
  void Start() override {
    if (!_contextError.empty()) return Fail(_contextError);
    const auto& timeouts = Sys().timeouts;
    if (timeouts.open > 0) {
      Deadline().expires_after(Seconds(timeouts.open));
      Deadline().async_wait([self = Self()](boost::system::error_code ec) {
        // The state is checked as well as the error: a timer that had already expired when it was
        // cancelled still completes without an error.
        if (!ec && self->state == WebSocketState::Connecting) self->Fail("opening timed out");
      });
    }
    const auto& a = Address();
    if (a.ipLiteral) {
      const tcp::endpoint endpoint(asio::ip::make_address(a.host), a.port);
      return Connect(std::vector<tcp::endpoint>{endpoint});
    }
    _resolver.async_resolve(a.host, std::to_string(a.port),
                            [self = Self()](boost::system::error_code ec, tcp::resolver::results_type results) {
                              // The session may have been closed or timed out during the look-up;
                              // going on would open a socket for an ended session.
                              if (self->Ended()) return;
                              if (ec) return self->Fail("cannot resolve the host: " + ec.message());
                              self->Connect(results);
                            });
  }

  // Queues the text and starts a write only when none is running, as Beast allows one write at a
  // time. With "a" in progress, "b" and "c" wait and go out in that order from the completion in
  // `WriteNext`.
  void Send(std::string text) override {
    _outbox.push_back(std::move(text));
    if (!_writing) WriteNext();
  }

  void Close() override {
    if (Ended() || state == WebSocketState::Closing) return;
    // No WebSocket exists yet to be closed politely, so the opening is cut off and reported as a
    // normal close, without an error.
    if (state == WebSocketState::Connecting) return Finish(1000, "");
    state = WebSocketState::Closing;
    if (!_writing) StartClose();  // otherwise once the queued messages are out
  }

  int Socket(bool& wantWrite) override {
    auto& socket = beast::get_lowest_layer(_ws).socket();
    if (Ended() || !socket.is_open()) return -1;
    // The end of a TCP connect shows as writability, and so does room for more of a pending write.
    // Asking for it at other times would wake the wait at once, since an idle socket is nearly
    // always writable.
    wantWrite = !_connected || _writing;
    return socket.native_handle();
  }

 protected:
  void CloseTransport() override {
    _resolver.cancel();
    beast::close_socket(beast::get_lowest_layer(_ws));
  }

 private:
  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

  // Builds the TLS context from the system's trust store plus the extra CA file. It runs inside
  // the constructor, so a file that cannot be loaded is only noted in `_contextError`; `Start`
  // reports it.
  std::unique_ptr<asio::ssl::context> MakeContext(const std::string& extraCa) {
    if constexpr (!kTls) {
      (void)extraCa;
      return nullptr;
    } else {
      auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      boost::system::error_code ec;
      context->set_verify_mode(asio::ssl::verify_peer);
      context->set_default_verify_paths(ec);
      if (!extraCa.empty() && context->load_verify_file(extraCa, ec))
        _contextError = "cannot load the CA file " + extraCa + " named by the setting extraCaBundle: " + ec.message();
      return context;
    }
  }

  websocket::stream<Next> MakeStream() {
    if constexpr (kTls) {
      return websocket::stream<Next>(Sys().io, *_context);
    } else {
      return websocket::stream<Next>(Sys().io);
    }
  }

  template <class Endpoints>
  void Connect(const Endpoints& endpoints) {
    // Tries the endpoints in turn until one connects. The generic second parameter is there
    // because it is not needed, whatever its type for the given range.
    beast::get_lowest_layer(_ws).async_connect(endpoints, [self = Self()](boost::system::error_code ec, auto&&) {
      if (self->Ended()) return;
      if (ec) return self->Fail("cannot connect: " + ec.message());
      self->_connected = true;
      boost::system::error_code ignored;  // small messages go out at once, not after an ACK
      beast::get_lowest_layer(self->_ws).socket().set_option(tcp::no_delay(true), ignored);
      if constexpr (kTls) {
        self->SecureHandshake();
      } else {
        self->Handshake();
      }
    });
  }

  // Verifying the peer covers only the certificate chain, so the expected name or address is set
  // here, before the handshake. A host name is also sent as SNI; an IP address is not, because SNI
  // carries only names.
  void SecureHandshake() {
    const auto& a = Address();
    SSL* ssl = _ws.next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    const bool named = a.ipLiteral ? X509_VERIFY_PARAM_set1_ip_asc(param, a.host.c_str()) == 1
                                   : SSL_set_tlsext_host_name(ssl, a.host.c_str()) == 1 &&
                                         X509_VERIFY_PARAM_set1_host(param, a.host.c_str(), 0) == 1;
    if (!named) return Fail("cannot set the host name to verify");
    _ws.next_layer().async_handshake(asio::ssl::stream_base::client, [self = Self()](boost::system::error_code ec) {
      if (self->Ended()) return;
      if (ec) return self->Fail("TLS handshake failed: " + ec.message());
      self->Handshake();
    });
  }

  void Handshake() {
    _ws.set_option(TimeoutOption(0));  // the session's deadline bounds the opening
    _ws.read_message_max(kMessageMax);
    // The decorator keeps its own copy of the headers. `set` replaces a field of the same name
    // instead of adding a second one.
    _ws.set_option(websocket::stream_base::decorator([headers = _headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    // Lets the error handler tell a refusal from a broken link: an answer of 403 gives status 403
    // with its reason phrase, while a connection lost before any answer gives 0 and an empty text.
    _response.result(0u);  // stays 0 unless a response is read
    _ws.async_handshake(_response, Address().HostHeader(), Address().target,
                        [self = Self()](boost::system::error_code ec) {
                          if (self->Ended()) return;
                          if (ec) {
                            const int status = static_cast<int>(self->_response.result_int());
                            return self->Fail("handshake failed: " + ec.message(), status,
                                              status ? std::string(self->_response.reason()) : std::string());
                          }
                          // Ends the wait for the opening before `WatchIdle` takes the same timer
                          // over.
                          self->Deadline().cancel();
                          const auto& timeouts = Sys().timeouts;
                          self->_ws.set_option(TimeoutOption(timeouts.close));
                          // A raw pointer, because the stream belongs to the session: a shared_ptr
                          // stored in it would form a cycle and the session would never be freed.
                          self->_ws.control_callback([raw = self.get()](websocket::frame_type, beast::string_view) {
                            raw->_lastHeard = std::chrono::steady_clock::now();  // pings and pongs count
                          });
                          self->WatchIdle(timeouts.idle);
                          self->_ws.text(true);
                          // Set before the handler is called, so that the `opened` handler may
                          // already send. The read is started first as well, so a handler that
                          // throws does not leave the connection deaf.
                          self->state = WebSocketState::Open;
                          self->Read();
                          self->DeliverOpened();
                        });
  }

  // Keeps exactly one read pending by starting the next from the completion of the last. Binary
  // messages are read and dropped without a handler call.
  void Read() {
    _ws.async_read(_buffer, [self = Self()](boost::system::error_code ec, std::size_t) {
      if (self->Ended()) return;
      if (ec) return self->ReadEnded(ec);
      self->_lastHeard = std::chrono::steady_clock::now();
      const bool text = self->_ws.got_text();
      std::string message = text ? beast::buffers_to_string(self->_buffer.data()) : std::string();
      // Beast appends to the buffer, so the old message must be removed before the next read; the
      // text was copied out above for that reason.
      self->_buffer.consume(self->_buffer.size());
      self->Read();  // before the handler, which may throw
      if (text) self->DeliverMessage(message);
    });
  }

  // While open: a ping after half of `idle` seconds without data from the server, a failure
  // after all of it. Checked four times per `idle`.
  void WatchIdle(double idle) {
    if (idle <= 0) return;
    _lastHeard = std::chrono::steady_clock::now();
    CheckIdleLater(idle);
  }

  // With `idle` at 20 and a silent server, the checks run about every 5 s: a ping goes out at 10 s
  // and again at 15 s, and the session fails at 20 s. The chain stops by itself once the state is
  // no longer Open.
  void CheckIdleLater(double idle) {
    Deadline().expires_after(Seconds(idle / 4));
    Deadline().async_wait([self = Self(), idle](boost::system::error_code ec) {
      if (ec || self->Ended() || self->state != WebSocketState::Open) return;
      const double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - self->_lastHeard).count();
      if (silent >= idle) return self->Fail("nothing heard from the server for " + std::to_string(idle) + " s");
      // Beast allows one ping at a time; the flag skips a check while the previous ping is still
      // being written.
      if (silent >= idle / 2 && !self->_pinging) {
        self->_pinging = true;
        self->_ws.async_ping({}, [self](boost::system::error_code) { self->_pinging = false; });
      }
      self->CheckIdleLater(idle);
    });
  }

  void ReadEnded(boost::system::error_code ec) {
    // The server closed in an orderly way, so its own code and reason go to the `closed` handler
    // without an error.
    if (ec == websocket::error::closed) {
      const auto& reason = _ws.reason();
      return Finish(reason.code, std::string(reason.reason.c_str(), reason.reason.size()));
    }
    if (state == WebSocketState::Closing && ec == asio::error::operation_aborted) return;  // the close op reports
    Fail("connection failed: " + ec.message());
  }

  // Sends the front of the queue. The buffer only refers to that string, so it stays in the queue
  // until the write completes; adding to the back of a deque does not move it.
  void WriteNext() {
    _writing = true;
    _ws.async_write(asio::buffer(_outbox.front()), [self = Self()](boost::system::error_code ec, std::size_t) {
      if (self->Ended()) return;
      if (ec) return self->Fail("cannot send: " + ec.message());
      self->_outbox.pop_front();
      if (!self->_outbox.empty()) return self->WriteNext();
      self->_writing = false;
      // A `Close` that came while messages were queued has waited for this point, so the close
      // frame follows the last of them.
      if (self->state == WebSocketState::Closing) self->StartClose();
    });
  }

  void StartClose() {
    _ws.async_close(websocket::close_code::normal, [self = Self()](boost::system::error_code ec) {
      if (self->Ended()) return;
      // `closed` here means that the close handshake is complete, which is the wanted result and
      // not a failure.
      if (ec && ec != websocket::error::closed) return self->Fail("close failed: " + ec.message());
      const auto& reason = self->_ws.reason();
      // Falls back to 1000, the normal close, when no code was received.
      self->Finish(reason.code ? reason.code : 1000, std::string(reason.reason.c_str(), reason.reason.size()));
    });
  }

  // Must stay the first member: `MakeContext` writes to it while `_context` is being initialised.
  std::string _contextError;
  std::unique_ptr<asio::ssl::context> _context;  // before the stream that uses it
  websocket::stream<Next> _ws;
  tcp::resolver _resolver;
  std::vector<std::pair<std::string, std::string>> _headers;
  websocket::response_type _response;
  beast::flat_buffer _buffer;
  std::deque<std::string> _outbox;  // the front one is being written while `_writing`
  bool _writing = false;
  bool _connected = false;  // the TCP connection is up
  bool _pinging = false;
  std::chrono::steady_clock::time_point _lastHeard;
};

// A session for an address whose scheme is neither ws nor wss: it fails when started.
class UnsupportedSession final : public WebSocketSession {
 public:
  using WebSocketSession::WebSocketSession;
  // The failure arrives through the handlers like any other, so `Open` itself does not throw for a
  // scheme such as "ftp".
  void Start() override { Fail("unsupported scheme \"" + Address().scheme + "\" (ws or wss expected)"); }
  void Send(std::string) override {}
  void Close() override {}
  int Socket(bool&) override { return -1; }

 protected:
  void CloseTransport() override {}
};

}  // namespace
}  // namespace detail

namespace {

void ResetSystem() {
  auto& s = Sys();
  // A copy, since the list shrinks whenever a session is destroyed.
  const auto sessions = s.sessions;
  for (auto* session : sessions) session->Abandon();
  // Let the aborted operations complete so that their sessions are freed.
  s.io.restart();
  // The bound is needed: a session still held by a connection object stays in the list however
  // often the context is polled. An exception only ends the current round.
  for (int i = 0; i < 100 && !s.sessions.empty(); ++i) {
    try {
      s.io.poll();
    } catch (...) {
    }
  }
  s.timeouts = WebSocketTimeouts{};
  s.pumpRegistered = false;  // the frame driver drops its pumps on reset
}

}  // namespace

// ---- WebSocketConnection ------------------------------------------------------------------

WebSocketConnection::WebSocketConnection(std::string url, WebSocketAddress address)
    : _url(std::move(url)), _address(std::move(address)) {}

// A malformed address throws here, before any connection object exists. Opening is a separate
// step, which leaves time to set handlers and headers.
std::shared_ptr<WebSocketConnection> WebSocketConnection::Create(const std::string& url) {
  auto address = ParseWebSocketAddress(url);
  return std::shared_ptr<WebSocketConnection>(new WebSocketConnection(url, std::move(address)));
}

WebSocketConnection::~WebSocketConnection() {
  // Silences the session without closing it; its raw pointer to this object would otherwise
  // dangle.
  if (_session) _session->owner = nullptr;
}

WebSocketState WebSocketConnection::State() const { return _session ? _session->state : WebSocketState::Created; }

void WebSocketConnection::SetHandlers(WebSocketHandlers handlers) { _handlers = std::move(handlers); }

// Names compare without regard to case, so setting "x-token" after "X-Token" replaces the value
// and keeps the first spelling. A session copies the headers when it is created, so a change
// counts from the next `Open`.
void WebSocketConnection::SetRequestHeader(std::string_view name, std::string_view value) {
  CheckRequestHeader(name, value);
  for (auto& [n, v] : _headers) {
    if (EqualsNoCase(n, name)) {
      v = std::string(value);
      return;
    }
  }
  _headers.emplace_back(std::string(name), std::string(value));
}

void WebSocketConnection::Open() {
  const auto state = State();
  if (state != WebSocketState::Created && state != WebSocketState::Closed)
    throw std::logic_error("the WebSocket connection to " + _url + " is already opening or open");
  // The state turns Closed before the `closed` handler runs. Opening again in between detaches the
  // old session, whose outstanding report is then dropped.
  if (_session) _session->owner = nullptr;
  if (_address.scheme == "ws") {
    _session = std::make_shared<detail::Session<false>>(*this, _address, _headers, "");
  } else if (_address.scheme == "wss") {
    _session = std::make_shared<detail::Session<true>>(*this, _address, _headers, WebRequest::ExtraCaBundle());
  } else {
    _session = std::make_shared<detail::UnsupportedSession>(*this, _address);
  }
  EnsurePump();
  _session->Start();
}

void WebSocketConnection::Send(std::string_view text) {
  if (State() != WebSocketState::Open)
    throw std::logic_error("the WebSocket connection to " + _url + " is not open");
  // A text frame must hold valid UTF-8, and a peer may fail the connection over one that does not;
  // bad bytes are therefore replaced before queuing.
  _session->Send(ToValidUtf8(text));
}

void WebSocketConnection::Close() {
  if (_session) _session->Close();
}

// Shared by all connections. The open limit is read when a session starts, the close and idle
// limits when its handshake succeeds; running sessions keep what they have read.
void WebSocketConnection::SetTimeouts(const WebSocketTimeouts& timeouts) { Sys().timeouts = timeouts; }
const WebSocketTimeouts& WebSocketConnection::Timeouts() { return Sys().timeouts; }

int WebSocketConnection::ActiveCount() {
  const auto& sessions = Sys().sessions;
  // Ended sessions may linger in the list while a connection or an aborted operation holds them,
  // so they are left out. Sessions whose connection was dropped count until they end.
  return static_cast<int>(std::count_if(sessions.begin(), sessions.end(), [](auto* s) { return !s->Ended(); }));
}

// Runs whatever is ready and returns without waiting. An exception leaves `poll` early with the
// remaining handlers still queued, hence the loop.
void WebSocketConnection::Pump() {
  auto& io = Sys().io;
  // A handler that throws is logged; the other ready handlers still run in this frame.
  for (;;) {
    try {
      io.poll();
      return;
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
}

// Sleeps until a socket is ready or the time is up, but runs no handlers itself; the next `Pump`
// does that.
void WebSocketConnection::WaitForActivity(int timeoutMs) {
  std::vector<pollfd> fds;
  bool resolving = false;  // a live session without a socket yet: its look-up has no descriptor
  for (auto* session : Sys().sessions) {
    bool wantWrite = false;
    const int fd = session->Socket(wantWrite);
    if (fd >= 0) fds.push_back({fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0});
    resolving = resolving || (fd < 0 && !session->Ended());
  }
  // With only a look-up in progress the poll has no descriptors and acts as a plain sleep for the
  // timeout. With nothing alive it returns at once.
  if (fds.empty() && !resolving) return;
  ::poll(fds.data(), fds.size(), timeoutMs);
}

// ---- UTF-8 -------------------------------------------------------------------------------

namespace {

// The UTF-8 sequence at the start of `text` (not empty): its length when valid; otherwise
// 0, with `bad` set to the bytes to replace by one U+FFFD.
std::size_t ValidSequence(std::string_view text, std::size_t& bad) {
  // Widened to unsigned char because `char` may be signed, which would make bytes from 0x80 up
  // compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Narrowed below for four lead bytes: after E0 and F0 to reject overlong forms, after ED to
  // reject surrogates, after F4 to stay within U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, C0 or C1 (which could only start overlong forms), or F5 and
    // above: just this one byte is replaced.
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool ok = i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
    if (!ok) return 0;
    // Counts the valid beginning of a broken sequence, so that it is replaced as a whole. For E2
    // 82 41 the third byte fails with `bad` at 2: E2 82 becomes one U+FFFD, and the 41 is read
    // again as "A".
    bad = i + 1;
  }
  return length;
}

}  // namespace

// Copies valid runs in one piece and only when a bad byte turns up. For 61 FF 62 it appends "a"
// and U+FFFD at the bad byte, sets `copied` to 2, and adds "b" after the loop.
std::string ToValidUtf8(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text[0, copied) is in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t bad = 0;
    const std::size_t length = ValidSequence(text.substr(i), bad);
    if (length > 0) {
      i += length;
      continue;
    }
    // True only at the first replacement, since `out` is not empty afterwards. The spare 8 bytes
    // take four single-byte replacements, each of which grows the text by two.
    if (out.empty()) out.reserve(text.size() + 8);
    out.append(text.data() + copied, i - copied);
    out += "\xEF\xBF\xBD";
    i += bad;
    copied = i;
  }
  // A replacement moves `copied` past at least one byte, so zero means that the text was valid (or
  // empty) and can be returned as it is.
  if (copied == 0) return std::string(text);
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

}  // namespace engine
