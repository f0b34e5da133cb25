/*
 * Checks the address parser and the UTF-8 repair as plain functions over tables of cases, then
 * drives real connections against a test server. The connection tests share one pattern: handlers
 * append a short string per event to a log, frames run until a state or log length is reached, and
 * the log is compared as a whole. That comparison covers order and number of events together, so a
 * surplus or swapped event fails as surely as a missing one. Because handlers run only inside
 * frames, a test has to keep frames running to see progress.
 */
#include "engine/web_socket.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "testing/engine_harness.h"
#include "testing/web_socket_server.h"

namespace {

using engine::WebSocketConnection;
using engine::WebSocketState;
using testing_support::WebSocketServer;

// The mixed-case row shows what is normalised: WS becomes ws, the host keeps its capitals, and the
// fragment is left out of the target. The wsx row parses and gets port 80, because an unsupported
// scheme is refused on opening, not here.
TEST(WebSocketAddressTest, PartsOfAbsoluteAddresses) {
  struct Case {
    std::string url, scheme, host, hostHeader, target;
    int port;
    bool ip;
  };
  const std::vector<Case> cases = {
      {"ws://example.com", "ws", "example.com", "example.com", "/", 80, false},
      {"wss://example.com", "wss", "example.com", "example.com", "/", 443, false},
      {"WS://Example.com:8080/Chat/Room?a=1&b=2#frag", "ws", "Example.com", "Example.com:8080", "/Chat/Room?a=1&b=2", 8080,
       false},
      {"ws://127.0.0.1:9000/x", "ws", "127.0.0.1", "127.0.0.1:9000", "/x", 9000, true},
      {"wss://[::1]:8443/p?q", "wss", "::1", "[::1]:8443", "/p?q", 8443, true},
      {"wss://[::1]/", "wss", "::1", "[::1]", "/", 443, true},
      {"wsx://host/p", "wsx", "host", "host", "/p", 80, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto a = engine::ParseWebSocketAddress(c.url);
    EXPECT_EQ(a.scheme, c.scheme);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.HostHeader(), c.hostHeader);
    EXPECT_EQ(a.target, c.target);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.ipLiteral, c.ip);
  }
}

TEST(WebSocketAddressTest, NonAbsoluteAddressesAreRefusedByName) {
  // Empty, without a scheme, path only, and a scheme without a host.
  for (const char* url : {"", "example.com/chat", "/chat", "ws://"}) {
    SCOPED_TRACE(url);
    try {
      WebSocketConnection::Create(url);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      // The address must appear in double quotes, so even the empty one leaves a trace to look
      // for: two quotes side by side.
      EXPECT_NE(std::string(e.what()).find("\"" + std::string(url) + "\""), std::string::npos) << e.what();
    }
  }
}

TEST(WebSocketUtf8Test, InvalidSequencesAreReplaced) {
  const std::string r = "\xEF\xBF\xBD";
  // A replacement covers the longest start that could still have become valid. In E2 82 z the
  // first two bytes fit a three-byte character, so they share one replacement and z stays. After
  // ED a second byte of A0 is already out of range, so ED, A0 and 80 are replaced one by one.
  // Literals such as "a\xFF" "b" are split because the hex escape would otherwise take in the b,
  // and the NUL row passes its length so that the text does not end early.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                              // cut short at the end
      {"\xE2\x82z", r + "z"},                   // one replacement for the valid-looking start
      {"\xC0\xAF", r + r},                      // overlong
      {"\xED\xA0\x80", r + r + r},              // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(engine::ToValidUtf8(in), out) << in;
}

class WebSocketConnectionTest : public testing_support::EngineTest {
 protected:
  // The handlers hold a reference to this log, so a test declares it before its connection, which
  // makes it outlive the connection's last reference.
  struct Events {
    std::vector<std::string> log;  // "open", "message:<text>", "error:<status>", "closed:<code>"
  };

  // Sets the handlers before Open, so no event of the opening can be missed. The connection is
  // returned while still connecting; the caller must run frames with Until before it sends.
  std::shared_ptr<WebSocketConnection> Connect(const std::string& url, Events& events) {
    auto connection = WebSocketConnection::Create(url);
    engine::WebSocketHandlers handlers;
    handlers.opened = [&events] { events.log.push_back("open"); };
    handlers.message = [&events](const std::string& text) { events.log.push_back("message:" + text); };
    handlers.error = [&events](int status, const std::string&) { events.log.push_back("error:" + std::to_string(status)); };
    handlers.closed = [&events](int code, const std::string&) { events.log.push_back("closed:" + std::to_string(code)); };
    connection->SetHandlers(std::move(handlers));
    connection->Open();
    return connection;
  }

  // Callers assert the result, so a wait that ends without its condition stops the test before an
  // incomplete log is indexed or compared.
  bool Until(const std::function<bool()>& done) { return RunUntilNetwork(done, 2000, testing_support::kFrameDt, 5); }
};

TEST_F(WebSocketConnectionTest, SentTextIsMadeValidUtf8) {
  WebSocketServer server;
  Events events;
  auto connection = Connect(server.Url(), events);
  ASSERT_TRUE(Until([&] { return connection->State() == WebSocketState::Open; }));
  connection->Send("a\xFF" "b");
  // Two entries are the opening and the server's echo of the text.
  ASSERT_TRUE(Until([&] { return events.log.size() == 2; }));
  EXPECT_EQ(events.log[1], "message:a\xEF\xBF\xBD" "b");
  EXPECT_THROW(WebSocketConnection::Create(server.Url())->Send("x"), std::logic_error);  // not open
}

// A hostile server: each bad frame fails the connection (error, then closed) without a
// crash, and a frame announcing more than 16 MiB is refused from its header alone.
TEST_F(WebSocketConnectionTest, BadFramesFromTheServerFailTheConnection) {
  // Lengths are passed explicitly because several frames contain zero bytes, which would cut a
  // plain literal short. The last entry is a header alone: its length field 0x01100000 is 17 MiB,
  // and no payload follows.
  const std::vector<std::pair<std::string, std::string>> frames = {
      {"invalid UTF-8 text", std::string("\x81\x02\xC3\x28", 4)},
      {"reserved bits", std::string("\xF1\x00", 2)},
      {"unknown opcode", std::string("\x83\x00", 2)},
      {"masked by the server", std::string("\x81\x81\x01\x02\x03\x04\x60", 7)},
      {"17 MiB announced", std::string("\x81\x7F\x00\x00\x00\x00\x01\x10\x00\x00", 10)},
  };
  for (const auto& [what, bytes] : frames) {
    SCOPED_TRACE(what);
    WebSocketServer server;
    Events events;
    auto connection = Connect(server.Url(), events);
    // Both ends must count the connection as open before raw bytes go out; the client's state
    // alone says nothing about the server's side.
    ASSERT_TRUE(Until([&] { return connection->State() == WebSocketState::Open && server.OpenCount() == 1; }));
    server.SendRaw(bytes);
    ASSERT_TRUE(Until([&] { return connection->State() == WebSocketState::Closed && events.log.size() >= 3; }));
    // Two more frames give a surplus event the chance to reach the log before the exact
    // comparison.
    RunFrames(2);
    EXPECT_EQ(events.log, (std::vector<std::string>{"open", "error:0", "closed:1006"}));
  }
}

// A server that stalls in the middle of a message (and so cannot answer the keep-alive
// ping) fails the connection once the idle time has passed.
TEST_F(WebSocketConnectionTest, AStallMidMessageFailsAfterTheIdleTime) {
  // Shortens the idle bound from its default of 30 seconds to 0.4. The bounds are process-wide and
  // are set before the connection opens.
  WebSocketConnection::SetTimeouts({5, 5, 0.4});
  WebSocketServer server;
  Events events;
  auto connection = Connect(server.Url(), events);
  ASSERT_TRUE(Until([&] { return connection->State() == WebSocketState::Open && server.OpenCount() == 1; }));
  // Only ten of the 100 bytes follow, so the message stays 90 short and never reaches the message
  // handler.
  server.SendRaw(std::string("\x82\x64", 2) + "ten bytes!");  // binary, 100 bytes announced
  ASSERT_TRUE(Until([&] { return events.log.size() == 3; }));
  EXPECT_EQ(events.log, (std::vector<std::string>{"open", "error:0", "closed:1006"}));
}

TEST_F(WebSocketConnectionTest, AClosedConnectionOpensAgainAndTheOldOpeningStaysSilent) {
  WebSocketServer server;
  Events events;
  auto connection = Connect(server.Url(), events);
  ASSERT_TRUE(Until([&] { return connection->State() == WebSocketState::Open; }));
  EXPECT_THROW(connection->Open(), std::logic_error);
  connection->Close();
  // The second entry is the closed event. Reopening has to wait for it, since Open throws while
  // the close handshake is still running.
  ASSERT_TRUE(Until([&] { return events.log.size() == 2; }));
  connection->Open();
  ASSERT_TRUE(Until([&] { return events.log.size() == 3; }));
  connection->Send("again");
  ASSERT_TRUE(Until([&] { return events.log.size() == 4; }));
  // A late event from the first opening would show up here as an extra entry, because both
  // openings write to the same log.
  EXPECT_EQ(events.log, (std::vector<std::string>{"open", "closed:1000", "open", "message:again"}));
}

}  // namespace
