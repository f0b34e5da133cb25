/*
 * Runs download tasks against a local ContentServer whose Fault settings cut, stall, corrupt or
 * refuse replies, then checks the result, the requests the server saw and the file left in the
 * cache. The fixture serves one file and maps it to one cache target; a test puts its fault and
 * any existing target in place before it starts a task. Drive repeats Frame until a condition
 * holds, and Frame pumps the transfers before the runners step their tasks. Time-outs are reached
 * by moving the manual clock, so no test waits for them in real time.
 */
#include "assets/download/download_file_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/catalog/asset_info.h"
#include "assets/catalog/catalog_records.h"
#include "assets/const.h"
#include "assets/download/download_bundles_task.h"
#include "assets/task_runner.h"
#include "assets/util.h"
#include "core/settings.h"
#include "engine/frame_budget.h"
#include "engine/reset.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/web_request.h"
#include "testing/content_server.h"
#include "testing/engine_harness.h"

namespace {

namespace fs = std::filesystem;
using Ostrel::TaskStatus;
using Ostrel::Asset::Const;
using Ostrel::Asset::DownloadFileTask;
using Ostrel::Asset::TaskRunner;
using Ostrel::Asset::Util;
using Status = DownloadFileTask::DownLoadStatus;
using testing_support::ContentServer;
using testing_support::Fault;
using testing_support::ReadFile;

// 204800 bytes, so the cut, stall and resume offsets used with this content, 7000 at the most,
// fall well inside the file.
constexpr std::size_t kSize = 200 * 1024;

// Byte i is (7 * i + seed) % 251, so seed 1 starts 1, 8, 15. The pattern repeats after 251 bytes,
// a prime, so a piece appended at a wrong offset shows up unless the shift is a multiple of 251.
// Seeds from 0 to 250 give different contents.
std::string MakeContent(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

// Gives lower-case hex, the form the task compares character by character with its own digest.
std::string Md5(const std::string& bytes) {
  return Util::ComputeHash(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class DownloadFileTaskTest : public testing_support::EngineTest {
 protected:
  // The order matters: the engine folders must be set before Const forms the cache path, and the
  // server's address must be stored in RemoteUrl before GetRemotePath builds the file's address
  // from it.
  void SetUp() override {
    EngineTest::SetUp();
    content = MakeContent(kSize, 1);
    served.Write("a.bundle", content);
    server = std::make_unique<ContentServer>(served.Str());
    Const::RemoteUrl() = server->BaseUrl();
    url = Const::GetRemotePath("a.bundle");
    target = Const::GetCachePath("a.bundle");
  }
  // The engine side is torn down while the server still exists, the same order the HTTPS test
  // keeps by hand for its own server.
  void TearDown() override {
    EngineTest::TearDown();
    server.reset();
  }

  // ReDownload has to be set before the task starts a content request, because that step reads it
  // to choose between resuming and replacing the target.
  std::shared_ptr<DownloadFileTask> NewTask(const std::string& hash, bool reDownload = true) {
    auto task = std::make_shared<DownloadFileTask>(url, target, hash);
    task->ReDownload = reDownload;
    return task;
  }
  // One frame: the engine pumps the transfers, then the asset runners step their tasks.
  // The manual clock moves by half a millisecond, far from any time-out.
  void Frame() {
    engine::WebRequest::WaitForActivity(2);
    RunFrames(1, 0.0005f);
    TaskRunner::Update();
  }
  // The condition is tested before each frame, so one that already holds costs no frame. The frame
  // limit turns a hung task into a test failure; at half a millisecond a frame, the default limit
  // moves the clock by 10 seconds at most. Callers wrap the call in ASSERT_TRUE to stop there, as
  // ADD_FAILURE alone lets the test go on.
  bool Drive(const std::function<bool()>& done, int maxFrames = 20000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame();
    }
    ADD_FAILURE() << "not done within " << maxFrames << " frames";
    return false;
  }
  // Run puts the task on its runner, which Frame steps. Tests that call Process themselves leave
  // Run out, so that they control each step.
  bool RunToEnd(const std::shared_ptr<DownloadFileTask>& task) {
    task->Run();
    return Drive([&] { return task->IsDone(); });
  }
  void WriteTarget(const std::string& bytes) {
    // An output stream does not create folders, and the cache folder may be absent. The temporary
    // stream on the next line closes at the end of its statement, so the bytes are on disk before
    // a task measures the file.
    fs::create_directories(fs::path(target).parent_path());
    std::ofstream(target, std::ios::binary) << bytes;
  }
  // One entry per content request, in the order received; an empty text stands for a request for
  // the whole file. Header requests are left out.
  std::vector<std::string> Ranges() const {
    std::vector<std::string> out;
    for (const auto& r : server->RequestsFor("a.bundle"))
      if (r.method == "GET") out.push_back(r.range);
    return out;
  }
  std::vector<std::string> InfoLines() { return Log().Texts(engine::LogLevel::Info); }

  // Declared before the server that reads from it: members are destroyed in reverse order, so the
  // folder outlives the server.
  testing_support::TempDir served;
  std::unique_ptr<ContentServer> server;
  std::string content;
  std::string url;
  std::string target;
};

TEST_F(DownloadFileTaskTest, AgainstTheContentServer) {
  const std::string hash = Md5(content);
  const std::string retry500 = "网络异常 重新开始下载=URL code=500 msg=HTTP/1.1 500 Internal Server Error";
  const std::string verifyRetry = "验证失败后删除文件，尝试重新下载";
  const std::string giveUp = "重试后还是网络错误，直接失败";
  // The defaults describe a task that succeeds after one header request and no content request, so
  // a case names just what differs. An empty hash leaves the decision to the file size alone.
  struct Case {
    std::string name;
    std::function<void(Fault&)> fault;
    std::optional<std::string> existing;  // the target before the task
    bool reDownload = true;
    std::string hash;
    TaskStatus status = TaskStatus::Success;
    std::string error;  // empty: no error text expected
    // Stays 1 even with four content requests: a retry goes back to PrepareDownload and uses the
    // header reply already received.
    int heads = 1;
    std::vector<std::string> ranges;       // one entry per GET
    std::vector<std::string> logPrefixes;  // info lines, in order; "URL" stands for the address
    bool fileIsContent = false;
  };
  // Without a header length the expected size is 1, so a complete file of 204800 bytes does not
  // match it and is asked for from its own end.
  const std::string resumeAtEnd = "断点续传====" + std::to_string(kSize) + " path=URL";
  // A task makes four attempts: the retry count goes 1, 2, 3 and is still within the limit of 3,
  // and 4 ends it. A network failure logs three retries and a last line for giving up; a failed
  // check logs the three retries alone. With a digest the size does not decide, so a wrong header
  // length of 10 still passes. When the server ignores the range, the whole file is appended to
  // the first 1000 bytes, giving 205800 bytes whose digest cannot match, so the next attempt
  // starts from byte 0.
  const std::vector<Case> cases = {
      {.name = "fresh download", .hash = hash, .ranges = {""}, .fileIsContent = true},
      {.name = "complete file: header request only", .existing = content, .hash = hash, .fileIsContent = true},
      {.name = "partial file resumed", .existing = content.substr(0, 1000), .hash = hash, .ranges = {"bytes=1000-"},
       .logPrefixes = {"断点续传====1000 path=URL"}, .fileIsContent = true},
      {.name = "no resume replaces the file", .existing = content.substr(0, 1000), .reDownload = false,
       .ranges = {""}, .fileIsContent = true},
      {.name = "every GET fails", .fault = [](Fault& f) { f.fail500 = 100; }, .hash = hash,
       .status = TaskStatus::Fail, .error = "HTTP/1.1 500 Internal Server Error", .ranges = {"", "", "", ""},
       .logPrefixes = {retry500, retry500, retry500, giveUp}},
      {.name = "no Content-Length", .fault = [](Fault& f) { f.omitLength = true; }, .status = TaskStatus::Fail,
       .error = "file size error", .ranges = {"", "", "", ""}, .logPrefixes = {verifyRetry, verifyRetry, verifyRetry}},
      {.name = "Content-Length 0 is taken as 1", .fault = [](Fault& f) { f.headLength = 0; },
       .status = TaskStatus::Fail, .error = "file size error", .ranges = {"", "", "", ""},
       .logPrefixes = {verifyRetry, verifyRetry, verifyRetry}},
      {.name = "wrong digest then right", .fault = [](Fault& f) { f.corrupt = 1; }, .hash = hash, .ranges = {"", ""},
       .logPrefixes = {verifyRetry}, .fileIsContent = true},
      {.name = "wrong digest every time", .fault = [](Fault& f) { f.corrupt = 100; }, .hash = hash,
       .status = TaskStatus::Fail, .error = "file hash error", .ranges = {"", "", "", ""},
       .logPrefixes = {verifyRetry, verifyRetry, verifyRetry}},
      {.name = "right digest with a different size", .fault = [](Fault& f) { f.headLength = 10; }, .hash = hash,
       .ranges = {""}, .fileIsContent = true},
      {.name = "upper-case digest never matches", .hash = Upper(hash), .status = TaskStatus::Fail,
       .error = "file hash error", .ranges = {"", "", "", ""}, .logPrefixes = {verifyRetry, verifyRetry, verifyRetry}},
      {.name = "cut connection resumed",
       .fault =
           [](Fault& f) {
             // The reply had begun with status 200 before it was cut, which is why the retry line
             // shows code 200. The 5000 bytes stay in the file, and the second request appends the
             // remaining 199800.
             f.cuts = 1;
             f.cutAfter = 5000;
           },
       .hash = hash, .ranges = {"", "bytes=5000-"},
       .logPrefixes = {"网络异常 重新开始下载=URL code=200 msg=", "断点续传====5000 path=URL"}, .fileIsContent = true},
      {.name = "server ignoring Range: checked, deleted, downloaded again", .fault = [](Fault& f) { f.ignoreRange = true; },
       .existing = content.substr(0, 1000), .hash = hash, .ranges = {"bytes=1000-", ""},
       .logPrefixes = {"断点续传====1000 path=URL", verifyRetry}, .fileIsContent = true},
      // A cached file longer than the server's file is replaced instead of failing for good.
      {.name = "longer cached file with a size", .existing = content + "extra", .hash = hash, .ranges = {""},
       .fileIsContent = true},
      {.name = "longer cached file without a size: 416, then from the start",
       .fault = [](Fault& f) { f.omitLength = true; }, .existing = content + "extra", .hash = hash,
       .ranges = {"bytes=" + std::to_string(kSize + 5) + "-", ""},
       .logPrefixes = {"断点续传====" + std::to_string(kSize + 5) + " path=URL",
                       "网络异常 重新开始下载=URL code=416 msg=HTTP/1.1 416"},
       .fileIsContent = true},
      // A complete cached file looks partial when the header reply has no length; the 416
      // to its range keeps it when its digest matches.
      {.name = "complete cached file without a size: 416, digest matches, kept",
       .fault = [](Fault& f) { f.omitLength = true; }, .existing = content, .hash = hash,
       .ranges = {"bytes=" + std::to_string(kSize) + "-"}, .logPrefixes = {resumeAtEnd}, .fileIsContent = true},
      // A reply longer than its length leaves bytes on the connection: each attempt after a
      // failed one takes a fresh connection, so every bad reply costs one attempt only.
      {.name = "three replies longer than announced, then a good one", .fault = [](Fault& f) { f.shortLength = 3; },
       .hash = hash, .ranges = {"", "", "", ""}, .logPrefixes = {verifyRetry, verifyRetry, verifyRetry},
       .fileIsContent = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cached file, faults, request log and engine log are all cleared, since the cases share one
    // fixture and the checks below compare whole logs.
    fs::remove_all(Const::SavePath());
    server->ClearFaults();
    server->ClearLog();
    Log().Clear();
    Fault fault;
    if (c.fault) c.fault(fault);
    server->SetFault("a.bundle", fault);
    if (c.existing) WriteTarget(*c.existing);

    auto task = NewTask(c.hash, c.reDownload);
    // The highest progress seen during the run. With an expected size of 1, each byte received
    // adds 1 to the progress.
    float maxProgress = 0;
    task->OnUpdated([&](Ostrel::ITask& t) { maxProgress = std::max(maxProgress, t.Progress()); });
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(task->Status(), c.status);
    EXPECT_EQ(task->DownloadStatus(), c.status == TaskStatus::Success ? Status::Success : Status::Failed);
    if (!c.error.empty()) {
      EXPECT_EQ(task->ErrorMsg(), c.error);
    }
    EXPECT_EQ(server->Count("HEAD", "a.bundle"), c.heads);
    EXPECT_EQ(Ranges(), c.ranges);
    const auto lines = InfoLines();
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.logPrefixes.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string prefix = c.logPrefixes[i];
      if (const auto at = prefix.find("URL"); at != std::string::npos) prefix.replace(at, 3, url);
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test. The ends of some lines hold transfer error text that the table does not spell out.
      EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    }
    if (c.fileIsContent) {
      EXPECT_EQ(ReadFile(target), content);
      // Holds for resumed files too, where the count is the resume offset plus the bytes received:
      // 1000 + 203800 in the partial case.
      EXPECT_EQ(task->DownloadedBytes(), kSize);
    }
    // A failed check deletes the target after the last attempt as well, so a bad file is not left
    // for a later load.
    if (c.error == "file size error" || c.error == "file hash error") {
      EXPECT_FALSE(fs::exists(target));
    }
    if (c.name == "no Content-Length") {
      EXPECT_GT(maxProgress, 1.0f) << "expected size 1: progress is not clamped";
    }
    // Further steps keep the result and make no request.
    const auto requests = server->Requests().size();
    task->Process();
    EXPECT_EQ(task->Status(), c.status);
    EXPECT_EQ(server->Requests().size(), requests);
  }
}

TEST_F(DownloadFileTaskTest, CompleteFileIsVerifiedAtTheStepAfterTheHeaderReply) {
  WriteTarget(content);
  auto task = NewTask(Md5(content));
  // The first step sends the header request and goes straight on to PrepareDownload within the
  // same call, where it finds no reply yet.
  task->Process();
  EXPECT_EQ(task->DownloadStatus(), Status::PrepareDownload);
  ASSERT_TRUE(Drive([&] {
    task->Process();
    return task->DownloadStatus() != Status::PrepareDownload;
  }));
  // The step that finds a file of the expected size returns Running instead of going on, so the
  // VerifyingFile state can be seen between two calls.
  EXPECT_EQ(task->DownloadStatus(), Status::VerifyingFile);
  EXPECT_EQ(task->Status(), TaskStatus::Running);
  EXPECT_EQ(task->DownloadedBytes(), kSize);
  EXPECT_FLOAT_EQ(task->Progress(), 1.0f);
  // One call is enough, as the digest of a 200 KiB file fits into a single slice.
  task->Process();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(server->Count("GET", "a.bundle"), 0);
}

// A complete file whose digest is read across frames: one changed between two slices fails
// the check cleanly (the file is deleted and downloaded again), as a wrong digest does.
TEST_F(DownloadFileTaskTest, AVerificationReadSpansFramesAndACopyChangedMeanwhileFails) {
  // One slice a frame spreads the digest of the 3 MiB file over several frames, which leaves a
  // moment between two slices to change the file.
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  const std::string big = MakeContent(3 * 1024 * 1024, 4);
  served.Write("a.bundle", big);
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    WriteTarget(big);
    server->ClearLog();
    auto task = NewTask(Md5(big));
    task->Run();
    ASSERT_TRUE(Drive([&] { return task->DownloadStatus() == Status::VerifyingFile; }));
    Frame();  // the first slice
    ASSERT_EQ(task->DownloadStatus(), Status::VerifyingFile) << "a 3 MiB file takes more than a slice";
    // The next step looks for the file before it reads on, finds none and counts a failed attempt.
    // The retry then downloads from byte 0, hence the one content request expected below; the
    // unchanged copy needs none.
    if (changed) fs::remove(target);
    ASSERT_TRUE(Drive([&] { return task->IsDone(); }));
    EXPECT_EQ(task->Status(), TaskStatus::Success);
    EXPECT_EQ(ReadFile(target), big);
    EXPECT_EQ(server->Count("GET", "a.bundle"), changed ? 1 : 0);
  }
}

TEST_F(DownloadFileTaskTest, PartialFileStartsAtItsLength) {
  WriteTarget(content.substr(0, 4096));
  Fault stall;
  stall.stalls = 1;
  // Holding the reply back before its first body byte keeps the count at the resume offset, 4096 +
  // 0, long enough to be checked.
  stall.stallAfter = 0;
  server->SetFault("a.bundle", stall);
  auto task = NewTask("");
  task->Run();
  // Both parts are needed: the task enters Download as soon as it has sent the request, which may
  // be before the server has logged it.
  ASSERT_TRUE(Drive([&] { return task->DownloadStatus() == Status::Download && server->Count("GET", "a.bundle") == 1; }));
  EXPECT_EQ(task->DownloadedBytes(), 4096u);
  server->ReleaseStalls();
  ASSERT_TRUE(Drive([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(ReadFile(target), content);
}

TEST_F(DownloadFileTaskTest, StalledTransferIsAbortedAfterTheTimeOutAndResumed) {
  Fault stall;
  stall.stalls = 1;
  stall.stallAfter = 3000;
  server->SetFault("a.bundle", stall);
  engine::Time::SetTimeScale(0.0f);  // the watch runs on unscaled real time
  auto task = NewTask(Md5(content));
  task->Run();
  ASSERT_TRUE(Drive([&] { return task->DownloadedBytes() >= 3000; }));
  // Exactly the time-out is not enough: the watch wants strictly more.
  Clock() += Const::DownloadTimeOut() - 0.01;
  // Five frames add 2.5 ms to the 9.99 s already passed, so the silence is about 9.9925 s and the
  // transfer must still be running.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(task->DownloadStatus(), Status::Download);
  EXPECT_EQ(server->Count("GET", "a.bundle"), 1);
  // Brings the silence to about 10.09 s, past the limit of 10. The next step aborts the request,
  // and a later one counts the failure and resumes from the 3000 bytes on disk.
  Clock() += 0.1;
  ASSERT_TRUE(Drive([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"", "bytes=3000-"}));
  EXPECT_EQ(ReadFile(target), content);
  const auto lines = InfoLines();
  // One line for the aborted attempt and one for the resume.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("网络异常 重新开始下载=" + url + " code=200 msg=Request aborted", 0), 0u) << lines[0];
}

TEST_F(DownloadFileTaskTest, StallBeforeTheFirstByteCountsToo) {
  Fault stall;
  // One stall for each of the four attempts a task has, so none of them receives a byte.
  stall.stalls = 4;
  stall.stallAfter = 0;
  server->SetFault("a.bundle", stall);
  auto task = NewTask("");
  task->Run();
  for (int attempt = 1; attempt <= 4; ++attempt) {
    // The clock may move only once the new attempt is in Download. Its watch takes its start time
    // when the request is sent, so a jump made earlier would not count against it.
    ASSERT_TRUE(Drive([&] { return server->Count("GET", "a.bundle") == attempt && task->DownloadStatus() == Status::Download; }));
    Clock() += Const::DownloadTimeOut() + 1;
    // Lets the watch see the jump and abort this attempt before the loop waits for the next one.
    Frame();
  }
  ASSERT_TRUE(Drive([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  EXPECT_EQ(task->ErrorMsg(), "Request aborted");
  EXPECT_EQ(server->Count("GET", "a.bundle"), 4);
}

TEST_F(DownloadFileTaskTest, StalledHeaderRequestIsBounded) {
  Fault stall;
  stall.stallHead = true;
  server->SetFault("a.bundle", stall);
  auto task = NewTask(Md5(content));
  task->Run();
  ASSERT_TRUE(Drive([&] { return server->Count("HEAD", "a.bundle") == 1; }));
  // Twenty frames are 10 ms, far below the limit, so the task must still be waiting for its header
  // reply and have sent no content request.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(task->DownloadStatus(), Status::PrepareDownload);
  EXPECT_EQ(server->Count("GET", "a.bundle"), 0);
  // Past the limit the task aborts the header request and goes on without a size, so a lost header
  // reply alone does not fail the download.
  Clock() += Const::DownloadTimeOut() + 1;
  ASSERT_TRUE(Drive([&] { return task->IsDone(); }));
  // No size arrived (expected size 1), but the digest matches.
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(task->DownloadTotalSize(), 1u);
  EXPECT_EQ(server->Count("GET", "a.bundle"), 1);
  server->ReleaseStalls();
}

// A header length that no file can have is no length: the size stays unknown (1) and the
// digest decides.
TEST_F(DownloadFileTaskTest, ALengthAboveAnyFileSizeIsNoLength) {
  // 2^63 is one more than the largest signed 64-bit value, and the second number is the largest
  // unsigned one. Both fit into the 64-bit field, so they have to be refused by range.
  for (const std::uint64_t length : {std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    SCOPED_TRACE(length);
    fs::remove_all(Const::SavePath());
    Fault fault;
    fault.headLength = length;
    server->SetFault("a.bundle", fault);
    auto task = NewTask(Md5(content));
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(task->Status(), TaskStatus::Success);
    EXPECT_EQ(task->DownloadTotalSize(), 1u);
    EXPECT_EQ(ReadFile(target), content);
  }
}

TEST_F(DownloadFileTaskTest, AbortKeepsThePartialFile) {
  Fault stall;
  stall.stalls = 1;
  stall.stallAfter = 7000;
  server->SetFault("a.bundle", stall);
  auto task = NewTask(Md5(content));
  task->Run();
  ASSERT_TRUE(Drive([&] { return task->DownloadedBytes() >= 7000; }));
  // Abort acts at once, without a frame in between: the checks right after it expect the final
  // state and a target that is no longer being written.
  task->Abort();
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  EXPECT_EQ(task->ErrorMsg(), "abort");
  EXPECT_EQ(task->DownloadStatus(), Status::Failed);
  EXPECT_FALSE(engine::WebRequest::IsFileBeingWritten(target));
  // The server may now send the rest. The frames that follow show that nothing more reaches the
  // file and that the stopped task makes no further request.
  server->ReleaseStalls();
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  EXPECT_EQ(fs::file_size(target), 7000u);
  EXPECT_EQ(server->Count("GET", "a.bundle"), 1);

  // A later task for the same target resumes it.
  auto again = NewTask(Md5(content));
  // The new task asks for the remaining 197800 bytes and checks the digest of the joined file.
  ASSERT_TRUE(RunToEnd(again));
  EXPECT_EQ(again->Status(), TaskStatus::Success);
  EXPECT_EQ(Ranges().back(), "bytes=7000-");
  EXPECT_EQ(ReadFile(target), content);
}

TEST_F(DownloadFileTaskTest, TwoTasksNeverWriteOneFileAtOnce) {
  Fault stall;
  stall.stalls = 1;
  stall.stallAfter = 2000;
  server->SetFault("a.bundle", stall);
  auto first = NewTask(Md5(content));
  // Without resume this task replaces the file when its turn comes, so its request has no range
  // although 2000 bytes are already there.
  auto second = NewTask(Md5(content), /*reDownload=*/false);
  first->Run();
  ASSERT_TRUE(Drive([&] { return first->DownloadedBytes() >= 2000; }));
  second->Run();
  // Both header replies must be under way before the wait is tested; otherwise the second task
  // could be idle simply because it had not started.
  ASSERT_TRUE(Drive([&] { return server->Count("HEAD", "a.bundle") == 2; }));
  for (int i = 0; i < 30; ++i) Frame();
  // The second waits in PrepareDownload: no request of its own, nothing counted.
  EXPECT_EQ(second->DownloadStatus(), Status::PrepareDownload);
  EXPECT_EQ(server->Count("GET", "a.bundle"), 1);
  EXPECT_EQ(second->Status(), TaskStatus::Running);

  // The first's transfer stalls out; the second then replaces the file, and the first
  // waits for that transfer before it resumes or verifies.
  Clock() += Const::DownloadTimeOut() + 1;
  ASSERT_TRUE(Drive([&] { return first->IsDone() && second->IsDone(); }));
  EXPECT_EQ(first->Status(), TaskStatus::Success);
  EXPECT_EQ(second->Status(), TaskStatus::Success);
  EXPECT_EQ(ReadFile(target), content);
  // One request from each task. After its stall the first waits for the second's transfer, then
  // finds a file of the full 204800 bytes and verifies it without asking for content again.
  EXPECT_EQ(server->Count("GET", "a.bundle"), 2);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Log().Texts(engine::LogLevel::Info).size(), 1u) << "only the stall of the first counts as an attempt";
}

TEST_F(DownloadFileTaskTest, TargetOutsideTheCacheFolderIsRefused) {
  fs::create_directories(Const::SavePath());
  const std::string outside = Dir() / "elsewhere";
  fs::create_directories(outside);
  // A link inside the cache folder that leads out of it: a path through it starts with the cache
  // folder's text but ends elsewhere, so comparing prefixes would not catch it.
  fs::create_directory_symlink(outside, Const::SavePath() + "link");
  // The four cases climb out with "..", leave through the link, name a path outside directly, and
  // name the cache folder itself, which is not a file inside it.
  for (const std::string& path : {Const::SavePath() + "../escape.bundle", Const::SavePath() + "link/x.bundle",
                                  outside + "/y.bundle", Const::SavePath()}) {
    SCOPED_TRACE(path);
    auto task = std::make_shared<DownloadFileTask>(url, path, "");
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(task->Status(), TaskStatus::Fail);
    EXPECT_EQ(task->ErrorMsg(), "save path outside the cache folder: " + path);
  }
  // Header requests are not counted here, because the path is tested after the header reply; what
  // must not happen is a content request or a write.
  EXPECT_EQ(server->Count("GET", "a.bundle"), 0);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(Dir() / "persistent/escape.bundle"));
}

TEST_F(DownloadFileTaskTest, MissingHeaderRequestFailsAtOnce) {
  // A subclass moving straight to PrepareDownload has no header request.
  struct NoHeader : DownloadFileTask {
    using DownloadFileTask::DownloadFileTask;
    void OnStart() override { SetDownloadStatus(DownLoadStatus::PrepareDownload); }
  };
  auto task = std::make_shared<NoHeader>(url, target, "");
  // A single step must end the task: there is no request to wait for, so returning Running would
  // leave it stuck.
  task->Process();
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  EXPECT_EQ(task->ErrorMsg(), "get header info error");
  EXPECT_TRUE(Log().Contains(engine::LogLevel::Error, "get header info error"));
  EXPECT_EQ(task->DownloadStatus(), Status::Failed);
}

TEST_F(DownloadFileTaskTest, DownloadBundlesTaskFetchesRemoteOnesInOrder) {
  using Ostrel::Asset::BundleData;
  using Ostrel::Asset::BundleInfo;
  using Ostrel::Asset::BundleLoadMode;
  std::vector<std::shared_ptr<BundleInfo>> list;
  // Remote, cached, missing on the server and remote again, so one run covers skipping an entry
  // and going on after a failure.
  const std::vector<std::pair<std::string, BundleLoadMode>> bundles = {{"one.bundle", BundleLoadMode::LoadFromRemote},
                                                                     {"two.bundle", BundleLoadMode::LoadFromCache},
                                                                     {"bad.bundle", BundleLoadMode::LoadFromRemote},
                                                                     {"three.bundle", BundleLoadMode::LoadFromRemote}};
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    auto data = std::make_shared<BundleData>();
    data->Name = bundles[i].first;
    const auto bytes = MakeContent(1000 + i, static_cast<int>(i));
    data->Hash = Md5(bytes);
    data->Size = static_cast<int32_t>(bytes.size());
    // Stored under NameHash, the name the requests carry. The bad bundle is left out, so the
    // server has nothing to send for it.
    if (data->Name != "bad.bundle") served.Write(data->NameHash(), bytes);
    auto info = std::make_shared<BundleInfo>(data);
    // Set by hand after construction, so the mode does not depend on what is in the cache folder.
    info->LoadMode = bundles[i].second;
    list.push_back(info);
  }
  auto task = std::make_shared<Ostrel::Asset::DownloadBundlesTask>(list);
  task->Run();
  ASSERT_TRUE(Drive([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  std::vector<std::string> gets;
  for (const auto& r : server->Requests())
    if (r.method == "GET") gets.push_back(r.path);
  const auto& d = list;
  // The first and last requests frame six in all: one for the first bundle, four for the bad one,
  // one for the last. That the last is fetched shows a failed download does not stop the chain.
  EXPECT_EQ(gets.front(), "/Bundles/" + d[0]->Bundle->NameHash());
  EXPECT_EQ(gets.back(), "/Bundles/" + d[3]->Bundle->NameHash());
  EXPECT_EQ(server->Count("GET", d[1]->Bundle->NameHash()), 0);
  EXPECT_EQ(server->Count("GET", d[2]->Bundle->NameHash()), 4);
  // Proves that the downloads did not overlap, which the order of the requests alone would not
  // show.
  EXPECT_EQ(server->PeakGetsInFlight(), 1);
  EXPECT_TRUE(fs::exists(d[0]->Bundle->CachedDataFilePath()));
  EXPECT_TRUE(fs::exists(d[3]->Bundle->CachedDataFilePath()));
  EXPECT_FALSE(fs::exists(d[1]->Bundle->CachedDataFilePath()));

  server->ClearLog();
  // The cached bundle alone leaves nothing to download, so the task has to finish within a few
  // frames and without a request.
  auto none = std::make_shared<Ostrel::Asset::DownloadBundlesTask>(std::vector<std::shared_ptr<BundleInfo>>{d[1]});
  none->Run();
  ASSERT_TRUE(Drive([&] { return none->IsDone(); }, 10));
  EXPECT_EQ(none->Status(), TaskStatus::Success);
  EXPECT_TRUE(server->Requests().empty());
}

}  // namespace

namespace {

TEST_F(DownloadFileTaskTest, HttpsUsesTheExtraCaBundleSetting) {
  const auto tls = testing_support::MakeSelfSignedCertificate(Dir() / "tls");
  ContentServer secure(served.Str(), tls);
  // Replaces the fixture's address, so that NewTask builds both tasks for the secure server.
  url = secure.Url("a.bundle");
  // The certificate is self-signed and not yet known to the client, so the attempts fail before
  // any content arrives.
  auto untrusted = NewTask(Md5(content));
  ASSERT_TRUE(RunToEnd(untrusted));
  EXPECT_EQ(untrusted->Status(), TaskStatus::Fail);
  EXPECT_FALSE(fs::exists(target));

  Ostrel::Settings::Current().extraCaBundle = tls.certFile;
  auto trusted = NewTask(Md5(content));
  ASSERT_TRUE(RunToEnd(trusted));
  EXPECT_EQ(trusted->Status(), TaskStatus::Success) << trusted->ErrorMsg().value_or("");
  EXPECT_EQ(ReadFile(target), content);
  // Counts over both tasks: the one request comes from the trusted task, so the earlier attempts
  // did not get as far as sending theirs.
  EXPECT_EQ(secure.Count("GET", "a.bundle"), 1);
  engine::ResetForTests();  // drop the kept-alive connection before the server stops
}

}  // namespace

namespace {

// A failed header reply carries the length of its error page, not of the file: the
// partial file is still resumed from its length instead of being thrown away.
TEST_F(DownloadFileTaskTest, FailedHeaderReplyDoesNotDiscardThePartialFile) {
  WriteTarget(content.substr(0, 5000));
  Fault headFails;
  // The single failure is spent on the header request, so the content request that follows is
  // answered normally.
  headFails.fail500 = 1;
  headFails.headsToo = true;
  server->SetFault("a.bundle", headFails);
  // The digest is needed here: the expected size comes from the error page, so a check by size
  // would turn down the complete file.
  auto task = NewTask(Md5(content));
  ASSERT_TRUE(RunToEnd(task));
  EXPECT_EQ(task->Status(), TaskStatus::Success) << task->ErrorMsg().value_or("");
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=5000-"}));
  EXPECT_EQ(ReadFile(target), content);
}

}  // namespace
