/*
 * Forwards each operation to one engine connection and turns that connection's handler calls into
 * the wrapper's events. `SetUrl` creates the connection and `Hook` gives it lambdas holding a raw
 * `this`, so every path that lets go of a connection goes through `Unhook`, which clears them
 * first.
 */
#include "net/web_socket.h"

#include <cctype>
#include <stdexcept>

#include "engine/web_socket.h"

namespace Ostrel::Net {
namespace {

// `prefix` must be lower case already, since only `text` is folded. The cast keeps a negative char
// out of std::tolower, where it would be undefined.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::string ErrorText(int status, const std::string& reason) {
  if (status == 0) return "";
  return "Status Code from Server: " + std::to_string(status) + " and Message: " + reason;
}

}  // namespace

std::string ToWebSocketUrl(const std::string& url) {
  if (StartsWithNoCase(url, "https")) return "wss" + url.substr(5);
  if (StartsWithNoCase(url, "http")) return "ws" + url.substr(4);
  return url;
}

WebSocket::~WebSocket() { Unhook(); }

void WebSocket::SetUrl(const std::string& url) {
  std::string mapped = ToWebSocketUrl(url);
  auto connection = engine::WebSocketConnection::Create(mapped);  // throws before anything changes
  Unhook();
  _url = std::move(mapped);
  clientWebSocket = std::move(connection);
  Hook();
}

void WebSocket::SetRequestHeader(const std::string& key, const std::string& value) {
  if (clientWebSocket) clientWebSocket->SetRequestHeader(key, value);
}

void WebSocket::Open() { Connection("Open").Open(); }

void WebSocket::Send(const std::string& content) { Connection("Send").Send(content); }

void WebSocket::Close() { Connection("Close").Close(); }

void WebSocket::Dispose() {
  // Closing needs the pointer that `Unhook` resets, so it comes first. The handlers are cleared
  // right after, so a close that completes later raises no `OnClosed`.
  Connection("Dispose").Close();
  Unhook();
}

engine::WebSocketConnection& WebSocket::Connection(const char* operation) const {
  if (!clientWebSocket) throw std::logic_error(std::string("WebSocket.") + operation + ": no connection (call SetUrl first)");
  return *clientWebSocket;
}

void WebSocket::Hook() {
  engine::WebSocketHandlers handlers;
  handlers.opened = [this] { OnOpen.Invoke(); };
  handlers.message = [this](const std::string& text) { OnMessage.Invoke(text); };
  handlers.error = [this](int status, const std::string& reason) { OnError.Invoke(ErrorText(status, reason)); };
  handlers.closed = [this](int, const std::string&) { OnClosed.Invoke(); };
  clientWebSocket->SetHandlers(std::move(handlers));
}

void WebSocket::Unhook() {
  if (!clientWebSocket) return;
  // The connection is shared and can outlive this wrapper, so dropping the reference alone would
  // leave it calling into a dead object.
  clientWebSocket->SetHandlers({});
  clientWebSocket.reset();
}

}  // namespace Ostrel::Net
