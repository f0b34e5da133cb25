/*
 * Runs web requests end to end against a content server on loopback, a raw socket server with one
 * fixed reply, and files in the shipped content folder. A test builds a request, sets its headers,
 * sink or digest, calls Send, and then runs frames until the request reads as done, because
 * replies are taken in by the frame pump. What arrived is checked from both ends: the request's
 * own results and files, and the server's log of what reached it. The slice cap, the extra CA
 * bundle and the hold on the hash worker are process-wide, so they act on every request that
 * follows, not on one object.
 */
#include "engine/web_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <functional>
#include <memory>
#include <string>

#include "engine/coroutine.h"
#include "engine/frame_budget.h"
#include "engine/hash_worker.h"
#include "engine/object.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "testing/content_server.h"
#include "testing/engine_harness.h"

namespace {

using engine::FileSinkMode;
using engine::WebRequest;
using engine::WebRequestResult;
using testing_support::ContentServer;
using testing_support::Fault;
using testing_support::ReadFile;

// The served folder and its server live as long as one test, so counts in the server's log start
// from nothing each time. Tests may write more files into the folder while the server runs, as
// those with big.bin do.
class WebRequestTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 307200 bytes and a tail of 4 make 307204. That is far more than the 1000 bytes after which
    // some tests stall the server, so a stalled transfer of it is surely unfinished.
    files.Write("a.bin", std::string(300 * 1024, 'a') + "tail");
    files.Write("sub/b.txt", "hello");
    files.Write("empty.bin", "");
    server = std::make_unique<ContentServer>(files.Str());
  }
  void TearDown() override {
    EngineTest::TearDown();  // drops kept-alive connections before the server stops
    server.reset();
  }

  // Frames without moving the clock, waiting briefly for the network between them.
  bool Drive(const std::function<bool()>& done, int maxFrames = 20000) { return RunUntilNetwork(done, maxFrames, 0.0f); }
  // False means the frame limit ran out first. Callers wrap this in ASSERT_TRUE, since the results
  // of a request still running would say nothing.
  bool Finish(WebRequest& r) {
    return Drive([&] { return r.IsDone(); });
  }

  testing_support::TempDir files;
  // Declared after `files`, so it is destroyed before the folder it serves, even when TearDown has
  // not reset it.
  std::unique_ptr<ContentServer> server;
};

// Send only starts the transfer. No frame has run between it and the two checks below, so the
// request must still be open there, however fast the server answers.
TEST_F(WebRequestTest, GetToMemoryCompletesInALaterFrame) {
  auto r = WebRequest::Get(server->Url("sub/b.txt"));
  r->Send();
  EXPECT_FALSE(r->IsDone());
  // MoveNext is the side of the request that a routine waits on: true while there is still
  // something to wait for, in step with IsDone being false.
  EXPECT_TRUE(r->MoveNext());
  ASSERT_TRUE(Finish(*r));
  EXPECT_EQ(r->Result(), WebRequestResult::Success);
  EXPECT_EQ(r->ResponseCode(), 200);
  EXPECT_EQ(r->Text(), "hello");
  EXPECT_EQ(r->DownloadedBytes(), 5u);
  // Asked for in lower case on purpose: the names of reply headers are matched without regard to
  // case.
  EXPECT_EQ(r->GetResponseHeader("content-length"), "5");
  EXPECT_FLOAT_EQ(r->DownloadProgress(), 1.0f);
  EXPECT_TRUE(r->Error().empty());
  // No content encoding is asked for, so lengths stay byte-exact.
  auto echo = WebRequest::Get(server->BaseUrl() + "echo");
  echo->Send();
  ASSERT_TRUE(Finish(*echo));
  // The log shows what really went over the connection, including headers that libcurl might add
  // by itself and that the request's own list would not show.
  const auto echoed = server->Requests().back();
  for (const auto& [name, value] : echoed.headers) EXPECT_NE(name, "Accept-Encoding");
}

TEST_F(WebRequestTest, HeadIsARealNoBodyRequest) {
  auto r = WebRequest::Head(server->Url("a.bin"));
  r->Send();
  ASSERT_TRUE(Finish(*r));
  EXPECT_TRUE(r->Succeeded());
  EXPECT_EQ(r->GetResponseHeader("Content-Length"), std::to_string(300 * 1024 + 4));
  EXPECT_EQ(r->DownloadedBytes(), 0u);
  // A HEAD carried out as a GET whose body is thrown away would give the same length and the same
  // zero bytes above. Only the server's counts per method tell the two apart.
  EXPECT_EQ(server->Count("HEAD", "a.bin"), 1);
  EXPECT_EQ(server->Count("GET", "a.bin"), 0);
}

TEST_F(WebRequestTest, PostSendsBodyAndHeadersAndReusesTheConnection) {
  auto r = WebRequest::Post(server->BaseUrl() + "echo", "{}");
  r->SetRequestHeader("X-First", "1");
  r->SetRequestHeader("Content-Type", "text/plain");
  r->SetRequestHeader("X-Empty", "");
  r->SetRequestHeader("content-type", "application/json");  // replaces in place
  // The second spelling changes the value only: the header keeps its place between the other two
  // and the spelling it was first given.
  EXPECT_EQ(r->RequestHeaders(), (std::vector<std::pair<std::string, std::string>>{
                                     {"X-First", "1"}, {"Content-Type", "application/json"}, {"X-Empty", ""}}));
  r->Send();
  // From Send on the request is fixed: a late header or a second Send throws at once instead of
  // being dropped silently.
  EXPECT_THROW(r->SetRequestHeader("X-Late", "1"), std::logic_error);
  EXPECT_THROW(r->Send(), std::logic_error);
  ASSERT_TRUE(Finish(*r));
  EXPECT_EQ(r->Text(), "{}");
  const auto first = server->Requests().back();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.body, "{}");
  std::map<std::string, std::string> seen(first.headers.begin(), first.headers.end());
  EXPECT_EQ(seen["Content-Type"], "application/json");
  EXPECT_EQ(seen["X-First"], "1");
  // libcurl can add an Expect header of its own to a POST and then hold the body back for the
  // server's go-ahead, so its absence is checked on the server's side.
  EXPECT_EQ(seen.count("Expect"), 0u);

  auto put = std::make_shared<WebRequest>(server->BaseUrl() + "echo", "PUT");
  put->SetBody("xyz");
  put->Send();
  ASSERT_TRUE(Finish(*put));
  EXPECT_EQ(server->Requests().back().method, "PUT");
  EXPECT_EQ(put->Text(), "xyz");
  // The remote port is the client's end of the connection as the server sees it. A second
  // connection would come from another port, so equal ports mean that the PUT travelled on the
  // connection of the POST.
  EXPECT_EQ(server->Requests().back().remotePort, first.remotePort) << "one kept-alive connection";
}

// Wrong input is reported in two ways. A bad header throws where it is set, while a bad address or
// method is kept as the build error and comes out through the normal result after Send, so callers
// need only one error path for it.
TEST_F(WebRequestTest, BadInputIsRefusedWithAClearError) {
  auto r = WebRequest::Get(server->Url("a.bin"));
  EXPECT_THROW(r->SetRequestHeader("Bad Name", "x"), std::invalid_argument);
  // A line break in a value would end the header and begin another one on the wire.
  EXPECT_THROW(r->SetRequestHeader("X-Injected", "a\r\nHost: evil"), std::invalid_argument);

  struct Case {
    std::string url;
    std::string method;
  };
  const std::string outside = Dir() / "outside.txt";
  Dir().Write("outside.txt", "secret");
  // The path climbs out again, so the file lands beside StreamingAssets. Like outside.txt it
  // really exists, so the request that names it is not refused merely for want of a file.
  Dir().Write("StreamingAssets/../outside2.txt", "secret");
  // The NUL bytes are joined on as one-character strings, because a std::string made from a plain
  // literal would end at the first NUL and the case would test a shorter address.
  for (const auto& c : std::vector<Case>{{"ftp://127.0.0.1/x", "GET"},
                                         {outside, "GET"},
                                         {"file://" + outside, "GET"},
                                         {StreamingPath() + "/../outside2.txt", "GET"},
                                         {"/etc/passwd", "GET"},
                                         {"http://exa mple[/", "GET"},
                                         {server->Url("a.bin"), "GE T"},
                                         {server->Url("a.bin"), ""},
                                         // The folder check and the file system would read
                                         // different texts: one stops at the NUL.
                                         {"file://" + StreamingPath() + "/d/../.." + std::string(1, '\0') + "/x", "GET"},
                                         {server->Url("sub/b.txt") + std::string(1, '\0') + "x", "GET"}}) {
    SCOPED_TRACE(c.url + " " + c.method);
    auto bad = std::make_shared<WebRequest>(c.url, c.method);
    EXPECT_FALSE(bad->BuildError().empty());
    // A sink is set so that a request which went ahead in spite of its build error would give
    // itself away by the file it creates.
    bad->DownloadToFile(Dir() / "never.txt", FileSinkMode::CreateOrReplace);
    bad->Send();
    ASSERT_TRUE(Finish(*bad));
    EXPECT_EQ(bad->Result(), WebRequestResult::ConnectionError);
    // The build error is passed on word for word, so a caller may read it before Send or after the
    // end and find the same text.
    EXPECT_EQ(bad->Error(), bad->BuildError());
    EXPECT_FALSE(std::filesystem::exists(Dir() / "never.txt"));
  }
}

TEST_F(WebRequestTest, AFilePathHoldingANulByteIsRefused) {
  auto r = WebRequest::Get(server->Url("sub/b.txt"));
  // The division binds before the plus signs, so the NUL sits directly behind `cache`. A system
  // call would stop reading there and see the path of `cache` itself, which is why that name is
  // looked for below.
  r->DownloadToFile(Dir() / "cache" + std::string(1, '\0') + "/b.txt", FileSinkMode::CreateOrReplace);
  EXPECT_FALSE(r->BuildError().empty());
  r->Send();
  ASSERT_TRUE(Finish(*r));
  EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
  EXPECT_FALSE(std::filesystem::exists(Dir() / "cache"));
  // The refusal comes before anything is sent: the server never sees a request whose reply could
  // not be stored.
  EXPECT_EQ(server->Count("GET", "sub/b.txt"), 0);
}

// A loopback server that answers each connection with fixed bytes and closes it.
class FixedReplyServer {
 public:
  // Everything the thread uses, the listener and the reply, is in place before it starts, and the
  // port is known when the constructor returns, so Url can be called at once.
  explicit FixedReplyServer(std::string reply) : _reply(std::move(reply)) {
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays zero from the braces above, which lets the system pick a free one.
    // getsockname then reads back which one it was, so tests running side by side do not collide.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(_listener, 4) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("fixed reply server cannot start");
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] {
      for (;;) {
        const int client = ::accept(_listener, nullptr, nullptr);
        // The only way out of the loop: accept fails once the destructor has shut the listener
        // down.
        if (client < 0) return;
        // The request is received once and not looked at, since the reply is the same whatever was
        // asked. Connections are served one after another, and up to a few more wait in the listen
        // queue.
        char request[4096];
        ::recv(client, request, sizeof request, 0);
        ::send(client, _reply.data(), _reply.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  // The order matters: the shutdown wakes the thread out of accept, the join waits until it has
  // let go of the listener, and only then is the descriptor closed. Closing first could leave the
  // thread using a number that the system has already given to something else.
  ~FixedReplyServer() {
    ::shutdown(_listener, SHUT_RDWR);
    _thread.join();
    ::close(_listener);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/x"; }

 private:
  std::string _reply;
  int _listener = -1;
  int _port = 0;
  std::thread _thread;
};

TEST_F(WebRequestTest, AnErrorStatusIsTheAnswerEvenWhenItsBodyIsBroken) {
  // The body claims to be chunked, but `not a chunk` does not begin with a hexadecimal size, so
  // the transfer itself breaks. By then the status line has been read, and the 503 has to win over
  // the transport error.
  FixedReplyServer broken("HTTP/1.1 503 Service Unavailable\r\nTransfer-Encoding: chunked\r\n\r\nnot a chunk\r\n\r\n");
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile);
    auto r = WebRequest::Get(broken.Url());
    if (toFile) r->DownloadToFile(Dir() / "never.bin", FileSinkMode::CreateOrReplace);
    r->Send();
    ASSERT_TRUE(Finish(*r));
    EXPECT_EQ(r->Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(r->ResponseCode(), 503);
    // The error text is the status line as received, without its line end.
    EXPECT_EQ(r->Error(), "HTTP/1.1 503 Service Unavailable");
    // Matters in the second pass, where a sink is set: neither the error body nor an empty file
    // may appear at the target.
    EXPECT_FALSE(std::filesystem::exists(Dir() / "never.bin"));
  }
}

TEST_F(WebRequestTest, RefusedConnectionIsAConnectionError) {
  // The port is noted while the server runs and then given up with it, so the request goes to an
  // address where nothing listens any more.
  const int port = server->Port();
  server.reset();
  auto r = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/x");
  r->Send();
  ASSERT_TRUE(Finish(*r));
  EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
  EXPECT_FALSE(r->Error().empty());
  // Zero stands for no reply at all, which tells this apart from an error status sent by a server.
  EXPECT_EQ(r->ResponseCode(), 0);
}

TEST_F(WebRequestTest, FileSinkCreatesAppendsAndKeepsErrorBodiesOut) {
  // Neither `cache` nor `deep` exists yet: the sink has to make the missing folders itself.
  const std::string target = Dir() / "cache/deep/b.txt";
  auto create = WebRequest::Get(server->Url("sub/b.txt"));
  create->DownloadToFile(target, FileSinkMode::CreateOrReplace);
  create->ComputeMd5();
  create->Send();
  // The question is put in another spelling of the same path, so paths must be compared after the
  // `..` is resolved. The answer is already yes right after Send, before a byte has come in.
  EXPECT_TRUE(WebRequest::IsFileBeingWritten(Dir() / "cache/deep/../deep/b.txt"));
  ASSERT_TRUE(Finish(*create));
  EXPECT_FALSE(WebRequest::IsFileBeingWritten(target));
  EXPECT_EQ(ReadFile(target), "hello");
  // A body that goes to a file is not kept in memory as well.
  EXPECT_TRUE(create->Text().empty());
  // The MD5 of the five bytes `hello`, in lower-case hex.
  EXPECT_EQ(create->WrittenMd5(), "5d41402abc4b2a76b9719d911017c592");

  auto append = WebRequest::Get(server->Url("sub/b.txt"));
  append->DownloadToFile(target, FileSinkMode::Append);
  // Bytes from offset 2 on are `llo`. Appended to the `hello` already there they make `hellollo`,
  // as resuming a partial download would.
  append->SetRequestHeader("Range", "bytes=2-");
  append->Send();
  ASSERT_TRUE(Finish(*append));
  EXPECT_EQ(append->ResponseCode(), 206);
  EXPECT_EQ(ReadFile(target), "hellollo");

  // 404 and 416 leave the target as it was: not truncated, no error page inside.
  for (const auto& [file, range, code] :
       std::vector<std::tuple<std::string, std::string, long>>{{"missing.bin", "", 404}, {"sub/b.txt", "bytes=9-", 416}}) {
    auto failing = WebRequest::Get(server->Url(file));
    // The replacing mode is used on purpose: it would empty the target if the sink were opened
    // before the status is known. The range in the second case starts at byte 9 of a 5-byte file,
    // hence the 416.
    failing->DownloadToFile(target, FileSinkMode::CreateOrReplace);
    if (!range.empty()) failing->SetRequestHeader("Range", range);
    failing->Send();
    ASSERT_TRUE(Finish(*failing));
    EXPECT_EQ(failing->Result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(failing->ResponseCode(), code);
    EXPECT_NE(failing->Error().find(std::to_string(code)), std::string::npos) << failing->Error();
    EXPECT_EQ(ReadFile(target), "hellollo");
  }

  // An empty successful body still leaves an (empty) file.
  const std::string empty = Dir() / "cache/empty.bin";
  auto none = WebRequest::Get(server->Url("empty.bin"));
  none->DownloadToFile(empty, FileSinkMode::CreateOrReplace);
  none->Send();
  ASSERT_TRUE(Finish(*none));
  EXPECT_TRUE(none->Succeeded());
  ASSERT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

TEST_F(WebRequestTest, UnwritableTargetIsADataProcessingError) {
  Dir().Write("blocker", "x");  // a file where a folder would have to be
  // The server has this file and can answer with it, so the failure can only come from storing the
  // reply, and the result must say so instead of blaming the connection.
  auto r = WebRequest::Get(server->Url("sub/b.txt"));
  r->DownloadToFile(Dir() / "blocker/b.txt", FileSinkMode::CreateOrReplace);
  r->Send();
  ASSERT_TRUE(Finish(*r));
  EXPECT_EQ(r->Result(), WebRequestResult::DataProcessingError);
  EXPECT_FALSE(r->Error().empty());
}

TEST_F(WebRequestTest, AbortIsSynchronous) {
  // The server sends 1000 bytes of a.bin and then holds the rest back once, which gives a transfer
  // that is certain to be half-way when it is aborted.
  Fault stall;
  stall.stalls = 1;
  stall.stallAfter = 1000;
  server->SetFault("a.bin", stall);
  const std::string target = Dir() / "a.part";
  auto r = WebRequest::Get(server->Url("a.bin"));
  r->DownloadToFile(target, FileSinkMode::CreateOrReplace);
  r->Send();
  ASSERT_TRUE(Drive([&] { return r->DownloadedBytes() >= 1000; }));
  EXPECT_FALSE(r->IsDone());
  EXPECT_TRUE(WebRequest::IsFileBeingWritten(target));
  r->Abort();
  EXPECT_TRUE(r->IsDone());
  // There is no separate result for an abort: it reads as a connection error.
  EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
  EXPECT_FALSE(WebRequest::IsFileBeingWritten(target));
  EXPECT_EQ(WebRequest::ActiveCount(), 0);
  // A remote reply is written in place, so the part that arrived stays in the target after the
  // abort. A shipped copy differs: it leaves nothing of an unfinished target.
  const auto size = std::filesystem::file_size(target);
  EXPECT_EQ(size, 1000u);
  // The server may now send the rest. The frames that follow give any late byte the chance to
  // reach the file, which must not grow.
  server->ReleaseStalls();
  RunFrames(20, 0.0f);
  EXPECT_EQ(std::filesystem::file_size(target), size) << "no byte after Abort returned";
}

TEST_F(WebRequestTest, ShippedContentIsCopiedThroughTheSameFace) {
  const std::string source = StreamingPath() + "/packs/x.bundle";
  std::filesystem::create_directories(StreamingPath() + "/packs");
  { std::ofstream(source, std::ios::binary) << std::string(9 * 1024 * 1024, 'z'); }
  const std::string target = Dir() / "cache/x.bundle";
  // 9 MiB are nine full reads of 1 MiB, and a tenth that returns zero bytes and so marks the end.
  // With one slice a frame the copy is thus certain to span several frames.
  engine::FrameBudget::SetSlicesPerFrameForTests(1);  // a copy of 1 MiB per frame
  // The plain path and the file address name the same source. The second pass also finds the
  // target of the first in place and has to replace it.
  for (const std::string& url : {source, "file://" + source}) {
    auto r = WebRequest::Get(url);
    r->DownloadToFile(target, FileSinkMode::CreateOrReplace);
    r->Send();
    EXPECT_FALSE(r->IsDone());
    ASSERT_TRUE(Finish(*r));
    EXPECT_TRUE(r->Succeeded()) << r->Error();
    EXPECT_EQ(std::filesystem::file_size(target), 9u * 1024 * 1024);
  }
  // A missing shipped file fails and leaves nothing behind.
  auto missing = WebRequest::Get(StreamingPath() + "/packs/none.bundle");
  missing->DownloadToFile(Dir() / "cache/none.bundle", FileSinkMode::CreateOrReplace);
  missing->Send();
  ASSERT_TRUE(Finish(*missing));
  EXPECT_EQ(missing->Result(), WebRequestResult::ConnectionError);
  // The source is opened before the replacement is begun, so a missing source fails while nothing
  // has been created yet.
  EXPECT_FALSE(std::filesystem::exists(Dir() / "cache/none.bundle"));
  // Aborting a copy half-way leaves the old target and no sibling.
  auto partial = WebRequest::Get(source);
  partial->DownloadToFile(Dir() / "cache/y.bundle", FileSinkMode::CreateOrReplace);
  partial->Send();
  // One frame copies at most one of the nine pieces, so the copy is under way but far from its
  // end.
  RunFrames(1, 0.0f);
  ASSERT_FALSE(partial->IsDone());
  partial->Abort();
  // The one entry left is x.bundle from the loop above: neither y.bundle nor the sibling it was
  // being written to remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir() / "cache"), {}), 1);
}

TEST_F(WebRequestTest, HttpsChecksTheCertificate) {
  const auto tls = testing_support::MakeSelfSignedCertificate(Dir() / "tls");
  ContentServer secure(files.Str(), tls);
  // The certificate is self-signed and nothing has been told to trust it yet, so the handshake
  // must fail.
  auto untrusted = WebRequest::Get(secure.Url("sub/b.txt"));
  untrusted->Send();
  ASSERT_TRUE(Finish(*untrusted));
  EXPECT_EQ(untrusted->Result(), WebRequestResult::ConnectionError);
  EXPECT_FALSE(untrusted->Error().empty());

  WebRequest::SetExtraCaBundle(tls.certFile);
  auto trusted = WebRequest::Get(secure.Url("sub/b.txt"));
  trusted->Send();
  ASSERT_TRUE(Finish(*trusted));
  EXPECT_TRUE(trusted->Succeeded()) << trusted->Error();
  EXPECT_EQ(trusted->Text(), "hello");

  // The same certificate under a host name it does not carry is refused.
  auto wrongHost = WebRequest::Get("https://127.0.0.2:" + std::to_string(secure.Port()) + "/Bundles/sub/b.txt");
  wrongHost->Send();
  ASSERT_TRUE(Finish(*wrongHost));
  EXPECT_EQ(wrongHost->Result(), WebRequestResult::ConnectionError);
}

// The control for the TLS 1.1 case: a client that allows TLS 1.1 completes a handshake.
bool HandshakesWithTls11(int port) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  // OpenSSL 3 allows TLS 1.1 only at security level 0. The cipher list names the same level, so
  // that it does not bring a higher one back.
  SSL_CTX_set_security_level(ctx.get(), 0);
  SSL_CTX_set_cipher_list(ctx.get(), "DEFAULT:@SECLEVEL=0");
  // Equal lower and upper bounds pin the version: the handshake either uses TLS 1.1 or fails.
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_1_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_1_VERSION);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  SSL* ssl = SSL_new(ctx.get());
  SSL_set_fd(ssl, fd);
  // After a failed connect the handshake is skipped, yet the cleanup below still runs. The
  // server's certificate is not verified here, which is OpenSSL's default for a client, so a
  // self-signed one does not stop the control.
  ok = ok && SSL_connect(ssl) == 1 && SSL_version(ssl) == TLS1_1_VERSION;
  // SSL_set_fd leaves the socket with its caller, so freeing the SSL object does not close it and
  // the descriptor is closed separately.
  SSL_free(ssl);
  ::close(fd);
  return ok;
}

TEST_F(WebRequestTest, HttpsRefusesTlsBelow12AndRedirectsToPlainHttp) {
  const auto tls = testing_support::MakeSelfSignedCertificate(Dir() / "tls");
  auto tls11 = tls;
  tls11.onlyVersion = TLS1_1_VERSION;
  ContentServer old(files.Str(), tls11);
  ContentServer secure(files.Str(), tls);
  // Without this control the first case would also pass if the old server could not complete any
  // handshake at all.
  ASSERT_TRUE(HandshakesWithTls11(old.Port()));
  WebRequest::SetExtraCaBundle(tls.certFile);
  struct Case {
    std::string name;
    std::string url;
    bool succeeds;
    std::string error;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"a server speaking TLS 1.1 only", old.Url("sub/b.txt"), false, ""},
      {"https redirected to http", secure.BaseUrl() + "redirect?to=" + server->Url("sub/b.txt"), false,
       "Refused a redirect of the https address"},
      {"https redirected to https", secure.BaseUrl() + "redirect?to=" + secure.Url("sub/b.txt"), true, ""},
      {"http redirected to https", server->BaseUrl() + "redirect?to=" + secure.Url("sub/b.txt"), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each case, so the count at the end covers this request alone.
    server->ClearLog();
    auto r = WebRequest::Get(c.url);
    r->Send();
    ASSERT_TRUE(Finish(*r));
    EXPECT_EQ(r->Succeeded(), c.succeeds) << r->Error();
    EXPECT_NE(r->Error().find(c.error), std::string::npos) << r->Error();
    if (c.succeeds) {
      EXPECT_EQ(r->Text(), "hello");
    } else {
      // The plain server offers the same folder, so following the redirect would have worked and
      // would show up here as a GET.
      EXPECT_EQ(server->Count("GET", "sub/b.txt"), 0) << "nothing goes out unencrypted";
    }
  }
}

TEST_F(WebRequestTest, AChangeOfTrustNeverReusesAConnection) {
  const auto tls = testing_support::MakeSelfSignedCertificate(Dir() / "tls");
  const auto stranger = testing_support::MakeSelfSignedCertificate(Dir() / "stranger");
  ContentServer secure(files.Str(), tls);
  // Hands the request back still running. The caller has to keep it, because a request that is
  // dropped aborts itself.
  const auto get = [&](const std::string& file) {
    auto r = WebRequest::Get(secure.Url(file));
    r->Send();
    return r;
  };
  const auto fetch = [&] {
    auto r = get("sub/b.txt");
    // EXPECT instead of ASSERT, since an ASSERT returns without a value and cannot be used in a
    // lambda that returns one.
    EXPECT_TRUE(Finish(*r));
    return r->Result();
  };
  WebRequest::SetExtraCaBundle(tls.certFile);
  EXPECT_EQ(fetch(), WebRequestResult::Success);  // leaves a kept-alive connection
  // Neither setting vouches for this server, so a success under it could only have come over the
  // connection kept from the earlier trust.
  for (const auto& trust : {std::string(), stranger.certFile}) {
    SCOPED_TRACE(trust);
    WebRequest::SetExtraCaBundle(trust);
    EXPECT_EQ(fetch(), WebRequestResult::ConnectionError);
    // Going back to the right bundle must work again at once. It also leaves a fresh kept-alive
    // connection behind for the next pass to be tested against.
    WebRequest::SetExtraCaBundle(tls.certFile);
    EXPECT_EQ(fetch(), WebRequestResult::Success);
  }

  // The same while a transfer made under the old trust is still running.
  Fault stall;
  stall.stalls = 1;
  stall.stallAfter = 1000;
  secure.SetFault("a.bin", stall);
  auto running = get("a.bin");
  ASSERT_TRUE(Drive([&] { return running->DownloadedBytes() >= 1000; }));
  EXPECT_EQ(fetch(), WebRequestResult::Success);  // a second connection, kept alive
  WebRequest::SetExtraCaBundle("");
  EXPECT_EQ(fetch(), WebRequestResult::ConnectionError);
  secure.ReleaseStalls();
  ASSERT_TRUE(Finish(*running));
  // A change of trust does not cut off a transfer that is already running: it ends under the trust
  // it began with.
  EXPECT_TRUE(running->Succeeded()) << running->Error();
  // The connection of the finished transfer is free now, but it was made under the old trust and
  // must not be picked up for this request.
  EXPECT_EQ(fetch(), WebRequestResult::ConnectionError);
}

TEST_F(WebRequestTest, ACaFileThatCannotBeLoadedIsNamed) {
  const auto tls = testing_support::MakeSelfSignedCertificate(Dir() / "tls");
  ContentServer secure(files.Str(), tls);
  const std::string missing = Dir() / "missing-ca.pem";
  // Setting the name reports nothing. The bundle is read at Send, so the failure belongs to the
  // request, and its text has to name both the file and the setting to be of use.
  WebRequest::SetExtraCaBundle(missing);
  auto r = WebRequest::Get(secure.Url("sub/b.txt"));
  r->Send();
  ASSERT_TRUE(Finish(*r));
  EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
  EXPECT_NE(r->Error().find("Cannot load the CA file " + missing + " named by the setting extraCaBundle"),
            std::string::npos)
      << r->Error();
}

// `request` must be set before Start runs, because the routine awaits it straight away. The test
// fills it in between AddComponent and the first frame.
class Waiter : public engine::Component {
 public:
  std::shared_ptr<WebRequest> request;
  bool resumed = false;
  engine::Coroutine Run() {
    co_await request;
    resumed = true;
  }

 protected:
  void Start() override { StartCoroutine(Run()); }
};

TEST_F(WebRequestTest, RoutinesAwaitRequestsAndResetsReregisterThePump) {
  // The second round runs after a reset has torn down the first, so it finishes only if sending a
  // request registers the pump again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto object = engine::GameObject::Create("waiter");
    auto waiter = object->AddComponent<Waiter>();
    waiter->request = WebRequest::Get(server->Url("sub/b.txt"));
    waiter->request->Send();
    ASSERT_TRUE(Drive([&] { return waiter->resumed; }));
    EXPECT_EQ(waiter->request->Text(), "hello");
    engine::ResetForTests();
  }
  // A request still running at a reset is aborted; a dropped request aborts itself.
  auto running = WebRequest::Get(server->Url("a.bin"));
  running->Send();
  engine::ResetForTests();
  EXPECT_TRUE(running->IsDone());
  EXPECT_EQ(running->Result(), WebRequestResult::ConnectionError);
  auto dropped = WebRequest::Get(server->Url("a.bin"));
  dropped->Send();
  EXPECT_EQ(WebRequest::ActiveCount(), 1);
  // This was the last reference. The system's list of active requests only borrows its pointers,
  // so a request has to leave it before it is destroyed.
  dropped.reset();
  EXPECT_EQ(WebRequest::ActiveCount(), 0);
}

}  // namespace

namespace {

// A shipped file answers a header request like the content server does: its length and
// no body, and nothing is read into memory or written to a sink.
TEST_F(WebRequestTest, HeadOfAShippedFileGivesItsLengthWithoutABody) {
  // 5 MiB and 3 bytes are 5242883. The odd length shows up any rounding to whole pieces: the GET
  // further down needs five full reads and a sixth of 3 bytes, which ends the copy by being short.
  const std::string source = StreamingPath() + "/packs/h.bundle";
  std::filesystem::create_directories(StreamingPath() + "/packs");
  { std::ofstream(source, std::ios::binary) << std::string(5 * 1024 * 1024 + 3, 'h'); }
  auto head = WebRequest::Head(source);
  head->Send();
  ASSERT_TRUE(Finish(*head));
  EXPECT_TRUE(head->Succeeded()) << head->Error();
  EXPECT_EQ(head->ResponseCode(), 200);
  EXPECT_EQ(head->GetResponseHeader("Content-Length"), std::to_string(5 * 1024 * 1024 + 3));
  EXPECT_EQ(head->DownloadedBytes(), 0u);
  EXPECT_TRUE(head->Text().empty());

  auto get = WebRequest::Get(source);
  get->Send();
  ASSERT_TRUE(Finish(*get));
  EXPECT_EQ(get->GetResponseHeader("Content-Length"), std::to_string(5 * 1024 * 1024 + 3));
  EXPECT_EQ(get->Text().size(), 5u * 1024 * 1024 + 3);
}

}  // namespace

namespace {

// Sends a request in its Update and, in its LateUpdate, waits until the server has answered
// it: the reply is on the socket before the frame ends.
class SendsInUpdate : public engine::Component {
 public:
  ContentServer* server = nullptr;
  std::shared_ptr<WebRequest> request;
  int servedBefore = 0;

 protected:
  void Update() override {
    // Update runs every frame, but only the first call sends.
    if (request) return;
    request = WebRequest::Get(server->Url("sub/b.txt"));
    request->Send();
  }
  void LateUpdate() override {
    // Waits at most 500 times 10 ms, about 5 seconds, so a server that never answers fails the
    // test instead of hanging it.
    for (int i = 0; i < 500 && server->Count("GET", "sub/b.txt") <= servedBefore; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reply's last bytes on loopback
  }
};

// A request is on its way when Send returns, and the pump at the end of the frame reads the
// reply that arrived meanwhile: the frame that sent it ends with it done.
TEST_F(WebRequestTest, AReplyArrivingDuringTheFrameIsReadAtItsEnd) {
  auto warm = WebRequest::Get(server->Url("sub/b.txt"));  // a kept-alive connection to reuse
  warm->Send();
  ASSERT_TRUE(Finish(*warm));
  auto object = engine::GameObject::Create("sender");
  auto sender = object->AddComponent<SendsInUpdate>();
  sender->server = server.get();
  // Counted after the warm-up request, so the wait in LateUpdate is not satisfied by that earlier
  // GET.
  sender->servedBefore = server->Count("GET", "sub/b.txt");
  RunFrames(1, 0.0f);  // Update sends, LateUpdate waits for the answer
  ASSERT_TRUE(sender->request);
  EXPECT_EQ(server->Count("GET", "sub/b.txt"), sender->servedBefore + 1) << "the request left in the frame that sent it";
  // Checked after exactly one frame. Finish would run further frames and hide a reply that was
  // read too late.
  EXPECT_TRUE(sender->request->IsDone());
  EXPECT_EQ(sender->request->Text(), "hello");
}

// A reply far larger than a frame's receive share is stored across frames (at most one
// chunk a frame under the test cap: each further chunk pauses its transfer until the next
// pump) and arrives whole, to a file and to memory, with the digest of every byte.
TEST_F(WebRequestTest, AReplyBeyondTheFramesReceiveShareSpansFramesAndArrivesWhole) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The value moves on with every byte and now and then skips one: byte 42 holds 42, byte 43 holds
  // 44. A byte lost or doubled at a chunk border therefore shifts the rest and breaks the
  // comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
  files.Write("big.bin", big);
  // Fetched before the cap is set, to give a digest to compare the capped transfers with.
  auto reference = WebRequest::Get(server->Url("big.bin"));
  reference->ComputeMd5();
  reference->Send();
  ASSERT_TRUE(Finish(*reference));
  ASSERT_EQ(reference->Text(), big);

  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  for (const bool toFile : {true, false}) {
    SCOPED_TRACE(toFile ? "file sink" : "memory sink");
    const std::string target = Dir() / "big.part";
    auto r = WebRequest::Get(server->Url("big.bin"));
    if (toFile) r->DownloadToFile(target, FileSinkMode::CreateOrReplace);
    r->ComputeMd5();
    r->Send();
    int frames = 0;
    std::uint64_t before = 0;
    std::uint64_t mostInAFrame = 0;
    ASSERT_TRUE(Drive([&] {
      // Runs once per check between frames, so the difference to the previous count is what one
      // step stored, and the largest one is kept.
      mostInAFrame = std::max(mostInAFrame, r->DownloadedBytes() - before);
      before = r->DownloadedBytes();
      ++frames;
      return r->IsDone();
    }));
    EXPECT_TRUE(r->Succeeded()) << r->Error();
    EXPECT_LE(mostInAFrame, 256u * 1024) << "one chunk of the transfer's buffer a frame";
    // 3 MiB are twelve chunks of 256 KiB, and the 17 bytes over need one more, so at one chunk a
    // frame the transfer cannot be done in fewer than 12.
    EXPECT_GE(frames, 12);
    EXPECT_EQ(toFile ? ReadFile(target) : r->Text(), big);
    EXPECT_EQ(r->WrittenMd5(), reference->WrittenMd5());
  }
}

// A transfer paused for the frame's share can be aborted, and a test reset ends it, like a
// running one: nothing is written after either, and the next transfer runs normally.
TEST_F(WebRequestTest, ATransferPausedForTheShareAbortsAndResetsCleanly) {
  files.Write("big.bin", std::string(2 * 1024 * 1024, 'q'));
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  const std::string target = Dir() / "big.part";
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "abort");
    auto r = WebRequest::Get(server->Url("big.bin"));
    r->DownloadToFile(target, FileSinkMode::CreateOrReplace);
    r->Send();
    ASSERT_TRUE(Drive([&] { return r->DownloadedBytes() > 0; }));
    // One more frame under the cap adds at most another chunk, so most of the 2 MiB is still to
    // come and the transfer is held back, not finished.
    RunFrames(1, 0.0f);
    ASSERT_FALSE(r->IsDone());
    if (reset) {
      engine::ResetForTests();
    } else {
      r->Abort();
    }
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(WebRequest::ActiveCount(), 0);
    // What was stored so far stays in the target. Its size is taken after the end and must be the
    // same five frames later.
    const auto size = std::filesystem::file_size(target);
    RunFrames(5, 0.0f);
    EXPECT_EQ(std::filesystem::file_size(target), size) << "no byte after the end";
  }
  auto next = WebRequest::Get(server->Url("sub/b.txt"));
  next->Send();
  ASSERT_TRUE(Finish(*next));
  EXPECT_EQ(next->Text(), "hello");
}

// The digest is made by the engine's hash worker: a transfer that ends ahead of it reads as
// done only once the digest is ready, in a pump on the main thread. A test reset or a quit
// while the worker still holds bytes stops it; nothing of the old request changes after.
TEST_F(WebRequestTest, ADigestLaggingBehindItsTransferEndsInAPumpOrNotAtAll) {
  std::string body(1024 * 1024, '\0');
  // The first term alone repeats every 256 bytes. The second adds one every 2 KiB, so byte 0 is 0
  // but byte 2048 is 1, and swapped blocks change the digest.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + (i >> 11));
  files.Write("one.bin", body);
  auto reference = WebRequest::Get(server->Url("one.bin"));
  reference->ComputeMd5();
  reference->Send();
  ASSERT_TRUE(Finish(*reference));
  ASSERT_TRUE(reference->WrittenMd5());

  enum class Then { Release, Reset, Quit };
  // The quit comes last because its effect lasts: no digest is made after it until the reset
  // behind the loop.
  for (const Then then : {Then::Release, Then::Reset, Then::Quit}) {
    SCOPED_TRACE(static_cast<int>(then));
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < 3; ++i) {
      auto r = WebRequest::Get(server->Url("one.bin"));
      r->DownloadToFile(Dir() / ("one" + std::to_string(i) + ".part"), FileSinkMode::CreateOrReplace);
      r->ComputeMd5();
      requests.push_back(r);
    }
    // Held before the first Send, so no digest can be ready by the time the bodies have arrived.
    engine::detail::HoldHashWorkerForTests(true);
    for (auto& r : requests) r->Send();
    const auto allStored = [&] {
      for (auto& r : requests)
        if (r->DownloadedBytes() < body.size()) return false;
      return true;
    };
    ASSERT_TRUE(Drive(allStored));
    // A few frames beyond the last byte let the pump see the transfers end, so what keeps the
    // requests open is the digest alone.
    RunFrames(3, 0.0f);
    for (auto& r : requests) {
      EXPECT_FALSE(r->IsDone()) << "the digest is not made yet";
      // Progress counts the body's bytes, not the digest, so it reads as full while the request is
      // still open.
      EXPECT_EQ(r->DownloadProgress(), 1.0f);
    }
    EXPECT_EQ(WebRequest::ActiveCount(), 3);

    if (then == Then::Release) {
      engine::detail::HoldHashWorkerForTests(false);
      ASSERT_TRUE(Drive([&] { return WebRequest::ActiveCount() == 0; }));
      for (auto& r : requests) {
        EXPECT_TRUE(r->Succeeded()) << r->Error();
        EXPECT_EQ(r->WrittenMd5(), reference->WrittenMd5());
      }
      continue;
    }
    if (then == Then::Reset) {
      engine::ResetForTests();
      for (auto& r : requests) EXPECT_EQ(r->Result(), WebRequestResult::ConnectionError);
    } else {
      engine::Player::Quit();
    }
    RunFrames(5, 0.0f);
    for (auto& r : requests) {
      EXPECT_EQ(r->IsDone(), then == Then::Reset) << "a quit leaves it unfinished, a reset aborted it";
      EXPECT_FALSE(r->WrittenMd5()) << "no digest arrives after the worker stopped";
    }
    if (then == Then::Quit) {  // a request sent after the quit starts no worker and never waits for one
      auto late = WebRequest::Get(server->Url("one.bin"));
      late->ComputeMd5();
      late->Send();
      // Waits for the bytes, not for IsDone, which would use up the frame limit: this request
      // receives its whole body but never gets a digest.
      ASSERT_TRUE(Drive([&] { return late->DownloadedBytes() == body.size(); }));
      RunFrames(3, 0.0f);
      EXPECT_FALSE(late->IsDone());
    }
  }
  // After the quit, and the reset that ends this test, a digest is made again.
  engine::ResetForTests();
  auto again = WebRequest::Get(server->Url("one.bin"));
  again->ComputeMd5();
  again->Send();
  ASSERT_TRUE(Finish(*again));
  EXPECT_EQ(again->WrittenMd5(), reference->WrittenMd5());
}

}  // namespace
