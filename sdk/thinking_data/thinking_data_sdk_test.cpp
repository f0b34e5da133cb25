/*
 * Follows records from the send call to the HTTP request and the log lines they leave, using a
 * local content server and a recording analytics layer. The fixture fixes the clock and the
 * preferences, so bodies, times and signatures can be compared with literal text. A typical test
 * runs set-up, aims the upload address at a server, sends a record and runs frames until the reply
 * line is in the log. Replies are counted from that log, so clearing it resets the count. A small
 * socket server shows header order and empty values.
 */
#include "sdk/thinking_data/thinking_data_sdk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "engine/object.h"
#include "engine/player_prefs.h"
#include "engine/time.h"
#include "engine/web_request.h"
#include "sdk/sdk_test_support.h"
#include "sdk/third_sdk.h"
#include "sdk/thinking_data/thinking_data.h"
#include "testing/content_server.h"

namespace {

using namespace Ostrel::SDK;
using Ostrel::SDK::ThinkingData::ThinkClientProgressData;
using Ostrel::SDK::ThinkingData::ThinkingDataBase;
using engine::LogLevel;
using engine::PlayerPrefs;
using testing_support::ContentServer;
using testing_support::RequestRecord;

// The last three digits are not zero, so a time cut to whole seconds (1767225600000) would fail
// the comparisons of `t`.
constexpr std::int64_t kNow = 1767225600123;  // Unix milliseconds on the test's wall clock

// A record of the game's own, with members of its own before the inherited ones.
class LevelUpData : public ThinkingDataBase {
 public:
  int level = 0;
  std::optional<std::string> reward;
  // `ordered_json` keeps insertion order, so the order of these lines is the order in the body:
  // level, reward, tableName, deviceId.
  void WriteMembers(nlohmann::ordered_json& body) const override {
    body["level"] = level;
    body["reward"] = reward ? nlohmann::ordered_json(*reward) : nlohmann::ordered_json(nullptr);
    ThinkingDataBase::WriteMembers(body);
  }
};

class ThinkingDataTest : public sdk_testing::SdkTest {
 protected:
  // The clock reads `now` at each call, so a test moves time by assigning to that member. The
  // preferences set here are the starting values for the signature; a test that needs others calls
  // `SetPrefs` again.
  void SetUp() override {
    SdkTest::SetUp();
    server = std::make_unique<ContentServer>(files.Str());
    engine::Time::SetUnixMillisecondsClock([this] { return now; });
    SetPrefs("10086", sdk_testing::kPrefToken, "u-1");
  }
  // The server is destroyed last, so it still exists while the base class tears down.
  void TearDown() override {
    SdkTest::TearDown();
    server.reset();
  }

  // Deletes every stored preference first, so an empty argument leaves its key absent instead of
  // storing empty text, and no value from an earlier case remains.
  static void SetPrefs(const std::string& roleId, const std::string& token, const std::string& uuid) {
    PlayerPrefs::DeleteAll();
    if (!roleId.empty()) PlayerPrefs::SetString("roleId", roleId);
    if (!token.empty()) PlayerPrefs::SetString("token", token);
    if (!uuid.empty()) PlayerPrefs::SetString("uuid", uuid);
  }
  // Sets up the registry's four wrappers and points the uploads at "/echo".
  void SetupAndAim(const std::string& path = "echo") {
    // Set-up runs before the log is cleared, so lines it writes do not disturb later comparisons
    // of the whole log. The address may follow set-up because it is read at each upload.
    ThirdSDK::Inst().Setup(nullptr);
    ThinkingDataSDK::AnalysisUrl() = server->BaseUrl() + path;
    Log().Clear();
  }
  // Runs frames until the log has `count` reply lines.
  void WaitForReplies(std::size_t count) {
    // Counts all reply lines since the log was last cleared, not just new ones: a second wait
    // without a clear in between has to ask for 2.
    RunUntilNetwork([&] { return ReplyLines().size() >= count; }, 2000, 0.05f);
  }
  // `rfind` with position 0 matches only at the start of a line, which leaves out the request line
  // holding the same body.
  std::vector<std::string> ReplyLines() const {
    std::vector<std::string> lines;
    for (const auto& l : InfoLines())
      if (l.rfind("ThinkingData埋点消息返回 data=", 0) == 0) lines.push_back(l);
    return lines;
  }
  // The content server does not keep headers with empty values (they go out, as the raw
  // recorder below shows), so a missing header reads as "".
  static std::string Header(const RequestRecord& r, const std::string& name) {
    // This form of `std::equal` compares lengths too, so "t" does not match "token". Letter case
    // is ignored, as HTTP does for header names.
    for (const auto& [n, v] : r.headers)
      if (std::equal(n.begin(), n.end(), name.begin(), name.end(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return v;
    return "";
  }
  // Runs a few frames and tells whether anything reached the server or the upload lines.
  bool NothingUploaded() {
    // The frames give a started upload time to show itself. Request and reply lines both contain
    // the text searched for, so call this only while the log holds no line from an earlier, wanted
    // upload and the server has recorded no request.
    RunFrames(5);
    for (const auto& l : InfoLines())
      if (l.find("埋点") != std::string::npos) return false;
    return server->Requests().empty();
  }

  std::int64_t now = kNow;
  testing_support::TempDir files;
  std::unique_ptr<ContentServer> server;
};

TEST_F(ThinkingDataTest, SetupCallsTheSdkInOrderAndAnswersBeforeListening) {
  // A wrapper owned by the test, so the callback can look at its state in the middle of set-up.
  ThinkingDataSDK sdk;
  // Set before set-up, so the record sent from the callback is dropped for want of a listener and
  // not for want of an address.
  ThinkingDataSDK::AnalysisUrl() = server->BaseUrl() + "echo";
  LevelUpData record;
  sdk.Setup([&](SDKActionStatus st, const SDKException* e) {
    // Goes into the same log as the fake's calls, which places the answer after the last SDK call
    // and shows the wrapper not yet ready.
    calls->push_back(std::string("callback(") + ToString(st) + (e ? ",error" : "") + ",ready=" +
                     (sdk.isReady() ? "true" : "false") + ")");
    sdk.Send(record);  // no listener yet: dropped
  });
  const auto& s = Ostrel::Settings::Current();
  // The time zone id is empty, hence the comma before the closing brace.
  const std::string token = "[{" + s.analyticsAppId + "," + s.analyticsReceiverUrl + ",NORMAL,Local,}]";
  // The whole list is compared, so an extra SDK call fails the test just as a call out of order
  // does.
  EXPECT_EQ(*calls, (std::vector<std::string>{"AddMainComponent(ThinkingData)", "SetNetworkType(ALL)",
                                              "SetTokens(" + token + ")", "StartThinkingAnalytics(" + token + ")",
                                              "EnableAutoTrack(35,null,)", "SetIsPrintLog(false)",
                                              "callback(Succeed,ready=false)"}));
  EXPECT_TRUE(sdk.isReady());
  EXPECT_TRUE(engine::GameObject::Find("ThinkingData"));
  EXPECT_TRUE(NothingUploaded());
  sdk.Send(record);
  WaitForReplies(1);
  EXPECT_EQ(server->Requests().size(), 1u) << "records sent after Setup are uploaded";

  // Set up again (as a second registry pass does): still one upload per record.
  sdk.Setup(nullptr);
  sdk.Send(record);
  // The log still holds the first reply, so a count of 2 means one new reply.
  WaitForReplies(2);
  // A doubled upload could arrive after the reply waited for; these frames let it reach the server
  // before the count below.
  RunFrames(3);
  EXPECT_EQ(server->Requests().size(), 2u);
}

TEST_F(ThinkingDataTest, BodiesOfRecords) {
  SetupAndAim();
  const std::string url = server->BaseUrl() + "echo";
  struct Case {
    const char* name;
    std::function<void()> send;
    std::string table;
    std::string body;
  };
  // The split literals keep a hex escape from swallowing the letter after it: in "\xFFend" the "e"
  // would count as a hex digit. The bytes EF BF BD are U+FFFD in UTF-8, which replaces both the
  // stray FF and the unfinished sequence that C3 begins.
  const std::vector<Case> cases = {
      {"update complete, empty parameter", [] { ThinkClientProgressData::ClientProgress("step_update_complete", ""); },
       "client_progress",
       R"({"progress":"step_update_complete","parameter1":null,"tableName":"client_progress","deviceId":"fake-device-id"})"},
      {"web config with 0", [] { ThinkClientProgressData().ClientProgress(ThinkClientProgressData::ClientStepProgress::step_webconfig, "0"); },
       "client_progress",
       R"({"progress":"step_webconfig","parameter1":"0","tableName":"client_progress","deviceId":"fake-device-id"})"},
      {"absent parameter", [] { ThinkClientProgressData::ClientProgress("step_sdk_init", std::nullopt); },
       "client_progress",
       R"({"progress":"step_sdk_init","parameter1":null,"tableName":"client_progress","deviceId":"fake-device-id"})"},
      {"a game record",
       [] {
         LevelUpData data;
         data.level = 7;
         data.tableName = "level_up";
         ThinkingDataSDK::Inst()->Send(data);
       },
       "level_up", R"({"level":7,"reward":null,"tableName":"level_up","deviceId":"fake-device-id"})"},
      {"invalid UTF-8 becomes U+FFFD",
       [] { ThinkClientProgressData::ClientProgress("bad\xFF" "end", "caf\xC3"); }, "client_progress",
       "{\"progress\":\"bad\xEF\xBF\xBD" "end\",\"parameter1\":\"caf\xEF\xBF\xBD\",\"tableName\":\"client_progress\","
       "\"deviceId\":\"fake-device-id\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log().Clear();
    server->ClearLog();
    c.send();
    // Checked before any frame runs. The request line is written within the send, while the reply
    // line needs a later frame, so exactly one line is expected here.
    EXPECT_EQ(InfoLines(), std::vector<std::string>{"埋点请求数据=" + c.body + "," + url});
    WaitForReplies(1);
    ASSERT_EQ(server->Requests().size(), 1u);
    const auto r = server->Requests().front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/echo");
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(Header(r, "TableName"), c.table);
    EXPECT_EQ(ReplyLines(), std::vector<std::string>{"ThinkingData埋点消息返回 data=" + c.body});
  }
}

TEST_F(ThinkingDataTest, SignedHeaders) {
  SetupAndAim();
  const std::string token = sdk_testing::kPrefToken;
  struct Case {
    const char* name;
    std::int64_t t;
    std::string roleId, token, uuid;
    std::string sign;  // printf '%s' "t#roleId#token#uuid#<signing constant>" | openssl md5
  };
  // Each of the four rows after the first changes one signed value, which shows that each of them
  // enters the signature. The digests are literal text, so a change of field order or separator
  // fails here, and a new signing key needs new digests. The last row signs "1767225600123####"
  // followed by the key.
  const std::vector<Case> cases = {
      {"base", kNow, "10086", token, "u-1", "fc2281458527f0ac8b0c8acfb059d746"},
      {"t changed", kNow + 1, "10086", token, "u-1", "e7d7fd809453fe289609dac4b436dbdf"},
      {"roleId changed", kNow, "10087", token, "u-1", "db10b4485723b7c8d3cf8587739d9068"},
      {"token changed", kNow, "10086", "tok-SECRET-pref-43", "u-1", "e90dd8e3a6e591eea8e3cd710ca93271"},
      {"uuid changed", kNow, "10086", token, "u-2", "883a61445edb4dbf19bf28ae2d01be5b"},
      {"no preferences", kNow, "", "", "", "7286c1394c047e1e1a14ec3cc5ad5e64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->ClearLog();
    Log().Clear();
    // Clock and preferences change without a new set-up, because the headers are built from both
    // at each send.
    now = c.t;
    SetPrefs(c.roleId, c.token, c.uuid);
    ThinkClientProgressData::ClientProgress("step_webconfig", "0");
    WaitForReplies(1);
    ASSERT_EQ(server->Requests().size(), 1u);
    const auto r = server->Requests().front();
    EXPECT_EQ(Header(r, "TableName"), "client_progress");
    EXPECT_EQ(Header(r, "Flag"), "Lumbra");
    EXPECT_EQ(Header(r, "uuid"), c.uuid);
    EXPECT_EQ(Header(r, "roleId"), c.roleId);
    EXPECT_EQ(Header(r, "token"), c.token);
    EXPECT_EQ(Header(r, "t"), std::to_string(c.t));
    EXPECT_EQ(Header(r, "sign"), c.sign);
    EXPECT_EQ(Header(r, "Content-Type"), "application/json");
  }
  // The well-known digest of empty input checks the MD5 step apart from the way the signed text is
  // put together.
  EXPECT_EQ(ThinkingDataSDK::GetMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Reads one HTTP request from a socket of its own and keeps its head as sent, so that the
// order of the headers on the wire shows (the content server sorts them).
class RawRecorder {
 public:
  // The port is left at 0, so the system picks a free one and `getsockname` reads it back. The
  // socket listens before the thread starts, so a client may connect before `accept` is reached.
  RawRecorder() {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(_listener, 1) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("raw recorder cannot listen");
    _port = ntohs(addr.sin_port);
    _thread = std::thread([this] { Serve(); });
  }
  // On Linux the shutdown wakes a thread still waiting in `accept`, so the join ends even if no
  // request came. The descriptor is closed after the join because the thread uses it until then.
  ~RawRecorder() {
    ::shutdown(_listener, SHUT_RDWR);
    _thread.join();
    ::close(_listener);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/raw"; }
  // The header lines of the request, in order; valid once the reply was sent.
  std::vector<std::string> HeaderLines() const {
    std::vector<std::string> lines;
    // Starts at the end of the request line and takes the text between one line break and the
    // next. "POST /raw HTTP/1.1", "Host: a" and a blank line give just "Host: a"; the blank line
    // ends the loop.
    std::size_t at = _head.find("\r\n");
    while (at != std::string::npos && at + 2 < _head.size()) {
      const auto end = _head.find("\r\n", at + 2);
      const auto line = _head.substr(at + 2, end - at - 2);
      if (line.empty()) break;
      lines.push_back(line);
      at = end;
    }
    return lines;
  }

 private:
  // Answers one connection and ends, so a recorder serves a single request.
  void Serve() {
    const int connection = ::accept(_listener, nullptr, nullptr);
    if (connection < 0) return;
    std::string data;
    char buffer[4096];
    // The head may arrive in several pieces, so bytes are gathered until the blank line that
    // closes it, or until the client closes or a read fails.
    while (data.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    // Stored before the reply is written, so a test that has seen the reply line finds the head in
    // place. Body bytes that came with the last read are cut off.
    _head = data.substr(0, data.find("\r\n\r\n") + 4);
    // A zero length together with the close tells the client that nothing more follows.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(connection, reply.data(), reply.size());
    ::close(connection);
  }

  int _listener = -1;
  int _port = 0;
  std::thread _thread;
  std::string _head;
};

TEST_F(ThinkingDataTest, HeadersGoOutInMapOrderThenTheContentTypeEmptyOnesToo) {
  RawRecorder recorder;
  // With no preferences stored, the three headers read from them have empty values, and these must
  // still appear on the wire.
  SetPrefs("", "", "");
  ThirdSDK::Inst().Setup(nullptr);
  ThinkingDataSDK::AnalysisUrl() = recorder.Url();
  ThinkClientProgressData::ClientProgress("step_sdk_init", "Succeed");
  WaitForReplies(1);
  // Host, Accept and Content-Length do not come from `GetHeader`, so they are taken out before the
  // order is compared.
  std::vector<std::string> ours;
  for (const auto& line : recorder.HeaderLines())
    if (line.rfind("Host:", 0) != 0 && line.rfind("Accept:", 0) != 0 && line.rfind("Content-Length:", 0) != 0)
      ours.push_back(line);
  // The clock and the absent preferences match the last row of the signature test, so the
  // signature is the same.
  EXPECT_EQ(ours, (std::vector<std::string>{"TableName: client_progress", "Flag: Lumbra", "uuid:", "roleId:", "token:",
                                            "t: 1767225600123", "sign: 7286c1394c047e1e1a14ec3cc5ad5e64",
                                            "Content-Type: application/json"}));
}

TEST_F(ThinkingDataTest, RecordsThatAreDroppedWithoutAWord) {
  // Before Setup: no wrapper is registered, and a record reads no device id.
  ThinkingDataSDK::AnalysisUrl() = server->BaseUrl() + "echo";
  EXPECT_EQ(ThinkClientProgressData().deviceId(), "");
  ThinkClientProgressData::ClientProgress("step_webconfig", "0");
  // Only `Setup` adds the listener, so this wrapper's dispatcher has nobody to hand the record to.
  ThinkingDataSDK notSetUp;
  notSetUp.Send(ThinkClientProgressData());
  EXPECT_TRUE(NothingUploaded());

  // No address: nothing is sent, nothing is written.
  ThirdSDK::Inst().Setup(nullptr);
  EXPECT_EQ(ThinkClientProgressData().deviceId(), "fake-device-id");
  // Cleared after set-up, so the empty log checked below shows that dropping a record writes
  // nothing at any level.
  Log().Clear();
  ThinkingDataSDK::AnalysisUrl() = "";
  ThinkClientProgressData::ClientProgress("step_webconfig", "0");
  EXPECT_TRUE(NothingUploaded());
  EXPECT_TRUE(Log().Entries().empty());

  // After OnTeardown the listener is gone.
  ThinkingDataSDK::AnalysisUrl() = server->BaseUrl() + "echo";
  // The address is valid again, so it is the removed listener that stops the next record.
  ThinkingDataSDK::Inst()->OnTeardown();
  ThinkClientProgressData::ClientProgress("step_webconfig", "0");
  EXPECT_TRUE(NothingUploaded());

  // A test reset empties the address.
  testing_support::ResetAll();
  EXPECT_EQ(ThinkingDataSDK::AnalysisUrl(), "");
}

TEST_F(ThinkingDataTest, FailedUploadsOnlyWriteTheReplyLine) {
  // A server made and destroyed at once yields a port number on which it no longer listens.
  const int closedPort = [] {
    testing_support::TempDir d;
    ContentServer s(d.Str());
    return s.Port();
  }();
  const auto tls = testing_support::MakeSelfSignedCertificate(files.Str());
  // Serves over TLS with a self-signed certificate, which the client has no reason to trust.
  ContentServer untrusted(files.Str(), tls);
  struct Case {
    const char* name;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"500", server->BaseUrl() + "status/500"},
      {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/echo"},
      {"https with an untrusted certificate", untrusted.BaseUrl() + "echo"},
  };
  ThirdSDK::Inst().Setup(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log().Clear();
    ThinkingDataSDK::AnalysisUrl() = c.url;
    ThinkClientProgressData::ClientProgress("step_webconfig", "0");
    WaitForReplies(1);
    const std::string body =
        R"({"progress":"step_webconfig","parameter1":"0","tableName":"client_progress","deviceId":"fake-device-id"})";
    // All three failures leave the same two lines, because the reply handler ignores the result it
    // is given.
    EXPECT_EQ(InfoLines(), (std::vector<std::string>{"埋点请求数据=" + body + "," + c.url,
                                                     "ThinkingData埋点消息返回 data=" + body}));
  }
  // The connection ends at the certificate check, before an HTTP request is sent, so the server
  // records none.
  EXPECT_TRUE(untrusted.Requests().empty()) << "the certificate check refused the receiver";
}

TEST_F(ThinkingDataTest, TwoUploadsInFlightKeepTheirOwnBodies) {
  SetupAndAim();
  // Both are sent with no frame between them, so the second starts before the first reply is
  // handled. A body shared by the two handlers would show up as the same reply line twice.
  ThinkClientProgressData::ClientProgress("step_address_dispose", "Unpack");
  ThinkClientProgressData::ClientProgress("step_address_dispose", "Prepared");
  WaitForReplies(2);
  auto replies = ReplyLines();
  // Replies may come in either order; sorting puts "Prepared" before "Unpack".
  std::sort(replies.begin(), replies.end());
  const auto body = [](const char* step) {
    return std::string("ThinkingData埋点消息返回 data=") + R"({"progress":"step_address_dispose","parameter1":")" + step +
           R"(","tableName":"client_progress","deviceId":"fake-device-id"})";
  };
  EXPECT_EQ(replies, (std::vector<std::string>{body("Prepared"), body("Unpack")}));
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Header(requests[0], "t"), Header(requests[1], "t")) << "the same millisecond";
  // Time and preferences are the same for both uploads, so the signatures built from them are
  // equal although the bodies differ.
  EXPECT_EQ(Header(requests[0], "sign"), Header(requests[1], "sign"));
}

TEST_F(ThinkingDataTest, APreferenceWithALineBreakNeverSplicesAHeader) {
  SetupAndAim();
  // Written out unchanged, the text after the line break would become a header line of its own.
  PlayerPrefs::SetString("token", std::string(sdk_testing::kPrefToken) + "\r\nX-Injected: 1");
  ThinkClientProgressData::ClientProgress("step_webconfig", "0");
  // Runs a fixed number of frames instead of waiting for a reply, since a refused request writes
  // no reply line.
  RunFrames(5);
  EXPECT_TRUE(server->Requests().empty());
  EXPECT_TRUE(ReplyLines().empty());
  ASSERT_EQ(Log().Texts(LogLevel::Exception).size(), 1u);
  EXPECT_NE(Log().Texts(LogLevel::Exception)[0].find("header token"), std::string::npos);

  // Nothing is stuck: the next record with a clean preference goes out.
  PlayerPrefs::SetString("token", sdk_testing::kPrefToken);
  ThinkClientProgressData::ClientProgress("step_webconfig", "0");
  // The refused record left no reply line, so the first one in the log belongs to this record.
  WaitForReplies(1);
  ASSERT_EQ(server->Requests().size(), 1u);
  EXPECT_EQ(Header(server->Requests()[0], "X-Injected"), "");
}

}  // namespace
