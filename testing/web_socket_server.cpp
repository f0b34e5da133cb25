/*
 * Runs an echo server on one thread of its own. Start binds a port, queues the first accept and
 * launches the thread. Each connection then reads its HTTP request, and Answer logs it and refuses
 * it, holds it or accepts it; accepted ones loop through Read and Write. Streams and the `open`
 * list belong to the server thread, so calls that act on connections are sent there through
 * State::Do, while settings, logs and the open count are shared under a mutex.
 */
#include "testing/web_socket_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <csignal>
#include <deque>
#include <functional>
#include <future>
#include <stdexcept>

namespace testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// What the server thread's connections do to their stream, whatever its kind.
class ServerConnection {
 public:
  virtual ~ServerConnection() = default;
  virtual void Push(const std::string& text) = 0;
  virtual void Close(std::uint16_t code, const std::string& reason) = 0;
  virtual void Cut() = 0;
  virtual void SendRaw(const std::string& bytes) = 0;
};

// Members are destroyed in reverse order, so the connection lists go before `io`, and handlers
// still pending in `io` go before `tls`. The fields below `mutex` are guarded by it.
struct WebSocketServer::State {
  std::unique_ptr<asio::ssl::context> tls;  // outlives the context's pending connections
  asio::io_context io{1};
  // Keeps run() from returning when nothing is pending; otherwise work posted by Do would never
  // run and its caller would wait forever.
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  tcp::acceptor acceptor{io};
  // Server thread only.
  std::vector<std::shared_ptr<ServerConnection>> open;
  std::vector<std::shared_ptr<void>> unanswered;  // held until the server stops

  mutable std::mutex mutex;
  // 0 means that handshakes are not refused.
  int refuseStatus = 0;
  std::string refuseReason;
  bool leaveUnanswered = false;
  std::vector<HandshakeRecord> handshakes;
  std::vector<std::string> received;
  int openCount = 0;

  // Runs `work` on the server thread and waits for it.
  void Do(std::function<void()> work) {
    // Capturing by reference works because the caller stays blocked until the work is done. Never
    // call this on the server thread: it would wait for work that only it can run.
    std::promise<void> done;
    asio::post(io, [&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Does nothing when the connection is no longer listed, so the count drops once per removed
  // entry. The caller needs its own reference, as erase may release the last other one.
  void Remove(ServerConnection* connection) {
    for (auto it = open.begin(); it != open.end(); ++it) {
      if (it->get() != connection) continue;
      open.erase(it);
      std::lock_guard lock(mutex);
      --openCount;
      return;
    }
  }
};

namespace {

// One accepted socket, plain or TLS. Each pending operation holds a shared_ptr from Self(), so the
// object lives while something is pending or a list in State holds it. A step that fails before
// acceptance starts nothing further, which frees the connection.
template <bool kTls>
class Connection final : public ServerConnection, public std::enable_shared_from_this<Connection<kTls>> {
  using Next = std::conditional_t<kTls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

 public:
  Connection(WebSocketServer::State& state, tcp::socket socket) : _state(state), _ws(MakeStream(state, std::move(socket))) {}

  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the object.
  void Start() {
    if constexpr (kTls) {
      _ws.next_layer().async_handshake(asio::ssl::stream_base::server, [self = Self()](error_code ec) {
        if (!ec) self->ReadRequest();
      });
    } else {
      ReadRequest();
    }
  }

  void Push(const std::string& text) override { Write(text); }

  void Close(std::uint16_t code, const std::string& reason) override {
    websocket::close_reason why(code);
    // A close frame has little room for a reason, so longer text is cut to what the fixed-size
    // string can hold.
    why.reason = reason.substr(0, why.reason.max_size());
    // Nothing is removed from `open` here; the pending read ends with an error and does that.
    _ws.async_close(why, [self = Self()](error_code) {});
  }

  void Cut() override { beast::close_socket(beast::get_lowest_layer(_ws)); }

  void SendRaw(const std::string& bytes) override {
    error_code ec;
    // Goes below the WebSocket layer, so the bytes get no frame around them. It blocks the server
    // thread until they are written, and errors are ignored.
    asio::write(beast::get_lowest_layer(_ws).socket(), asio::buffer(bytes), ec);
  }

 private:
  std::shared_ptr<Connection> Self() { return this->shared_from_this(); }

  static websocket::stream<Next> MakeStream(WebSocketServer::State& state, tcp::socket socket) {
    if constexpr (kTls) {
      return websocket::stream<Next>(std::move(socket), *state.tls);
    } else {
      return websocket::stream<Next>(std::move(socket));
    }
  }

  void ReadRequest() {
    // The request is read here rather than by the WebSocket stream, so that Answer can log it and
    // choose a reply before any handshake is made.
    http::async_read(_ws.next_layer(), _buffer, _request, [self = Self()](error_code ec, std::size_t) {
      if (!ec) self->Answer();
    });
  }

  void Answer() {
    HandshakeRecord record{std::string(_request.target()), {}};
    for (const auto& field : _request) record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    int status = 0;
    std::string reason;
    bool unanswered = false;
    {
      std::lock_guard lock(_state.mutex);
      // Logged before the decision, so refused and unanswered handshakes show up in Handshakes()
      // too. The settings are copied under the same lock and used after it is released.
      _state.handshakes.push_back(std::move(record));
      status = _state.refuseStatus;
      reason = _state.refuseReason;
      unanswered = _state.leaveUnanswered;
    }
    if (unanswered) {
      // Without this reference the connection would be freed on return and its socket closed, and
      // the client would see an end instead of silence. This case wins over a refusal status.
      _state.unanswered.push_back(Self());
      return;
    }
    if (status != 0) return Refuse(status, reason);
    _ws.async_accept(_request, [self = Self()](error_code ec) {
      if (ec) return;
      // Listed only after the handshake succeeds, so pushes, closes and cuts do not reach a
      // connection that is still opening.
      self->_state.open.push_back(self);
      {
        std::lock_guard lock(self->_state.mutex);
        ++self->_state.openCount;
      }
      self->Read();
    });
  }

  void Refuse(int status, const std::string& reason) {
    // The write refers to the response until it completes, so the handler shares ownership of it.
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(static_cast<unsigned>(status));
    response->reason(reason);
    response->set(http::field::connection, "close");
    response->body() = "refused";
    // Sets the content length from the body, so it has to follow the body.
    response->prepare_payload();
    http::async_write(_ws.next_layer(), *response, [self = Self(), response](error_code, std::size_t) {
      beast::close_socket(beast::get_lowest_layer(self->_ws));
    });
  }

  void Read() {
    _ws.async_read(_in, [self = Self()](error_code ec, std::size_t) {
      // An ended connection of any kind, closed or cut, leaves `open` here; the captured `self`
      // keeps it alive during the removal.
      if (ec) return self->_state.Remove(self.get());
      std::string text = beast::buffers_to_string(self->_in.data());
      // The buffer must be emptied, or the next message would be appended to this one.
      self->_in.consume(self->_in.size());
      {
        std::lock_guard lock(self->_state.mutex);
        // Stored before the echo is queued, so a client that has its echo will find the message in
        // Received().
        self->_state.received.push_back(text);
      }
      self->Write(std::move(text));
      self->Read();
    });
  }

  void Write(std::string text) {
    _out.push_back(std::move(text));
    // A stream allows one write at a time. With A in flight, adding B makes the size 2 and only
    // queues it; when A completes, its handler pops A and sends B.
    if (_out.size() == 1) WriteFront();
  }

  void WriteFront() {
    _ws.text(true);
    // The buffer points into the front string, which stays in place while others are appended, as
    // a deque keeps references valid on push_back.
    _ws.async_write(asio::buffer(_out.front()), [self = Self()](error_code ec, std::size_t) {
      // After an error the front entry stays, so the size does not return to 1 and no further
      // write is started.
      if (ec) return;
      self->_out.pop_front();
      if (!self->_out.empty()) self->WriteFront();
    });
  }

  WebSocketServer::State& _state;
  websocket::stream<Next> _ws;
  beast::flat_buffer _buffer;
  http::request<http::string_body> _request;
  beast::flat_buffer _in;
  std::deque<std::string> _out;
};

// Keeps one accept pending by queuing the next from the handler; closing the acceptor ends the
// chain.
void Accept(WebSocketServer::State& state) {
  state.acceptor.async_accept([&state](error_code ec, tcp::socket socket) {
    if (ec) return;  // the acceptor was closed
    socket.set_option(tcp::no_delay(true), ec);  // echoes go out at once
    if (state.tls) {
      std::make_shared<Connection<true>>(state, std::move(socket))->Start();
    } else {
      std::make_shared<Connection<false>>(state, std::move(socket))->Start();
    }
    Accept(state);
  });
}

}  // namespace

WebSocketServer::WebSocketServer() { Start(nullptr); }
WebSocketServer::WebSocketServer(const TlsFiles& tls) { Start(&tls); }

void WebSocketServer::Start(const TlsFiles* tls) {
  // Applies to the whole process and stays in effect after the server is gone.
  std::signal(SIGPIPE, SIG_IGN);  // writes to a cut connection must not end the process
  _state = std::make_shared<State>();
  _tls = tls != nullptr;
  if (tls) {
    _state->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    _state->tls->use_certificate_chain_file(tls->certFile);
    _state->tls->use_private_key_file(tls->keyFile, asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, which can be read back only after bind.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  _state->acceptor.open(endpoint.protocol());
  _state->acceptor.set_option(tcp::acceptor::reuse_address(true));
  _state->acceptor.bind(endpoint);
  _state->acceptor.listen();
  _port = _state->acceptor.local_endpoint().port();
  // Queued before the thread exists, so the acceptor is not touched by two threads at once.
  Accept(*_state);
  // The thread holds its own reference to the state, so `io` outlives run().
  _thread = std::thread([state = _state] { state->io.run(); });
}

WebSocketServer::~WebSocketServer() {
  _state->Do([state = _state.get()] {
    // Closing and clearing happen on the server thread because its handlers use the same objects.
    state->acceptor.close();
    for (const auto& connection : state->open) connection->Cut();
    state->open.clear();
    state->unanswered.clear();
  });
  // The work guard would keep run() going, so it is stopped explicitly; the join must follow, as
  // destroying a joinable thread ends the process.
  _state->io.stop();
  _thread.join();
}

std::string WebSocketServer::Url(const std::string& target) const {
  return std::string(_tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(_port) + target;
}

void WebSocketServer::Refuse(int status, std::string reason) {
  std::lock_guard lock(_state->mutex);
  _state->refuseStatus = status;
  _state->refuseReason = std::move(reason);
}

void WebSocketServer::LeaveHandshakesUnanswered(bool on) {
  std::lock_guard lock(_state->mutex);
  _state->leaveUnanswered = on;
}

void WebSocketServer::Push(const std::string& text) {
  // The write is finished when its completion ran; wait for that with a second hop.
  _state->Do([state = _state.get(), text] {
    for (const auto& connection : state->open) connection->Push(text);
  });
  _state->Do([] {});
}

void WebSocketServer::CloseAll(std::uint16_t code, const std::string& reason) {
  _state->Do([state = _state.get(), code, reason] {
    // This only starts the close, so OpenCount() may fall some time after CloseAll returns.
    for (const auto& connection : state->open) connection->Close(code, reason);
  });
}

void WebSocketServer::CutAll() {
  _state->Do([state = _state.get()] {
    // Cut does not change `open` during this loop: the aborted reads report later, through their
    // handlers. A test should therefore wait for OpenCount() to drop.
    for (const auto& connection : state->open) connection->Cut();
  });
}

void WebSocketServer::SendRaw(const std::string& bytes) {
  // Raw bytes would bypass the encryption and break the TLS stream rather than reach the WebSocket
  // layer.
  if (_tls) throw std::logic_error("SendRaw serves plain ws only");
  _state->Do([state = _state.get(), bytes] {
    for (const auto& connection : state->open) connection->SendRaw(bytes);
  });
}

std::vector<HandshakeRecord> WebSocketServer::Handshakes() const {
  std::lock_guard lock(_state->mutex);
  // Returns a copy made under the lock, so the caller's list does not change as more handshakes
  // arrive.
  return _state->handshakes;
}

std::vector<std::string> WebSocketServer::Received() const {
  std::lock_guard lock(_state->mutex);
  return _state->received;
}

int WebSocketServer::OpenCount() const {
  std::lock_guard lock(_state->mutex);
  // A separate counter is read because `open` itself may be used on the server thread only.
  return _state->openCount;
}

}  // namespace testing_support
