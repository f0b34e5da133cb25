/*
 * Runs the wrapper against local test servers and compares the exact sequence of events. The
 * fixture writes each callback to a log as a short string; `Until` runs frames until the log or
 * the server reaches the expected state, and `Settle` then runs some more so that a surplus event
 * would show up in the final comparison. The address and misuse tests come first and do without
 * the fixture, since they never get as far as opening a connection.
 */
#include "net/web_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "engine/web_socket.h"
#include "testing/engine_harness.h"
#include "testing/web_socket_server.h"

namespace {

using Ostrel::Net::WebSocket;
using testing_support::WebSocketServer;
using Events = std::vector<std::string>;

TEST(WebSocketUrlTest, FirstLettersMapToTheWebSocketScheme) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://example.com/chat", "wss://example.com/chat"},
      {"HtTpS://Host/Path", "wss://Host/Path"},
      {"HTTPS://HOST:8443/A?B=C", "wss://HOST:8443/A?B=C"},
      {"http://example.com:8080/Room/1", "ws://example.com:8080/Room/1"},
      {"HTTP://Example.com", "ws://Example.com"},
      {"httpx://host/p", "wsx://host/p"},
      {"ws://host/p", "ws://host/p"},
      {"wss://host/p", "wss://host/p"},
      {"ftp://host/p", "ftp://host/p"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(Ostrel::Net::ToWebSocketUrl(in), out) << in;
    // `SetUrl` takes even the ftp and wsx addresses, because it refuses only what is not absolute;
    // an unusable scheme shows up later, as an error event after `Open`.
    WebSocket socket;
    socket.SetUrl(in);
    EXPECT_EQ(socket.Url(), out) << in;
  }
}

// The new connection is created before the old one is unhooked, so a refused address must leave
// both the URL and the connection as they were.
TEST(WebSocketUrlTest, ANonAbsoluteAddressIsRefusedAndChangesNothing) {
  WebSocket socket;
  socket.SetUrl("http://host/a");
  try {
    socket.SetUrl("host/chat");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("host/chat"), std::string::npos) << e.what();
  }
  EXPECT_EQ(socket.Url(), "ws://host/a");
  // `Close` throws std::logic_error without a connection, so its silence proves that the first one
  // survived.
  EXPECT_NO_THROW(socket.Close());  // the connection is still there
}

// Covers both ways to have no connection: a wrapper that never had an address, and one that was
// disposed. A second `Dispose` therefore throws too. Nothing is opened here, so the address with
// port 1 is never contacted.
TEST(WebSocketMisuseTest, OperationsWithoutAConnectionThrow) {
  const std::vector<std::pair<std::string, std::function<void(WebSocket&)>>> operations = {
      {"Open", [](WebSocket& s) { s.Open(); }},
      {"Send", [](WebSocket& s) { s.Send("x"); }},
      {"Close", [](WebSocket& s) { s.Close(); }},
      {"Dispose", [](WebSocket& s) { s.Dispose(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    WebSocket fresh;
    EXPECT_THROW(operation(fresh), std::logic_error);
    WebSocket disposed;
    disposed.SetUrl("ws://127.0.0.1:1/");
    disposed.Dispose();
    EXPECT_THROW(operation(disposed), std::logic_error);
  }
  WebSocket none;
  // The exception to the rule: a header set without a connection is dropped silently.
  EXPECT_NO_THROW(none.SetRequestHeader("X-Token", "abc"));
}

TEST(WebSocketMisuseTest, HeadersThatWouldSplitTheHandshakeAreRefused) {
  WebSocket socket;
  socket.SetUrl("ws://127.0.0.1:1/");
  // The last value is built with an explicit length of 3; from a plain literal the string would
  // end at the NUL and be just "a", which is a valid value.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"", "v"}, {"Bad Name", "v"}, {"X:Y", "v"}, {"X-A", "a\r\nInjected: 1"}, {"X-B", "a\nb"},
           {"X-C", std::string("a\0b", 3)}}) {
    EXPECT_THROW(socket.SetRequestHeader(name, value), std::invalid_argument) << name;
  }
  // A space and a colon are refused in a name but allowed in a value.
  EXPECT_NO_THROW(socket.SetRequestHeader("X-Fine", "a b:c"));
}

// Fixture for the tests that need frames. Events arrive only while a frame runs, so a test has to
// alternate between acting on the socket and calling `Until`, `Settle` or `Frame`.
class WebSocketTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    testing_support::EngineTest::SetUp();
    _mainThread = std::this_thread::get_id();
  }

  // Hooks every callback of `socket` to `log`, checking that each runs on the main thread
  // inside a frame.
  void Record(WebSocket& socket, Events& log) {
    // Each handler gets its own copy of `note`, but all copies refer to the same `log` and
    // fixture, so the log must stay alive for as long as frames can raise events.
    const auto note = [this, &log](std::string entry) {
      EXPECT_TRUE(_inFrame) << entry;
      EXPECT_EQ(std::this_thread::get_id(), _mainThread) << entry;
      log.push_back(std::move(entry));
    };
    socket.OnOpen += [note] { note("open"); };
    socket.OnMessage += [note](const std::string& m) { note("message:" + m); };
    socket.OnError += [note](const std::string& m) { note("error:" + m); };
    socket.OnClosed += [note] { note("closed"); };
  }

  // Frames (waiting for the network before each) until `done` holds.
  // Frames until `done`, for at least `maxFrames` frames and 20 s: a wait for activity can
  // return at once (a look-up on Asio's resolver thread, a TLS handshake on a loaded machine),
  // so a frame count alone may run out before the network has had its time.
  bool Until(const std::function<bool()>& done, int maxFrames = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The two limits are joined by "or", so the loop gives up only when both are used up: 2000
    // quick frames do not end it before 20 s, and 20 s do not end it before 2000 frames.
    for (int i = 0; i < maxFrames || std::chrono::steady_clock::now() < deadline; ++i) {
      if (done()) return true;
      engine::WebSocketConnection::WaitForActivity(5);
      Frame();
    }
    // The loop tests `done` before each frame, so what the last frame delivered still has to be
    // looked at.
    if (done()) return true;
    // This records a failure without leaving the test, which is why callers wrap `Until` in
    // ASSERT_TRUE.
    ADD_FAILURE() << "condition not reached within " << maxFrames << " frames and 20 s";
    return false;
  }

  // `_inFrame` is true only around RunFrames, so a callback raised directly from `Open`, `Send`,
  // `Close` or `SetUrl` would fail the check in `Record`.
  void Frame() {
    _inFrame = true;
    RunFrames(1);
    _inFrame = false;
  }

  // A few frames for events that must not come.
  void Settle() {
    for (int i = 0; i < 10; ++i) {
      engine::WebSocketConnection::WaitForActivity(2);
      Frame();
    }
  }

  // The handlers are added before `Open`, so the log holds the events from the very first one.
  void OpenRecorded(WebSocket& socket, const std::string& url, Events& log) {
    socket.SetUrl(url);
    Record(socket, log);
    socket.Open();
  }

 private:
  bool _inFrame = false;
  std::thread::id _mainThread;
};

TEST_F(WebSocketTest, EchoesInOrderWithHeadersAndEveryOpenHandler) {
  WebSocketServer server;
  WebSocket socket;
  // No connection exists yet, so this header goes nowhere; the handshake is checked for its
  // absence below.
  socket.SetRequestHeader("X-Before-Url", "lost");
  socket.SetUrl(server.Url("/chat?room=1"));
  socket.SetRequestHeader("X-Token", "abc 123");
  Events log;
  Record(socket, log);
  int secondOpen = 0;
  socket.OnOpen += [&] { ++secondOpen; };
  socket.Open();
  ASSERT_TRUE(Until([&] { return log.size() == 1; }));
  // Both `OnOpen` handlers run for the same event, so once the frame that logged "open" is over
  // the second one has run as well.
  EXPECT_EQ(secondOpen, 1);
  socket.Send("one");
  socket.Send("two");
  socket.Send("three");
  ASSERT_TRUE(Until([&] { return log.size() == 4; }));
  EXPECT_EQ(log, (Events{"open", "message:one", "message:two", "message:three"}));

  const auto handshakes = server.Handshakes();
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(handshakes[0].target, "/chat?room=1");
  const auto& headers = handshakes[0].headers;
  const auto has = [&](const std::string& name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
  };
  // Counting to exactly one also catches a header that was sent twice.
  EXPECT_TRUE(std::count(headers.begin(), headers.end(), std::pair<std::string, std::string>{"X-Token", "abc 123"}) == 1);
  EXPECT_FALSE(has("X-Before-Url"));
  EXPECT_TRUE(std::count(headers.begin(), headers.end(),
                         std::pair<std::string, std::string>{"Host", "127.0.0.1:" + std::to_string(server.Port())}) == 1);
}

// After a close the same connection can be opened again, with no new `SetUrl` and no new handlers.
TEST_F(WebSocketTest, CloseThenOpenAgain) {
  WebSocketServer server;
  WebSocket socket;
  Events log;
  OpenRecorded(socket, server.Url(), log);
  ASSERT_TRUE(Until([&] { return log.size() == 1; }));
  socket.Close();
  // Waits for the server's side as well, so the second opening starts only when the first
  // connection is gone at both ends.
  ASSERT_TRUE(Until([&] { return log.size() == 2 && server.OpenCount() == 0; }));
  socket.Open();
  ASSERT_TRUE(Until([&] { return log.size() == 3; }));
  socket.Send("back");
  ASSERT_TRUE(Until([&] { return log.size() == 4; }));
  Settle();
  EXPECT_EQ(log, (Events{"open", "closed", "open", "message:back"}));
}

// A refused handshake gives two events, the error and then `closed`, with no `open` before them.
// The second case uses a reason of its own to show that the text comes from the server and not
// from a table of standard phrases.
TEST_F(WebSocketTest, ARefusedHandshakeReportsTheServersStatusAndReason) {
  for (const auto& [status, reason] : std::vector<std::pair<int, std::string>>{{403, "Forbidden"}, {503, "Come Back Later"}}) {
    SCOPED_TRACE(status);
    WebSocketServer server;
    server.Refuse(status, reason);
    WebSocket socket;
    Events log;
    OpenRecorded(socket, server.Url(), log);
    ASSERT_TRUE(Until([&] { return log.size() == 2; }));
    Settle();
    EXPECT_EQ(log, (Events{"error:Status Code from Server: " + std::to_string(status) + " and Message: " + reason, "closed"}));
  }
}

// Three ways to get no HTTP response: a port that refuses, a server that accepts but stays silent,
// and a scheme that is not a WebSocket one. All must give the empty error text.
TEST_F(WebSocketTest, NoServerAnswerGivesAnEmptyErrorThenClosed) {
  // Short timeouts let the silent server's case end well within the limits of `Until`.
  engine::WebSocketConnection::SetTimeouts({0.3, 0.3, 0});
  WebSocketServer silent;
  silent.LeaveHandshakesUnanswered(true);
  // Port 1 is closed (nobody serves tcpmux); a freed port could be taken by another test.
  for (const std::string& url : {std::string("ws://127.0.0.1:1/"), silent.Url(), std::string("wsx://127.0.0.1/")}) {
    SCOPED_TRACE(url);
    WebSocket socket;
    Events log;
    OpenRecorded(socket, url, log);
    ASSERT_TRUE(Until([&] { return log.size() == 2; }));
    Settle();
    EXPECT_EQ(log, (Events{"error:", "closed"}));
  }
}

TEST_F(WebSocketTest, AServerCloseEndsCleanlyAndACutFails) {
  WebSocketServer server;
  WebSocket closed;
  Events closedLog;
  OpenRecorded(closed, server.Url(), closedLog);
  // The server must count the connection too, so that `CloseAll` has something to act on.
  ASSERT_TRUE(Until([&] { return closedLog.size() == 1 && server.OpenCount() == 1; }));
  server.CloseAll(4001, "bye");
  ASSERT_TRUE(Until([&] { return closedLog.size() == 2; }));

  WebSocket cut;
  Events cutLog;
  OpenRecorded(cut, server.Url(), cutLog);
  ASSERT_TRUE(Until([&] { return cutLog.size() == 1 && server.OpenCount() == 1; }));
  server.CutAll();
  // A cut gives one event more than a close, the error, so the full log has three entries. Its
  // text is empty because the failure carries no HTTP status.
  ASSERT_TRUE(Until([&] { return cutLog.size() == 3; }));
  Settle();
  EXPECT_EQ(closedLog, (Events{"open", "closed"}));
  EXPECT_EQ(cutLog, (Events{"open", "error:", "closed"}));
}

TEST_F(WebSocketTest, SetUrlDropsTheOpenConnectionWithoutClosingIt) {
  WebSocketServer server;
  WebSocket socket;
  Events log;
  OpenRecorded(socket, server.Url("/old"), log);
  ASSERT_TRUE(Until([&] { return log.size() == 1 && server.OpenCount() == 1; }));
  // From here the old connection has no handlers, while the server still holds it open.
  socket.SetUrl(server.Url("/new"));
  server.Push("to the old one");
  // The message pushed to the old connection has time to arrive, so the unchanged log shows that
  // it was discarded and not merely late.
  Settle();
  EXPECT_EQ(log, (Events{"open"}));
  EXPECT_EQ(server.OpenCount(), 1);
  EXPECT_EQ(engine::WebSocketConnection::ActiveCount(), 1);  // the dropped one lives on

  socket.Open();  // the handlers stay with the wrapper
  // The server now counts two: the dropped connection and the new one.
  ASSERT_TRUE(Until([&] { return log.size() == 2 && server.OpenCount() == 2; }));
  socket.Send("new");
  ASSERT_TRUE(Until([&] { return log.size() == 3; }));
  EXPECT_EQ(log, (Events{"open", "open", "message:new"}));
}

// Lets go of a connection at three moments: during a handshake that gets no answer, right after
// `Open` before any frame, and by `Dispose` once open. All three share one log, so the single
// "open" at the end can only come from the disposed one.
TEST_F(WebSocketTest, NoCallbackAfterDisposeOrDestruction) {
  // The unanswered handshake has no wrapper left to end it, so it needs the short timeout to go
  // away.
  engine::WebSocketConnection::SetTimeouts({0.3, 0.3, 0});
  WebSocketServer server;
  WebSocketServer silent;
  silent.LeaveHandshakesUnanswered(true);
  Events log;
  {
    WebSocket midHandshake;
    OpenRecorded(midHandshake, silent.Url(), log);
    Frame();
  }
  {
    WebSocket opening;
    OpenRecorded(opening, server.Url(), log);
  }
  WebSocket disposed;
  OpenRecorded(disposed, server.Url(), log);
  ASSERT_TRUE(Until([&] { return log.size() == 1; }));
  disposed.Dispose();
  // The dropped one that was opening stays open; the other two end on their own.
  ASSERT_TRUE(Until([&] { return engine::WebSocketConnection::ActiveCount() == 1 && server.OpenCount() == 1; }));
  Settle();
  EXPECT_EQ(log, (Events{"open"}));
}

TEST_F(WebSocketTest, AMessageThatArrivedBeforeAFrameIsDeliveredInThatFrame) {
  WebSocketServer server;
  WebSocket socket;
  Events log;
  OpenRecorded(socket, server.Url(), log);
  ASSERT_TRUE(Until([&] { return log.size() == 1 && server.OpenCount() == 1; }));
  // Uses up activity left over from the opening, so that the wait below is ended by the pushed
  // message.
  Settle();
  server.Push("now");
  engine::WebSocketConnection::WaitForActivity(5000);
  // Exactly one frame, in place of `Until`: a message delivered one frame late must fail the test.
  Frame();
  EXPECT_EQ(log, (Events{"open", "message:now"}));
}

// The fourth case isolates the host check: its certificate is in the trusted bundle, but it was
// made for other.example while the client connects to 127.0.0.1.
TEST_F(WebSocketTest, WssChecksTheCertificateAndTheHost) {
  const auto own = testing_support::MakeSelfSignedCertificate(Dir() / "own");
  const auto other = testing_support::MakeSelfSignedCertificate(Dir() / "other", "DNS:other.example");
  struct Case {
    std::string what;
    // A reference, so the certificates must outlive the case list; both are locals of this test.
    const testing_support::TlsFiles& served;
    std::string trusted;  // the extra CA bundle
    std::string host;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"trusted, by IP", own, own.certFile, "127.0.0.1", true},
      {"trusted, by name (SNI)", own, own.certFile, "localhost", true},
      {"untrusted", own, "", "127.0.0.1", false},
      {"trusted for another host", other, other.certFile, "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebSocketServer server(c.served);
    // Set before the connection is created and opened, and set anew for each case, so an earlier
    // case's trust does not carry over to the untrusted one.
    Ostrel::Settings::Current().extraCaBundle = c.trusted;
    WebSocket socket;
    Events log;
    // The https address also sends the mapping to wss through a real connection.
    OpenRecorded(socket, "https://" + c.host + ":" + std::to_string(server.Port()) + "/", log);
    ASSERT_TRUE(Until([&] { return !log.empty(); }));
    if (c.opens) {
      socket.Send("secure");
      ASSERT_TRUE(Until([&] { return log.size() == 2; }));
      EXPECT_EQ(log, (Events{"open", "message:secure"}));
    } else {
      // The first wait may end at the error alone; this one waits for the `closed` that follows
      // it.
      ASSERT_TRUE(Until([&] { return log.size() == 2; }));
      EXPECT_EQ(log, (Events{"error:", "closed"}));
    }
  }
}

}  // namespace
