#pragma once
// `WebSocket`: a thin wrapper around one engine WebSocket connection for the game module.
// It maps an HTTP-style address to a WebSocket one, lets the caller add handshake headers,
// open, send text and close, and raises the connection's events as its four callbacks.
// Main thread only; callbacks run from the engine pump inside a frame, never after
// `Dispose`, destruction or `SetUrl` replaced the connection.
//
// Event order of one opening: `OnOpen`, then `OnMessage` per text message; it ends with
// `OnClosed` once (a clean close) or with `OnError` followed by `OnClosed` once (a failure).

#include <memory>
#include <string>

#include "engine/delegate.h"

namespace engine {
class WebSocketConnection;
}

namespace Ostrel::Net {

// One handler of `OnOpen` or `OnClosed`.
using OnWebSocketDelegate = engine::Delegate<void()>;
// One handler of `OnMessage` or `OnError`; its argument is `message`.
using OnWebSocketDelegateArgs = engine::Delegate<void(const std::string& message)>;

class WebSocket {
 public:
  WebSocket() = default;
  // Unhooks the connection; it is not closed (as with `SetUrl`).
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The callbacks belong to the caller; each may hold several handlers, called in the order
  // added, and one that holds none is skipped.
  engine::MulticastEvent<> OnOpen;
  engine::MulticastEvent<const std::string&> OnMessage;
  engine::MulticastEvent<> OnClosed;
  // Called with "" when no HTTP response came, otherwise with
  // "Status Code from Server: <status> and Message: <reason>" of the handshake's response.
  engine::MulticastEvent<const std::string&> OnError;

  // The WebSocket address of the current connection.
  const std::string& Url() const { return _url; }

  // Maps `url` ("https…" gives "wss…", "http…" gives "ws…", by its first letters in any
  // letter case), drops the current connection without closing it, and creates a new one
  // (not open). Throws std::invalid_argument naming the address when it is not absolute.
  void SetUrl(const std::string& url);
  // Adds a handshake header to the current connection; nothing without one. Throws
  // std::invalid_argument for a name that is not an HTTP token or a value holding CR, LF
  // or NUL.
  void SetRequestHeader(const std::string& key, const std::string& value);

  // Each throws std::logic_error without a connection (before `SetUrl`, after `Dispose`).
  // `Open` and `Send` also throw std::logic_error when the connection is not in a state
  // for them (see engine::WebSocketConnection).
  void Open();
  void Send(const std::string& content);
  void Close();
  // Closes the connection, then unhooks and drops it.
  void Dispose();

 private:
  engine::WebSocketConnection& Connection(const char* operation) const;
  void Hook();
  void Unhook();

  std::shared_ptr<engine::WebSocketConnection> clientWebSocket;  // none until SetUrl
  std::string _url;
};

// The address mapping of `SetUrl`.
std::string ToWebSocketUrl(const std::string& url);

}  // namespace Ostrel::Net
