#pragma once
// A loopback WebSocket server for tests and benchmarks (Boost.Beast on a thread of its
// own): echoes every text message, logs each opening handshake's target and headers, and
// on demand refuses handshakes with a chosen status and reason, leaves them unanswered,
// pushes a message, closes with a code, cuts the connections or writes raw bytes (hostile
// frames). With TLS files it serves wss. The calls that act on open connections return
// once the server thread has done the work (for Push: written it to the socket).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/content_server.h"

namespace testing_support {

struct HandshakeRecord {
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
};

class WebSocketServer {
 public:
  // Serves ws on 127.0.0.1 at a free port.
  WebSocketServer();
  // Serves wss with the given certificate and key.
  explicit WebSocketServer(const TlsFiles& tls);
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  int Port() const { return _port; }
  // "ws://127.0.0.1:<port>" (wss with TLS) + target.
  std::string Url(const std::string& target = "/") const;

  // Later handshakes are answered with this HTTP status and reason; 0 accepts again.
  void Refuse(int status, std::string reason);
  // Later handshakes are read and logged but never answered.
  void LeaveHandshakesUnanswered(bool on);

  // On every open connection:
  void Push(const std::string& text);
  void CloseAll(std::uint16_t code, const std::string& reason);
  // Closes the TCP connections without a close frame.
  void CutAll();
  // Writes `bytes` straight to the socket (plain ws only).
  void SendRaw(const std::string& bytes);

  std::vector<HandshakeRecord> Handshakes() const;
  // Text messages received, in arrival order over all connections.
  std::vector<std::string> Received() const;
  // Connections whose handshake was accepted and that have not ended.
  int OpenCount() const;

  struct State;

 private:
  void Start(const TlsFiles* tls);

  std::shared_ptr<State> _state;
  std::thread _thread;
  int _port = 0;
  bool _tls = false;
};

}  // namespace testing_support
