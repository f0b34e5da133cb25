/*
 * Checks the content server through real HTTP clients, so that other tests can rely on its answers
 * and faults. The fixture gives each test its own folder, server and log. Tests set faults or
 * replies, send requests and then read both the responses and the log. Those with stalls put the
 * client on another thread and wait for the log to show the request before releasing it.
 */
#include "testing/content_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace {

using testing_support::ContentServer;
using testing_support::Fault;

// dir is declared before server, so it exists when the server takes its root and is removed only
// after the server has stopped. SetUp writes the files after the server is up, which works because
// files are looked up per request. escape.txt lies beside root as the target for a path that
// climbs out.
class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("root/a.bin", "0123456789");
    dir.Write("root/sub/b.bin", "bee");
    dir.Write("root/empty.bin", "");
    dir.Write("escape.txt", "outside");
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server.Port());
    // A new connection per request keeps one case's reset or cut from touching the next, and the
    // read timeout turns a hang into a failure.
    c.set_keep_alive(false);
    c.set_read_timeout(5, 0);
    return c;
  }
  testing_support::TempDir dir;
  ContentServer server{dir / "root"};
};

TEST_F(ContentServerTest, AnswersHeadGetAndRanges) {
  auto c = Client();
  auto head = c.Head("/Bundles/a.bin");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "10");

  auto get = c.Get("/Bundles/a.bin?t=42");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "0123456789");

  auto part = c.Get("/Bundles/a.bin", {{"Range", "bytes=4-"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "456789");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 4-9/10");

  // The first two start at or past the end of the 10 bytes; the other two are not of the form
  // "bytes=N-".
  for (const char* range : {"bytes=10-", "bytes=99-", "bytes=x-", "items=1-"}) {
    auto past = c.Get("/Bundles/a.bin", {{"Range", range}});
    ASSERT_TRUE(past);
    EXPECT_EQ(past->status, 416) << range;
  }
  // A missing file, a path leading out of root and a folder all look the same to the client.
  for (const char* missing : {"/Bundles/none.bin", "/Bundles/../escape.txt", "/Bundles/sub"}) {
    auto miss = c.Get(missing);
    ASSERT_TRUE(miss);
    EXPECT_EQ(miss->status, 404) << missing;
  }
  EXPECT_EQ(c.Get("/Bundles/sub/b.bin")->body, "bee");

  const auto log = server.Requests();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].method, "HEAD");
  EXPECT_EQ(log[1].path, "/Bundles/a.bin");
  EXPECT_EQ(log[1].query, "t=42");
  EXPECT_EQ(log[2].range, "bytes=4-");
  // Four are certain: the plain GET, the one from byte 4 and the two past the end.
  EXPECT_GE(server.Count("GET", "a.bin"), 4);  // malformed ranges may be refused before routing
  EXPECT_EQ(server.PeakGetsInFlight(), 1);
}

TEST_F(ContentServerTest, AnEmptyFileHasALengthOfZeroAndKeepsTheConnectionUsable) {
  httplib::Client c("127.0.0.1", server.Port());
  c.set_keep_alive(true);
  c.set_read_timeout(5, 0);
  // The second round uses the same client, so it exercises the connection that the empty replies
  // of the first left behind.
  for (int i = 0; i < 2; ++i) {
    auto head = c.Head("/Bundles/empty.bin");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_header_value("Content-Length"), "0");
    auto get = c.Get("/Bundles/empty.bin");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->get_header_value("Content-Length"), "0");
    // The server sets this header by hand, so the count guards against the library adding a second
    // one.
    EXPECT_EQ(get->get_header_value_count("Content-Length"), 1u);
    EXPECT_EQ(head->get_header_value_count("Content-Length"), 1u);
    EXPECT_EQ(get->body, "");
  }
}

TEST_F(ContentServerTest, InjectsFaultsPerFile) {
  struct Case {
    const char* name;
    Fault fault;
    bool head;
    int status;              // -1: no answer
    std::string body;
    std::string length;      // Content-Length, "" for none
  };
  Fault fail500;
  fail500.fail500 = 1;
  Fault reset;
  reset.reset = 1;
  Fault headFails;
  headFails.fail500 = 1;
  headFails.headsToo = true;
  Fault cut;
  cut.cuts = 1;
  cut.cutAfter = 4;
  Fault corrupt;
  corrupt.corrupt = 1;
  Fault noLength;
  noLength.omitLength = true;
  Fault wrongLength;
  wrongLength.headLength = 3;
  // The 500 cases expect length 16, the size of "injected failure"; the HEAD one announces it
  // without a body. The cut sends 4 of 10 bytes and closes, which the client reports as no result
  // at all.
  const std::vector<Case> cases = {
      {"500", fail500, false, 500, "injected failure", "16"},
      {"reset", reset, false, -1, "", ""},
      {"head too", headFails, true, 500, "", "16"},
      {"cut", cut, false, -1, "", ""},
      {"no length head", noLength, true, 200, "", ""},
      {"no length get", noLength, false, 200, "0123456789", ""},
      {"wrong length head", wrongLength, true, 200, "", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFault("a.bin", c.fault);
    auto client = Client();
    auto res = c.head ? client.Head("/Bundles/a.bin") : client.Get("/Bundles/a.bin");
    if (c.status < 0) {
      EXPECT_FALSE(res);
    } else {
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status);
      EXPECT_EQ(res->body, c.body);
      EXPECT_EQ(res->get_header_value("Content-Length"), c.length);
    }
    // Counted faults are used up: the next request is served normally.
    if (c.fault.fail500 || c.fault.reset || c.fault.cuts) {
      EXPECT_EQ(Client().Get("/Bundles/a.bin")->body, "0123456789");
    }
    // Uncounted faults such as omitLength last until cleared and would otherwise leak into the
    // next case.
    server.ClearFaults();
  }

  server.SetFault("a.bin", corrupt);
  const auto bad = Client().Get("/Bundles/a.bin")->body;
  EXPECT_EQ(bad.size(), 10u);
  EXPECT_NE(bad, "0123456789");
  EXPECT_EQ(Client().Get("/Bundles/a.bin")->body, "0123456789") << "one corrupted answer only";
  Fault ignore;
  ignore.ignoreRange = true;
  server.SetFault("a.bin", ignore);
  auto whole = Client().Get("/Bundles/a.bin", {{"Range", "bytes=4-"}});
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  EXPECT_EQ(Client().Get("/Bundles/sub/b.bin")->body, "bee") << "faults are per file";
}

TEST_F(ContentServerTest, StallsUntilReleased) {
  Fault stall;
  stall.stalls = 1;
  stall.stallAfter = 3;
  stall.stallHead = true;
  server.SetFault("a.bin", stall);
  std::optional<httplib::Result> get, head;
  std::atomic<bool> gotten = false, headed = false;
  std::thread getter([&] {
    get.emplace(Client().Get("/Bundles/a.bin"));
    gotten = true;
  });
  std::thread header([&] {
    head.emplace(Client().Head("/Bundles/a.bin"));
    headed = true;
  });
  // Both requests must be in the log before the release: the server notes its release count when
  // it logs a request, so a release after that point cannot be missed.
  while (server.Count("GET", "a.bin") + server.Count("HEAD", "a.bin") < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Time for a server that does not stall to answer; a stalled one cannot have.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // EXPECT rather than ASSERT, because returning here with unjoined threads would end the whole
  // program.
  EXPECT_FALSE(gotten) << "the GET was answered before the release";
  EXPECT_FALSE(headed) << "the HEAD was answered before the release";
  // The waiting HEAD is not counted; only the GET is.
  EXPECT_EQ(server.PeakGetsInFlight(), 1);
  server.ReleaseStalls();
  // Joining first makes get and head readable without a lock.
  getter.join();
  header.join();
  ASSERT_TRUE(get && *get);
  EXPECT_EQ((*get)->body, "0123456789");
  ASSERT_TRUE(head && *head);
  EXPECT_EQ((*head)->get_header_value("Content-Length"), "10");
}

TEST_F(ContentServerTest, EchoesAndAnswersStatuses) {
  auto c = Client();
  auto echo = c.Post("/echo", {{"X-Test", "1"}}, "body", "application/json");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->body, "body");
  // Copies the record, since the vector that Requests returns is gone after this statement.
  const auto record = server.Requests().back();
  EXPECT_EQ(record.body, "body");
  bool sawHeader = false;
  for (const auto& [name, value] : record.headers) sawHeader = sawHeader || (name == "X-Test" && value == "1");
  EXPECT_TRUE(sawHeader);
  auto status = c.Get("/status/404");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 404);
  // The text proves that the status route answered: the 404 for an unknown path has a different
  // body.
  EXPECT_EQ(status->body, "status body 404");
}

TEST(ContentServerTls, ServesHttpsWithAMadeCertificate) {
  testing_support::TempDir dir;
  dir.Write("a.bin", "secure");
  const auto tls = testing_support::MakeSelfSignedCertificate(dir / "tls");
  ContentServer server(dir.Str(), tls);
  EXPECT_EQ(server.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
  httplib::SSLClient trusting("127.0.0.1", server.Port());
  trusting.set_ca_cert_path(tls.certFile.c_str());
  trusting.enable_server_certificate_verification(true);
  auto ok = trusting.Get("/Bundles/a.bin");
  ASSERT_TRUE(ok) << httplib::to_string(ok.error());
  EXPECT_EQ(ok->body, "secure");
  httplib::SSLClient strict("127.0.0.1", server.Port());
  strict.enable_server_certificate_verification(true);
  // Without that authority the same certificate is refused, so the client gets no response.
  EXPECT_FALSE(strict.Get("/Bundles/a.bin"));
}

}  // namespace

namespace {

TEST_F(ContentServerTest, AnswersFixedRepliesPerPath) {
  // Leaves the content type out to check the JSON default; the trailing true in the third reply is
  // its stall.
  server.SetReply("/config/app", {200, R"({"code":0})"});
  server.SetReply("/config/gone", {404, "no such app", "text/plain"});
  server.SetReply("/config/slow", {200, "late", "text/plain", true});
  auto c = Client();
  auto ok = c.Get("/config/app?version=1");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"code":0})");
  EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");
  auto gone = c.Get("/config/gone");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, "no such app");
  auto unknown = c.Get("/config/other");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  // The waiter's request is the fourth in the log, after app, gone and other, so a size of 4 means
  // it has arrived and the release will reach it.
  std::optional<std::string> late;
  std::thread waiter([&] {
    auto slow = Client();
    if (auto r = slow.Get("/config/slow")) late = r->body;
  });
  while (server.Requests().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(late.has_value());  // the stalled reply cannot have come before its release
  server.ReleaseStalls();
  waiter.join();
  EXPECT_EQ(late, "late");
  EXPECT_EQ(server.Requests()[0].query, "version=1");
}

}  // namespace
