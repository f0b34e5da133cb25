#pragma once
// The engine's WebSocket client: one connection to an absolute ws or wss address on
// Boost.Beast, with handshake headers, open, text messages out and in, and close. All
// connections share one Asio context that an engine pump polls at the start of every frame,
// so every event handler runs on the main thread inside a frame; nothing blocks and no
// thread of ours is made (Asio resolves host names on a helper thread of its own; IP
// literals are not resolved). Main thread only.
//
// Contracts:
//  - Events of one opening, in order: `opened`, then `message`s; the opening ends with
//    exactly one of: `closed` (a close handshake completed, whoever started it, or `Close`
//    before the connection opened), or `error` followed by `closed` (any failure:
//    unreachable host, refused handshake, TLS failure, time-out, a cut, a protocol breach
//    by the server, a message over 16 MiB).
//  - Sends are queued and go out one after the other in call order.
//  - wss checks the server's certificate against the system's CA paths plus the extra CA
//    bundle of the web request facility (`WebRequest::ExtraCaBundle`, read at each Open),
//    and its name against the host (SNI is sent for host names, not IP literals).
//  - A connection that is dropped (its last reference released) is not closed: its pending
//    operations keep its session alive until the server or a time-out ends it, and none of
//    its handlers is called any more.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class WebSocketState { Created, Connecting, Open, Closing, Closed };

struct WebSocketHandlers {
  std::function<void()> opened;
  std::function<void(const std::string& text)> message;
  // `status` and `reason` of the handshake's HTTP response; 0 and "" when none came.
  std::function<void(int status, const std::string& reason)> error;
  // The close code and reason the close handshake carried; 1006 and "" after a failure.
  std::function<void(int code, const std::string& reason)> closed;
};

// Bounds in seconds of real time; 0 switches a bound off.
struct WebSocketTimeouts {
  double open = 15;   // address look-up, TCP connect, TLS and opening handshake together
  double close = 5;   // the close handshake
  double idle = 30;   // silence after which the connection fails; pings are sent meanwhile
};

// The parts of an absolute address that a connection uses.
struct WebSocketAddress {
  std::string scheme;         // lower case
  std::string host;           // an IPv6 literal without its brackets
  bool bracketed = false;     // the host was written in brackets (IPv6)
  bool ipLiteral = false;     // the host is an IP address: no look-up, no SNI
  std::uint16_t port = 0;     // 80 for ws and 443 for wss unless given
  bool explicitPort = false;  // the address named the port
  std::string target;         // path and query, "/" at least

  // The Host header: the host as written (brackets kept) and the port when one was named.
  std::string HostHeader() const;
};

// Parses `url` with libcurl's URL parser, any scheme allowed. Throws std::invalid_argument
// naming `url` when it is not an absolute address with a host.
WebSocketAddress ParseWebSocketAddress(const std::string& url);

namespace detail {
class WebSocketSession;
}

class WebSocketConnection {
 public:
  // Throws std::invalid_argument naming `url` when it is not an absolute address. Any
  // scheme parses; one other than ws or wss fails when opened.
  static std::shared_ptr<WebSocketConnection> Create(const std::string& url);
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  const std::string& Url() const { return _url; }
  WebSocketState State() const;

  // Replaces the handlers; `SetHandlers({})` unhooks them all. Handlers are called from the
  // engine pump; one may release, replace or close this connection.
  void SetHandlers(WebSocketHandlers handlers);

  // Adds a header to the opening handshake request; setting a name again (any letter case)
  // replaces its value.
  // Throws std::invalid_argument for a name that is not an HTTP token or a value holding
  // CR, LF or NUL.
  void SetRequestHeader(std::string_view name, std::string_view value);

  // Starts the opening handshake. Allowed when created or closed (a closed connection
  // opens again with the same address and headers); throws std::logic_error otherwise.
  void Open();
  // Queues `text` as one text message; bytes that are not valid UTF-8 are replaced by
  // U+FFFD. Throws std::logic_error unless the connection is open.
  void Send(std::string_view text);
  // Starts the close handshake (code 1000) when open; ends the attempt when connecting.
  // Does nothing when created, closing or closed.
  void Close();

  // ---- Process-wide ----------------------------------------------------------------
  static void SetTimeouts(const WebSocketTimeouts& timeouts);
  static const WebSocketTimeouts& Timeouts();
  // Sessions not yet ended, dropped ones included.
  static int ActiveCount();
  // The engine pump: runs every ready event handler. Registered with the frame driver on
  // the first Open.
  static void Pump();
  // For host loops and tests between frames (never inside a frame): waits at most
  // `timeoutMs` for a connection's socket to become ready, returning early when one does
  // (while a host name is being looked up, the whole time).
  static void WaitForActivity(int timeoutMs);

 private:
  WebSocketConnection(std::string url, WebSocketAddress address);
  friend class detail::WebSocketSession;

  std::string _url;
  WebSocketAddress _address;
  std::vector<std::pair<std::string, std::string>> _headers;
  WebSocketHandlers _handlers;
  std::shared_ptr<detail::WebSocketSession> _session;  // the current opening; null before
};

// `text` with each invalid UTF-8 sequence (its longest valid-looking start, at least one
// byte) replaced by U+FFFD.
std::string ToValidUtf8(std::string_view text);

}  // namespace engine
