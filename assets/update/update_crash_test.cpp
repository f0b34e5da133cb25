// Crash safety of the content update: a child process runs the update check and the
// version switch and is killed at many points (at each file write of the catalogue
// install, between frames, and after real-time delays while bytes are arriving). After
// every kill the catalogue in the cache must load as the old or the new version, and a
// rerun in a new process must complete the update with nothing lost. The child is this
// test program started anew (never a bare fork of a process whose server threads may hold
// locks); a global test environment plays the child's part when the environment asks.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "assets/update/check_update_task.h"
#include "assets/update/initialization_task.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/install_file.h"
#include "assets/update/update_test_support.h"
#include "assets/update/update_version_task.h"
#include "assets/util.h"
#include "engine/application.h"
#include "engine/file_util.h"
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

constexpr const char* kRoleVariable = "OSTREL_UPDATE_CRASH_CHILD";

constexpr const char* kModeVariable = "OSTREL_CRASH_MODE";
constexpr const char* kFirstStart = "first-start";

// The whole update as the launcher runs it after start: load the cached catalogue, check,
// switch. Or, in the first-start mode, the start of a fresh installation: the facade's
// initialisation from the shipped content, then the unpack of the shipped bundles. Kills
// itself at frame `killFrame` or at install point `killPoint` (counted from 1). Writes its
// frame and install point counts to `reportPath`. Returns the exit code: 0 when done, 2 or
// 3 when the first or the second task failed, 4 on an exception, 5 when out of time.
int UpdateInChild(int killFrame, int killPoint, const std::string& reportPath, bool firstStart) {
  int frames = 0;
  int points = 0;
  detail::SetInstallHook([&](detail::InstallPoint, const std::string&) {
    if (++points == killPoint) ::raise(SIGKILL);
  });
  const auto report = [&](int code) {
    std::ofstream(reportPath) << frames << " " << points << "\n";
    return code;
  };
  // Frames until the task ends, for at most 45 s (the parent gives a child a minute). Frames
  // that wait for the engine's flush workers follow back to back, so their number follows
  // the disk's speed; a bound on frames would fail a run on a busy disk.
  const auto runUntil = [&](const auto& task) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (!task->IsDone() && std::chrono::steady_clock::now() < deadline) {
      engine::WebRequest::WaitForActivity(2);
      if (++frames == killFrame) ::raise(SIGKILL);
      engine::Player::RunFrame(testing_support::kFrameDt);
    }
    return task->Status() == TaskStatus::Success;
  };
  // The exit code of a task that did not succeed: `failed`, or 5 when it ran out of time.
  const auto failure = [](const auto& task, int failed) { return task->IsDone() ? failed : 5; };
  try {
    if (firstStart) {
      const auto init = Assets::Initialize();
      if (!runUntil(init)) return report(failure(init, 2));
      const auto unpack = Assets::CreateUnpackPackagesTask(true);
      return report(runUntil(unpack) ? 0 : failure(unpack, 3));
    }
    auto host = engine::GameObject::Create("Assets");
    host->AddComponent<FrameHost>();
    FrameHost::AddUpdate(&TaskRunner::Pump);
    Addressable::Load();
    auto check = std::make_shared<CheckUpdateTask>();
    check->Run(TaskRunner::Def);
    if (!runUntil(check)) return report(failure(check, 2));
    if (!check->Context->NewVersionData) return report(0);  // an earlier run completed it
    auto update = std::make_shared<UpdateVersionTask>(check->Context);
    update->Run();
    return report(runUntil(update) ? 0 : failure(update, 3));
  } catch (...) {
    return report(4);
  }
}

// Plays the child's part, before any test runs, when the environment names it.
class ChildRole : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* role = std::getenv(kRoleVariable);
    if (!role) return;
    int killFrame = kNoKill;
    int killPoint = kNoKill;
    std::sscanf(role, "%d %d", &killFrame, &killPoint);
    engine::Application::SetPersistentDataPath(std::getenv("OSTREL_CRASH_PERSISTENT"));
    engine::Application::SetStreamingAssetsPath(std::getenv("OSTREL_CRASH_STREAMING"));
    Const::RemoteUrl() = std::getenv("OSTREL_CRASH_REMOTE");
    engine::CapturingLogSink quiet;
    engine::SetLogSink(&quiet);
    const char* mode = std::getenv(kModeVariable);
    ::_exit(UpdateInChild(killFrame, killPoint, std::getenv("OSTREL_CRASH_REPORT"),
                          mode && std::string(mode) == kFirstStart));
  }
};

::testing::Environment* const kChildRole = ::testing::AddGlobalTestEnvironment(new ChildRole);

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

  // Starts this program as a child that runs the update (see ChildRole below); kills it
  // from here after `killAfter` when given. A child that does not end within a minute is
  // killed and reported as hanging.
  ChildRun Spawn(int killFrame, int killPoint, std::chrono::microseconds killAfter = {}) {
    const std::string report = reportDir / "report";
    fs::remove(report);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kRoleVariable) + "=" + std::to_string(killFrame) + " " + std::to_string(killPoint));
    env.push_back("OSTREL_CRASH_PERSISTENT=" + PersistentPath());
    env.push_back("OSTREL_CRASH_STREAMING=" + StreamingPath());
    env.push_back("OSTREL_CRASH_REMOTE=" + server->BaseUrl());
    env.push_back("OSTREL_CRASH_REPORT=" + report);
    env.push_back(std::string(kModeVariable) + "=" + childMode);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=UpdateCrashTest.*";
    char* argv[] = {self.data(), filter.data(), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    if (killAfter.count() > 0) {
      std::this_thread::sleep_for(killAfter);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    for (;;) {
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the child hangs";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(report);
    in >> run.frames >> run.installPoints;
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
    const auto rerun = Spawn(kNoKill, kNoKill);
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
  testing_support::TempDir reportDir;
  std::string childMode = "update";
};

TEST_F(UpdateCrashTest, KilledAtAnyPointLeavesALoadableCatalogueAndARerunCompletes) {
  // A full run tells how many frames and install points there are.
  const auto dry = Spawn(kNoKill, kNoKill);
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
    afterKill(Spawn(kNoKill, point), "install point " + std::to_string(point));
  const int frameStep = std::max(1, dry.frames / 16);
  for (int frame = 1; frame <= dry.frames; frame += frameStep)
    afterKill(Spawn(frame, kNoKill), "frame " + std::to_string(frame));
  for (int i = 1; i <= 8; ++i) {
    const auto delay = std::chrono::microseconds(static_cast<long>(dry.seconds * 1e6 * i / 9));
    afterKill(Spawn(kNoKill, kNoKill, delay), "after " + std::to_string(delay.count()) + " us");
  }
  EXPECT_GT(kills, dry.installPoints);
}

// A first start killed while it copies the shipped content leaves siblings of the files
// it was writing; the next start removes every one of them, and nothing else: afterwards the
// cache holds exactly the catalogue and its bundles.
TEST_F(UpdateCrashTest, KilledFirstStartsLeaveNoSiblingAfterACleanRun) {
  childMode = kFirstStart;
  tools::CatalogDescription d;
  std::vector<tools::BundleDescription> bundles;
  for (int i = 0; i < 3; ++i) bundles.push_back(MakeBundle("s" + std::to_string(i) + ".bundle", "v1", 6 << 20));
  d.packages.push_back(MakePackage("base", 1, bundles));
  const auto shipped = Ship(d);
  std::set<std::string> expected = {"version.json", shipped.version->NameHash()};
  for (const auto& b : shipped.packages->Packages[0]->Bundles) expected.insert(b->NameHash());
  const auto cacheFiles = [] {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(CacheDir(), ec)) names.insert(entry.path().filename().string());
    return names;
  };

  fs::remove_all(CacheDir());
  const auto dry = Spawn(kNoKill, kNoKill);
  ASSERT_EQ(dry.exitCode, 0);
  ASSERT_EQ(cacheFiles(), expected);
  int killsLeavingSiblings = 0;
  const auto killThenRunClean = [&](int frame, int point) {
    fs::remove_all(CacheDir());
    if (Spawn(frame, point).exitCode != -1) return;
    const auto left = cacheFiles();
    killsLeavingSiblings += std::any_of(left.begin(), left.end(), [&](const std::string& name) { return !expected.count(name); });
    EXPECT_EQ(Spawn(kNoKill, kNoKill).exitCode, 0);
    EXPECT_EQ(cacheFiles(), expected);
  };
  // At every install point (a copy flushed and not renamed yet leaves its sibling), at every
  // frame of the copies, which come first, and at frames spread over the rest, which mostly
  // wait for the disk's flushes (their number follows the disk's speed).
  for (int point = 1; point <= dry.installPoints; ++point) {
    SCOPED_TRACE("killed at install point " + std::to_string(point));
    killThenRunClean(kNoKill, point);
  }
  constexpr int kEveryFrameUpTo = 24;
  const int laterStep = std::max(1, (dry.frames - kEveryFrameUpTo) / 16);
  for (int frame = 1; frame <= dry.frames; frame += frame < kEveryFrameUpTo ? 1 : laterStep) {
    SCOPED_TRACE("killed at frame " + std::to_string(frame));
    killThenRunClean(frame, kNoKill);
  }
  EXPECT_GT(killsLeavingSiblings, 0) << "no kill left a sibling: the case is not shown";
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
