// Crash safety of the content update: a child process runs the update check and the
// version switch and is killed at many points (at each file write of the catalogue
// install, between frames, and after real-time delays while bytes are arriving). After
// every kill the catalogue in the cache must load as the old or the new version, and a
// rerun in a new process must complete the update with nothing lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "assets/update/check_update_task.h"
#include "assets/update/install_file.h"
#include "assets/update/update_test_support.h"
#include "assets/update/update_version_task.h"
#include "assets/util.h"
#include "engine/player.h"

namespace Ostrel::Asset::update_test {
namespace {

constexpr int kNoKill = -1;

tools::CatalogDescription Version(const std::string& tag) {
  tools::CatalogDescription d;
  std::vector<tools::BundleDescription> bundles;
  for (int i = 0; i < 4; ++i) bundles.push_back(MakeBundle("c" + std::to_string(i) + ".bundle", i < 3 ? tag : "v1", 96 * 1024));
  d.packages.push_back(MakePackage("base", 1, bundles));
  d.appVer = tag;
  return d;
}

struct ChildRun {
  int exitCode = -1;  // -1: killed
  int frames = 0;
  int installPoints = 0;
  double seconds = 0;
};

class UpdateCrashTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    old = Cache(Version("v1"));
    fresh = Serve(Version("v2"));
  }

  // The whole update as the launcher runs it after start: load the cached catalogue, check,
  // switch. Runs in the child; kills itself at frame `killFrame` or at install point
  // `killPoint` (counted from 1). Writes its counts to `reportFd`. Returns the exit code.
  static int UpdateInChild(int killFrame, int killPoint, int reportFd) {
    int frames = 0;
    int points = 0;
    detail::SetInstallHook([&](detail::InstallPoint, const std::string&) {
      if (++points == killPoint) ::raise(SIGKILL);
    });
    const auto report = [&](int code) {
      const std::string text = std::to_string(frames) + " " + std::to_string(points);
      if (::write(reportFd, text.data(), text.size()) < 0) return 10;
      return code;
    };
    try {
      InstallPump();
      Addressable::Load();
      const auto runUntil = [&](const std::shared_ptr<Task>& task) {
        for (int i = 0; i < 5000 && !task->IsDone(); ++i) {
          engine::WebRequest::WaitForActivity(2);
          if (++frames == killFrame) ::raise(SIGKILL);
          engine::Player::RunFrame(testing_support::kFrameDt);
        }
        return task->Status() == TaskStatus::Success;
      };
      auto check = std::make_shared<CheckUpdateTask>();
      check->Run(TaskRunner::Def);
      if (!runUntil(check)) return report(2);
      if (!check->Context->NewVersionData) return report(0);  // an earlier run completed it
      auto update = std::make_shared<UpdateVersionTask>(check->Context);
      update->Run();
      return report(runUntil(update) ? 0 : 3);
    } catch (...) {
      return report(4);
    }
  }

  // Forks a child that runs the update; kills it from here after `killAfter` when given.
  ChildRun Fork(int killFrame, int killPoint, std::chrono::microseconds killAfter = {}) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      ::_exit(UpdateInChild(killFrame, killPoint, fds[1]));
    }
    ::close(fds[1]);
    if (killAfter.count() > 0) {
      std::this_thread::sleep_for(killAfter);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char buffer[64] = {};
    const auto n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    if (n > 0) std::sscanf(buffer, "%d %d", &run.frames, &run.installPoints);
    return run;
  }

  // The cache after a kill: its catalogue loads, as the old or the new version, and every
  // bundle that version names is complete.
  void ExpectLoadableCatalogue(const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_NO_THROW(Addressable::Load());
    const auto version = Addressable::GetVersionData();
    ASSERT_NE(version, nullptr);
    const bool isNew = version->Hash == fresh.version->Hash;
    ASSERT_TRUE(isNew || version->Hash == old.version->Hash) << version->Hash;
    const auto& expected = isNew ? fresh : old;
    for (const auto& bundle : expected.packages->Packages[0]->Bundles)
      EXPECT_EQ(Util::ComputeHash(bundle->CachedDataFilePath()), bundle->Hash) << bundle->Name;
  }

  // A rerun in a new process completes the update.
  void ExpectRerunCompletes(const std::string& where) {
    SCOPED_TRACE(where);
    const auto rerun = Fork(kNoKill, kNoKill);
    ASSERT_EQ(rerun.exitCode, 0);
    Addressable::Load();
    ASSERT_NE(Addressable::GetVersionData(), nullptr);
    EXPECT_EQ(Addressable::GetVersionData()->Hash, fresh.version->Hash);
    for (const auto& bundle : fresh.packages->Packages[0]->Bundles)
      EXPECT_EQ(Util::ComputeHash(Const::GetCachePath(bundle->NameHash())), bundle->Hash) << bundle->Name;
  }

  void RestoreOldCache() {
    fs::remove_all(CacheDir());
    old = Cache(Version("v1"));
  }

  tools::WrittenCatalog old;
  tools::WrittenCatalog fresh;
};

TEST_F(UpdateCrashTest, KilledAtAnyPointLeavesALoadableCatalogueAndARerunCompletes) {
  // A full run tells how many frames and install points there are.
  const auto dry = Fork(kNoKill, kNoKill);
  ASSERT_EQ(dry.exitCode, 0);
  ASSERT_GT(dry.installPoints, 4);
  ASSERT_GT(dry.frames, 4);
  ExpectLoadableCatalogue("after a full run");

  int kills = 0;
  const auto afterKill = [&](const ChildRun& run, const std::string& where) {
    if (run.exitCode == -1) ++kills;
    ExpectLoadableCatalogue(where);
    ExpectRerunCompletes(where);
    RestoreOldCache();
  };

  RestoreOldCache();
  for (int point = 1; point <= dry.installPoints; ++point)
    afterKill(Fork(kNoKill, point), "install point " + std::to_string(point));
  const int frameStep = std::max(1, dry.frames / 24);
  for (int frame = 1; frame <= dry.frames; frame += frameStep)
    afterKill(Fork(frame, kNoKill), "frame " + std::to_string(frame));
  for (int i = 1; i <= 12; ++i) {
    const auto delay = std::chrono::microseconds(static_cast<long>(dry.seconds * 1e6 * i / 13));
    afterKill(Fork(kNoKill, kNoKill, delay), "after " + std::to_string(delay.count()) + " us");
  }
  EXPECT_GT(kills, dry.installPoints);
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
