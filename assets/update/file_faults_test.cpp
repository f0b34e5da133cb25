// Every writer of the system against a full disk, an I/O error and a short write: each
// ends in a clear error naming the reason, the file it would replace stays as it was, and
// nothing is left beside it. Once the fault is gone the same writer succeeds.

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "assets/catalog/catalog_records.h"
#include "assets/download/download_file_task.h"
#include "assets/update/install_file.h"
#include "assets/update/update_test_support.h"
#include "assets/util.h"
#include "engine/player_prefs.h"
#include "testing/file_faults.h"

namespace Ostrel::Asset::update_test {
namespace {

using testing_support::FileCall;
using testing_support::FileFault;
using testing_support::FileFaults;
using testing_support::ReadFile;

struct Writer {
  std::string name;
  std::string target;                 // the file the writer replaces or writes
  std::set<FileCall> calls;            // the calls it makes, which the faults attack
  std::set<std::string> neighbours;   // other files that may stand in the target's folder
  std::function<void()> prepare;      // puts the old file in place (faults off)
  std::function<std::string()> write; // runs the writer: its error text, empty on success
};

class FileFaultsTest : public UpdateTest {
 protected:
  std::string RunRequest(const std::shared_ptr<engine::WebRequest>& request) {
    request->Send();
    EXPECT_TRUE(Pump([&] { return request->IsDone(); }));
    return request->Succeeded() ? "" : request->Error();
  }

  std::string RunTask(const std::shared_ptr<DownloadFileTask>& task) {
    task->Run();
    EXPECT_TRUE(Pump([&] { return task->IsDone(); }));
    return task->Status() == TaskStatus::Success ? "" : task->ErrorMsg().value_or("failed without a text");
  }

  std::vector<Writer> Writers() {
    std::vector<Writer> writers;
    const std::set<FileCall> replaces = {FileCall::Write, FileCall::Fsync, FileCall::Close, FileCall::Rename};
    writers.push_back({"stored preferences", engine::PlayerPrefs::FilePath(), replaces, {"Bundles"},
                       [] { engine::PlayerPrefs::SetString("k", "old"); },
                       [this] {
                         Log().Clear();
                         engine::PlayerPrefs::SetString("k", "new");
                         const auto errors = Log().Texts(engine::LogLevel::Error);
                         return errors.empty() ? std::string() : errors.back();
                       }});
    const std::string json = Const::GetCachePath("record.json");
    writers.push_back({"catalogue JSON writer", json, replaces, {},
                       [json] { Util::WriteJson(VersionData{"1.0", "old", 1, 0}, json); },
                       [json] {
                         try {
                           Util::WriteJson(VersionData{"2.0", std::string(64 * 1024, 'n'), 2, 0}, json);
                           return std::string();
                         } catch (const std::exception& error) {
                           return std::string(error.what());
                         }
                       }});
    const std::string installed = Const::GetCachePath("version.json");
    writers.push_back({"catalogue install", installed, replaces, {"version.json.temp"},
                       [installed] {
                         ASSERT_TRUE(engine::WriteFileAtomic(installed, "old catalogue"));
                         ASSERT_TRUE(engine::WriteFileAtomic(installed + ".temp", std::string(3 << 20, 'n')));
                       },
                       [installed] {
                         try {
                           InstallFileCopy(installed + ".temp", installed);
                           return std::string();
                         } catch (const std::exception& error) {
                           return std::string(error.what());
                         }
                       }});
    const std::string copied = Const::GetCachePath("shipped.bundle");
    // The copy is flushed by the install that moves it on, not by the copy itself.
    writers.push_back({"shipped-content copy", copied, {FileCall::Write, FileCall::Close, FileCall::Rename}, {},
                       [this, copied] {
                         ASSERT_TRUE(engine::WriteFileAtomic(copied, "old bundle"));
                         ASSERT_TRUE(engine::WriteFileAtomic(Const::GetStreamingPath("shipped.bundle"), std::string(5 << 20, 's')));
                       },
                       [this, copied] {
                         auto request = engine::WebRequest::Get(Const::GetStreamingPath("shipped.bundle"));
                         request->DownloadToFile(copied, engine::FileSinkMode::CreateOrReplace);
                         return RunRequest(request);
                       }});
    const std::string downloaded = Const::GetCachePath("remote.bundle");
    const std::string remoteBytes(300 * 1024, 'r');
    // Downloads write in place, keeping a partial file to resume, and never flush or
    // rename; an error reported at close alone is judged by the digest check of the next
    // attempt, which finds the bytes.
    writers.push_back({"download", downloaded, {FileCall::Write}, {},
                       [this, remoteBytes] { ASSERT_TRUE(engine::WriteFileAtomic(serverDir / "remote.bundle", remoteBytes)); },
                       [this, downloaded, remoteBytes] {
                         return RunTask(std::make_shared<DownloadFileTask>(Const::GetRemotePath("remote.bundle"), downloaded,
                                                                           Util::ComputeHash(remoteBytes)));
                       }});
    return writers;
  }
};

TEST_F(FileFaultsTest, EveryWriterEndsInAClearErrorWithTheOldFileIntactAndNothingLeftBehind) {
  struct Row {
    std::string name;
    FileFault fault;
  };
  const std::vector<Row> rows = {
      {"disk full", {FileCall::Write, ENOSPC}},
      {"short write, then disk full", {FileCall::Write, ENOSPC, 7}},
      {"I/O error at the flush", {FileCall::Fsync, EIO}},
      {"I/O error reported at close", {FileCall::Close, EIO}},
      {"rename refused", {FileCall::Rename, EROFS}},
  };
  InstallPump();
  auto writers = Writers();
  std::set<std::string> known;  // every writer's files: none of them is left over
  for (const auto& writer : writers) {
    known.insert(fs::path(writer.target).filename().string());
    known.insert(writer.neighbours.begin(), writer.neighbours.end());
  }
  for (auto& writer : writers) {
    for (const auto& row : rows) {
      SCOPED_TRACE(writer.name + " / " + row.name);
      if (!writer.calls.count(row.fault.call)) continue;
      fs::remove(writer.target);
      writer.prepare();
      const bool hadOld = Exists(writer.target);
      const std::string old = hadOld ? ReadFile(writer.target) : "";

      std::string error;
      {
        FileFaults faults(row.fault, fs::path(writer.target).filename().string());
        error = writer.write();
        EXPECT_GT(faults.Hits(), 0);
      }
      EXPECT_NE(error.find(std::strerror(row.fault.error)), std::string::npos) << error;
      if (hadOld) {
        EXPECT_EQ(ReadFile(writer.target), old);
      }
      const auto folder = fs::path(writer.target).parent_path();
      for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (!known.count(name)) ADD_FAILURE() << "left behind: " << name;
      }

      EXPECT_EQ(writer.write(), "") << "the writer works again once the fault is gone";
    }
  }
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
