/*
 * Runs the HTTP client against a local content server while the tests step the engine's frames and
 * clock themselves. SendAndWait covers the callback route and checks how often the callback came;
 * the SendAsync tests hold the pending result and decide when it may be looked at. The server's
 * request records show what was really sent, so a test can compare both ends, or prove that
 * nothing left at all.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <tuple>

#include "core/frame_hub.h"
#include "core/settings.h"
#include "engine/object.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/web_request.h"
#include "testing/content_server.h"
#include "testing/engine_harness.h"

namespace {

using Ostrel::Net::FormData;
using Ostrel::Net::Headers;
using Ostrel::Net::Http;
using Ostrel::Net::HttpResultData;
using testing_support::ContentServer;
using testing_support::RequestRecord;

class HttpTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    files.Write("a.txt", "content");
    server = std::make_unique<ContentServer>(files.Str());
  }
  // The base teardown goes first, while the server is still there for connections the engine holds
  // open.
  void TearDown() override {
    EngineTest::TearDown();
    server.reset();
  }
  // Frames of 50 ms on the manual clock, waiting briefly for the network between them.
  bool Drive(const std::function<bool()>& done, int maxFrames = 5000) { return RunUntilNetwork(done, maxFrames, 0.05f); }
  // Send and wait; returns the one record its callback got.
  HttpResultData SendAndWait(const std::string& url, const FormData& body, const std::string& method,
                             const std::string& type, const std::optional<Headers>& headers) {
    int calls = 0;
    // Returned as it stands if the callback never comes, so the text explains the failure in the
    // caller's output.
    HttpResultData got(false, "never called");
    Http::Send(url, body, [&](const HttpResultData& r) { ++calls, got = r; }, method, type, headers);
    EXPECT_EQ(calls, 0) << "the callback comes from a later frame";
    Drive([&] { return calls > 0; });
    // Three more frames give a second, unwanted callback the chance to show before the count is
    // checked.
    RunFrames(3, 0.05f);
    EXPECT_EQ(calls, 1);
    return got;
  }
  // Names are compared without regard to case, as HTTP treats them. Returning a list of values
  // lets a test notice a header that was sent twice.
  static std::vector<std::string> ValuesOf(const RequestRecord& r, const std::string& name) {
    std::vector<std::string> out;
    // The sizes are compared first because this form of std::equal reads as many characters from
    // `name` as `n` has. The casts are needed since tolower is undefined for negative char values.
    for (const auto& [n, v] : r.headers)
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        out.push_back(v);
    return out;
  }

  // Members are destroyed in reverse order, so the directory declared here outlasts the server
  // that reads from it.
  testing_support::TempDir files;
  std::unique_ptr<ContentServer> server;
};

TEST_F(HttpTest, BodiesAndContentType) {
  struct Case {
    const char* name;
    FormData body;
    std::optional<Headers> headers;
    std::string type;
    std::string wireBody;
    std::string contentType;
  };
  // The bytes case gives its expected string a length of 2; built from the literal alone, it would
  // end at the leading zero byte and be empty.
  const std::vector<Case> cases = {
      {"two characters as json", std::string("{}"), std::nullopt, "json", "{}", "application/json"},
      {"bytes", std::vector<std::uint8_t>{0x00, 0xFF}, std::nullopt, "octet-stream", std::string("\0\xFF", 2),
       "application/octet-stream"},
      {"empty text sends no body", std::string(), std::nullopt, "json", "", "application/json"},
      {"empty bytes send no body", std::vector<std::uint8_t>{}, std::nullopt, "json", "", "application/json"},
      {"own Content-Type is replaced", std::string("x"), Headers{{"content-type", "text/plain"}, {"X-A", "1"}}, "json",
       "x", "application/json"},
      {"no response type", std::string("x"), std::nullopt, "", "x", "application/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = SendAndWait(server->BaseUrl() + "echo", c.body, "POST", c.type, c.headers);
    EXPECT_TRUE(result.State) << result.Data;
    // The echo address answers with the body it received, so this checks the way back and the
    // record below checks the way out.
    EXPECT_EQ(result.Data, c.wireBody);
    const auto seen = server->Requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, c.wireBody);
    // Comparing the whole list demands exactly one Content-Type: a caller's value left beside the
    // client's would fail here.
    EXPECT_EQ(ValuesOf(seen, "Content-Type"), std::vector<std::string>{c.contentType});
    // True only for the case with two headers of its own; it shows that replacing Content-Type
    // leaves the other one in place.
    if (c.headers && c.headers->size() > 1) {
      EXPECT_EQ(ValuesOf(seen, "X-A"), std::vector<std::string>{"1"});
    }
  }
  // The verb is passed through unchanged.
  const auto put = SendAndWait(server->BaseUrl() + "echo", std::string("p"), "PUT", "json", std::nullopt);
  EXPECT_TRUE(put.State);
  EXPECT_EQ(server->Requests().back().method, "PUT");
}

TEST_F(HttpTest, FailuresGiveTheErrorTextNotTheBody) {
  // Starts a server just to learn a port number and stops it on return, so the refused case has a
  // port where this test no longer listens.
  const int closedPort = [] {
    testing_support::TempDir d;
    ContentServer s(d.Str());
    return s.Port();
  }();
  struct Case {
    const char* name;
    std::string url;
    std::string method;
    std::string fragment;  // part of the error text
  };
  const std::vector<Case> cases = {
      {"404 with a body", server->BaseUrl() + "status/404", "GET", "404"},
      {"500 on POST", server->BaseUrl() + "status/500", "POST", "500"},
      {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/x", "GET", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto viaSend = SendAndWait(c.url, {}, c.method, "json", std::nullopt);
    EXPECT_FALSE(viaSend.State);
    EXPECT_FALSE(viaSend.Data.empty());
    EXPECT_EQ(viaSend.Data.find("status body"), std::string::npos);
    // An empty fragment is found at position 0 of every text, so the refused case checks no
    // wording, only that the text is not empty.
    EXPECT_NE(viaSend.Data.find(c.fragment), std::string::npos) << viaSend.Data;

    // The same request by the other route, to show that both report the same failure.
    auto pending = Http::SendAsync(c.url, std::nullopt, c.method, "json", std::nullopt);
    // An assertion that stops the test, because Result would throw std::logic_error on an
    // unfinished request.
    ASSERT_TRUE(Drive([&] { return pending->IsDone(); }));
    EXPECT_FALSE(pending->Result().State);
    // libcurl's text names the milliseconds a connection attempt took, which differ between
    // the two requests.
    const auto withoutElapsed = [](const std::string& text) {
      return std::regex_replace(text, std::regex(" after [0-9]+ ms"), "");
    };
    EXPECT_EQ(withoutElapsed(pending->Result().Data), withoutElapsed(viaSend.Data));
  }
}

// Gives SendAsync a real routine to resume. The test sets `url` after AddComponent, so it relies
// on Start running in a later frame.
class AsyncCaller : public engine::Component {
 public:
  std::string url;
  std::optional<HttpResultData> got;
  engine::Coroutine Run() {
    auto pending = Http::SendAsync(url, std::string("hi"), "POST", "json", Headers{{"X-B", "2"}});
    co_await pending;
    got = pending->Result();
  }

 protected:
  void Start() override { StartCoroutine(Run()); }
};

TEST_F(HttpTest, SendAsyncIsAwaitedByARoutineAndLooksEvery100Ms) {
  auto caller = engine::GameObject::Create("caller")->AddComponent<AsyncCaller>();
  caller->url = server->BaseUrl() + "echo";
  ASSERT_TRUE(Drive([&] { return caller->got.has_value(); }));
  EXPECT_TRUE(caller->got->State);
  EXPECT_EQ(caller->got->Data, "hi");

  // With the clock standing still, a finished request is not looked at again. The answer is
  // held back until the first look has seen the request unfinished.
  testing_support::Fault hold;
  hold.stalls = 1;
  server->SetFault("a.txt", hold);
  auto pending = Http::SendAsync(server->Url("a.txt"), std::nullopt, "GET", "json", std::nullopt);
  RunFrames(1, 0.0f);  // the first look (the request left when it was sent)
  // Zero-length frames let the network move while the clock stands still, so the second look, due
  // 0.1 s after the first, cannot come yet.
  RunUntilNetwork([&] { return server->Count("GET", "a.txt") > 0; }, 2000, 0.0f);
  EXPECT_FALSE(pending->IsDone());
  server->ReleaseStalls();
  // Bounded generously: a loaded machine may take a while to answer.
  RunUntilNetwork([] { return engine::WebRequest::ActiveCount() == 0; }, 2000, 0.0f);
  // The transfer has ended by now, so the pending result below is unfinished only because nobody
  // has looked since.
  ASSERT_EQ(engine::WebRequest::ActiveCount(), 0);
  EXPECT_FALSE(pending->IsDone());
  // Moves the clock on by one poll interval, which makes the second look due.
  RunFrames(1, 0.1f);
  EXPECT_TRUE(pending->IsDone());
}

// Each row has one bad part: the address, its scheme, the verb, or a header value with a line
// break. No frame runs before the checks, so the result must already be done when SendAsync
// returns.
TEST_F(HttpTest, SendAsyncReportsBuildErrors) {
  for (const auto& [url, method, headers] : std::vector<std::tuple<std::string, std::string, Headers>>{
           {"not an address", "GET", {}},
           {"ftp://127.0.0.1/x", "GET", {}},
           {server->BaseUrl() + "echo", "BAD VERB", {}},
           {server->BaseUrl() + "echo", "GET", {{"X-Bad", "a\r\nb"}}}}) {
    SCOPED_TRACE(url + " " + method);
    auto pending = Http::SendAsync(url, std::nullopt, method, "json", headers);
    ASSERT_TRUE(pending->IsDone());
    EXPECT_NE(pending->Error(), nullptr);
    EXPECT_THROW(pending->Result(), std::invalid_argument);
  }
  // The last two rows use this server's own address, so an empty record shows they were stopped
  // before sending.
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HttpTest, SendNeedsACallbackAndStartsNothingWhileQuitting) {
  EXPECT_THROW(Http::Send(server->BaseUrl() + "echo", {}, nullptr, "GET", "json", std::nullopt), std::invalid_argument);
  // Makes sure a hub exists first, so that the skipped request is down to Quit and not to a hub
  // that was never made.
  Ostrel::FrameHub::Create();
  engine::Player::Quit();
  bool called = false;
  Http::Send(server->BaseUrl() + "echo", {}, [&](const HttpResultData&) { called = true; }, "GET", "json",
             std::nullopt);
  // Twenty frames of 50 ms, one second on the clock, in which a request started by mistake could
  // show itself.
  RunFrames(20, 0.05f);
  EXPECT_FALSE(called);
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HttpTest, HttpsTrustsTheExtraCaBundleSetting) {
  const auto tls = testing_support::MakeSelfSignedCertificate(Dir() / "tls");
  // A local, so it stops when the test body ends, before TearDown runs; hence the engine reset on
  // the last line.
  ContentServer secure(files.Str(), tls);
  const auto untrusted = SendAndWait(secure.Url("a.txt"), {}, "GET", "json", std::nullopt);
  EXPECT_FALSE(untrusted.State);
  // Changed between two requests to the same address, so the certificate file alone accounts for
  // the different outcome, and the new value has to reach a request made later in the same run.
  Ostrel::Settings::Current().extraCaBundle = tls.certFile;
  const auto trusted = SendAndWait(secure.Url("a.txt"), {}, "GET", "json", std::nullopt);
  EXPECT_TRUE(trusted.State) << trusted.Data;
  EXPECT_EQ(trusted.Data, "content");
  engine::ResetForTests();  // drop the kept-alive connection before the server stops
}

}  // namespace
