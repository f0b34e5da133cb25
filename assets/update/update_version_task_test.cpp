/*
 * Runs the version switch from end to end against a loopback content server and checks what is
 * left in the cache folder and in the loaded catalogue. A test arranges an installed and an
 * offered version, runs the real update check to get a context, then steps frames until the switch
 * is done. The check matters beyond its context, because it leaves the temporary version and
 * packages files that the switch installs. Server faults, altered temporary files and a failing
 * flush then break single steps, and the old catalogue must survive them.
 */
#include "assets/update/update_version_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "assets/update/check_update_task.h"
#include "assets/update/install_file.h"
#include "assets/update/update_test_support.h"
#include "assets/util.h"
#include "engine/file_util.h"
#include "engine/object.h"
#include "engine/web_request.h"
#include "testing/file_faults.h"

namespace Ostrel::Asset::update_test {
namespace {

using testing_support::ReadFile;

// The first `changed` bundles get other bytes, the rest stay the same, so going from Version(3) to
// Version(5) leaves b3 and b4 to download. `appVer` tells only zero from non-zero: those two
// versions share "2" and differ in their bundles alone.
tools::CatalogDescription Version(int changed, int bundleCount = 7, std::size_t size = 2048) {
  tools::CatalogDescription d;
  std::vector<tools::BundleDescription> bundles;
  for (int i = 0; i < bundleCount; ++i)
    bundles.push_back(MakeBundle("b" + std::to_string(i) + ".bundle", i < changed ? "v2" : "v1", size));
  d.packages.push_back(MakePackage("base", 1, bundles));
  d.appVer = changed ? "2" : "1";
  return d;
}

// Counts the web requests in flight after the frame's updates, before the end-of-frame
// pump reads the replies that came meanwhile.
struct InFlightSampler : engine::Component {
  int peak = 0;
  void LateUpdate() override { peak = std::max(peak, engine::WebRequest::ActiveCount()); }
};

class UpdateVersionTaskTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    InstallPump();
  }

  // The cache holds `installed` with its bundles, loaded; the server offers `offered`.
  void Arrange(const tools::CatalogDescription& installed, const tools::CatalogDescription& offered) {
    old = Cache(installed);
    // Must follow the write to the cache: the check compares the server's version with the loaded
    // one, so a stale catalogue here would change what it lists.
    Addressable::Load();
    fresh = Serve(offered);
  }

  std::shared_ptr<UpdateContext> Check() {
    auto check = std::make_shared<CheckUpdateTask>();
    check->Run(TaskRunner::Def);
    EXPECT_TRUE(Pump([&] { return check->IsDone(); }));
    EXPECT_EQ(check->Status(), TaskStatus::Success) << check->ErrorMsg().value_or("");
    return check->Context;
  }

  void RunToEnd(const std::shared_ptr<UpdateVersionTask>& task) {
    task->Run();
    // A failed ASSERT leaves this helper only, and the calling test goes on. That is why callers
    // check the status themselves afterwards.
    ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
  }

  std::string CachedBundle(int i, const tools::WrittenCatalog& c) const {
    return Const::GetCachePath(c.packages->Packages[0]->Bundles[i]->NameHash());
  }

  // Compares the cached files byte for byte with those the builder wrote, then the loaded hash, so
  // a switch that copied the files but did not reload them fails too.
  void ExpectInstalled(const tools::WrittenCatalog& c) {
    EXPECT_EQ(ReadFile(Const::GetCachePath("version.json")), ReadFile(c.versionPath));
    EXPECT_EQ(ReadFile(Const::GetCachePath(c.version->NameHash())), ReadFile(c.packagesPath));
    ASSERT_NE(Addressable::GetVersionData(), nullptr);
    EXPECT_EQ(Addressable::GetVersionData()->Hash, c.version->Hash);
  }

  tools::WrittenCatalog old;
  tools::WrittenCatalog fresh;
};

TEST_F(UpdateVersionTaskTest, DownloadsFiveAtATimeThenInstallsTheCatalogueAndReloadsIt) {
  // Seven changed bundles are more than the five slots, so two must wait and the limit becomes
  // visible.
  Arrange(Version(0), Version(7));
  const auto context = Check();
  ASSERT_EQ(context->NeedUpdateBundleList.Count(), 7u);

  auto task = std::make_shared<UpdateVersionTask>(context);
  task->Run();
  auto sampler = engine::GameObject::Create("sampler")->AddComponent<InFlightSampler>();
  float last = 0;
  ASSERT_TRUE(Pump([&] {
    EXPECT_GE(task->Progress(), last);
    last = task->Progress();
    return task->IsDone();
  }));
  EXPECT_EQ(task->Status(), TaskStatus::Success) << task->ErrorMsg().value_or("");
  // The client's count must reach exactly five, while the server may see fewer GETs at once, since
  // a request in flight may not have arrived yet or may be a HEAD. Hence the looser bound below.
  EXPECT_EQ(sampler->peak, 5);
  EXPECT_LE(server->PeakGetsInFlight(), 5);
  EXPECT_EQ(task->Progress(), 1.0f);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Util::ComputeHash(CachedBundle(i, fresh)), fresh.packages->Packages[0]->Bundles[i]->Hash);
  ExpectInstalled(fresh);
  // The temporary files stay; the old packages file and old bundles are not deleted.
  EXPECT_TRUE(Exists(Const::GetCacheTempPath("version.json")));
  EXPECT_TRUE(Exists(Const::GetCacheTempPath(fresh.version->NameHash())));
  EXPECT_TRUE(Exists(Const::GetCachePath(old.version->NameHash())));
  EXPECT_TRUE(Exists(CachedBundle(0, old)));
  // Files are installed by writing a sibling and renaming it into place, so a finished switch
  // leaves no sibling behind.
  EXPECT_TRUE(FilesEndingWith(CacheDir(), ".install").empty());
}

TEST_F(UpdateVersionTaskTest, FailedSwitchKeepsTheCatalogueAndItsRerunFetchesOnlyWhatIsMissing) {
  Arrange(Version(0, 3), Version(3, 3));
  const auto context = Check();
  const auto versionBefore = ReadFile(Const::GetCachePath("version.json"));
  const std::string failing = fresh.packages->Packages[0]->Bundles[1]->NameHash();
  testing_support::Fault fault;
  // Large enough to outlast the requests of one run, so this download ends as failed.
  fault.fail500 = 1000;
  server->SetFault(failing, fault);

  auto task = std::make_shared<UpdateVersionTask>(context);
  RunToEnd(task);
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  EXPECT_FALSE(task->ErrorMsg().value_or("").empty());
  EXPECT_EQ(ReadFile(Const::GetCachePath("version.json")), versionBefore);
  // The sequence breaks at the failed downloads, so the later step that copies the packages file
  // is never reached.
  EXPECT_FALSE(Exists(Const::GetCachePath(fresh.version->NameHash())));
  EXPECT_EQ(Addressable::GetVersionData()->Hash, old.version->Hash);

  server->ClearFaults();
  // The failed task ends while its other downloads may still be running. Letting them finish
  // leaves bundles 0 and 2 complete in the cache; otherwise the rerun would abort them and need a
  // GET for the rest, which would upset the counts below.
  Pump([&] { return engine::WebRequest::ActiveCount() == 0; });
  server->ClearLog();
  RunToEnd(task);
  EXPECT_EQ(task->Status(), TaskStatus::Success) << task->ErrorMsg().value_or("");
  ExpectInstalled(fresh);
  for (int i = 0; i < 3; ++i) {
    const auto name = fresh.packages->Packages[0]->Bundles[i]->NameHash();
    EXPECT_EQ(server->Count("HEAD", name), 1) << name;
    // A bundle already complete costs one HEAD and no GET; the one that failed, at index 1, costs
    // one of each.
    EXPECT_EQ(server->Count("GET", name), name == failing ? 1 : 0) << name;
  }
}

TEST_F(UpdateVersionTaskTest, RerunAbortsATransferOfTheEarlierRunBeforeStartingAgain) {
  Arrange(Version(0, 2, 64 * 1024), Version(2, 2, 64 * 1024));
  const auto context = Check();
  const auto failing = fresh.packages->Packages[0]->Bundles[0]->NameHash();
  const auto stalled = fresh.packages->Packages[0]->Bundles[1]->NameHash();
  testing_support::Fault fail;
  fail.fail500 = 1000;
  server->SetFault(failing, fail);
  testing_support::Fault stall;
  // One stall only: the first transfer hangs after 1000 of its 65536 bytes, and the request of the
  // rerun is served normally.
  stall.stalls = 1;
  stall.stallAfter = 1000;
  server->SetFault(stalled, stall);

  const auto stalledPath = Const::GetCachePath(stalled);
  auto task = std::make_shared<UpdateVersionTask>(context);
  task->Run();
  // Waits for both halves of the situation: the task has failed on the other bundle, and the
  // stalled one has a partial file on the disk that can be resumed.
  ASSERT_TRUE(Pump([&] { return task->IsDone() && Exists(stalledPath) && fs::file_size(stalledPath) >= 1000; }));
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  // The failure itself does not abort the sibling transfer, so the file still has a writer when
  // the rerun begins.
  ASSERT_TRUE(engine::WebRequest::IsFileBeingWritten(stalledPath));

  server->SetFault(failing, {});
  // Starts as true so that the test also fails if the handler below is never called.
  bool writtenAtStart = true;
  task->OnStarted([&](ITask&) { writtenAtStart = engine::WebRequest::IsFileBeingWritten(stalledPath); });
  RunToEnd(task);
  // Released only after the rerun has ended, so the old transfer cannot have finished by itself
  // and hidden a missing abort.
  server->ReleaseStalls();
  EXPECT_FALSE(writtenAtStart);
  EXPECT_EQ(task->Status(), TaskStatus::Success) << task->ErrorMsg().value_or("");
  EXPECT_EQ(Util::ComputeHash(stalledPath), fresh.packages->Packages[0]->Bundles[1]->Hash);
  // The partial file of the aborted transfer was resumed, not fetched again.
  bool resumed = false;
  // A GET with a range asks for the remainder of a partial file; a fetch from the start would
  // carry none.
  for (const auto& r : server->RequestsFor(stalled)) resumed = resumed || (r.method == "GET" && !r.range.empty());
  EXPECT_TRUE(resumed);
  ExpectInstalled(fresh);
}

TEST_F(UpdateVersionTaskTest, NothingToDownloadStillInstallsBothFiles) {
  auto changed = Version(0);
  changed.packages[0].dirs.push_back("Assets/more");  // the catalogue changes, no bundle does
  Arrange(Version(0), changed);
  const auto context = Check();
  ASSERT_NE(context->NewVersionData, nullptr);
  ASSERT_TRUE(context->NeedUpdateBundleList.Empty());
  // Drops the requests made by the check, so that the count below covers the switch alone.
  server->ClearLog();
  auto task = std::make_shared<UpdateVersionTask>(context);
  RunToEnd(task);
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  // With an empty list the parallel collection is never added to the sequence, so it does not run
  // and the progress stays at 0 even though the switch succeeds.
  EXPECT_EQ(task->Progress(), 0.0f);
  EXPECT_EQ(ServerRequests(), 0);
  ExpectInstalled(fresh);
}

TEST_F(UpdateVersionTaskTest, WithoutANewVersionOnlyTheVersionFileIsInstalled) {
  Arrange(Version(0), Version(2));
  auto context = Check();
  // The temporary version file from the check stays in place. Without a record in the context, the
  // switch skips both the comparison with it and the packages copy, so only version.json changes.
  context->NewVersionData = nullptr;
  context->NeedUpdateBundleList.Clear();
  auto task = std::make_shared<UpdateVersionTask>(context);
  RunToEnd(task);
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(ReadFile(Const::GetCachePath("version.json")), ReadFile(fresh.versionPath));
  EXPECT_FALSE(Exists(Const::GetCachePath(fresh.version->NameHash())));
}

TEST_F(UpdateVersionTaskTest, VanishedTemporaryFileFailsWithTheCopyErrorAndChangesNothing) {
  Arrange(Version(0), Version(1));
  const auto context = Check();
  const auto versionBefore = ReadFile(Const::GetCachePath("version.json"));
  // The packages file is copied before the version file, so its failure must stop the step while
  // version.json is still untouched.
  fs::remove(Const::GetCacheTempPath(fresh.version->NameHash()));
  auto task = std::make_shared<UpdateVersionTask>(context);
  RunToEnd(task);
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  EXPECT_NE(task->ErrorMsg().value_or("").find(fresh.version->NameHash() + ".temp"), std::string::npos)
      << task->ErrorMsg().value_or("");
  EXPECT_EQ(ReadFile(Const::GetCachePath("version.json")), versionBefore);
  EXPECT_EQ(Addressable::GetVersionData()->Hash, old.version->Hash);
}

// The temporary version file is what gets installed as the catalogue: it must still be the
// record the switch was made for. A later check that replaced it (with another version whose
// bundles this switch never fetched), or a file that holds no record, installs nothing.
TEST_F(UpdateVersionTaskTest, TemporaryVersionFileThatNoLongerMatchesTheSwitchInstallsNothing) {
  struct Case {
    const char* what;
    // Called inside the loop, after the cache has been set up for the case, because it runs checks
    // against that cache.
    std::function<std::shared_ptr<UpdateContext>()> arrange;
  };
  const std::vector<Case> cases = {
      {"replaced by a later check",
       [this] {
         auto context = Check();
         // The result is dropped on purpose: `fresh` still describes Version(1), while the second
         // check overwrites the temporary version file with Version(2). The first context is
         // returned, so its expected hash no longer matches the file.
         Serve(Version(2));
         Check();
         return context;
       }},
      {"no record, no new version",
       [this] {
         auto context = Check();
         context->NewVersionData = nullptr;
         context->NeedUpdateBundleList.Clear();
         // The file exists but yields no record. With no expected version to compare against, the
         // test for a record is the one that has to refuse it.
         EXPECT_TRUE(engine::WriteFileAtomic(Const::GetCacheTempPath("version.json"), "\xEF\xBB\xBF"));
         return context;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the temporary files and catalogue of the previous case, which could otherwise decide
    // the outcome of this one.
    fs::remove_all(CacheDir());
    Arrange(Version(0), Version(1));
    const auto versionBefore = ReadFile(Const::GetCachePath("version.json"));
    const auto context = c.arrange();
    auto task = std::make_shared<UpdateVersionTask>(context);
    RunToEnd(task);
    EXPECT_EQ(task->Status(), TaskStatus::Fail);
    EXPECT_NE(task->ErrorMsg().value_or("").find("version.json.temp"), std::string::npos)
        << task->ErrorMsg().value_or("");
    EXPECT_EQ(ReadFile(Const::GetCachePath("version.json")), versionBefore);
    // The second case has no record, hence no packages name to look for.
    if (context->NewVersionData) {
      EXPECT_FALSE(Exists(Const::GetCachePath(context->NewVersionData->NameHash())));
    }
    ASSERT_NE(Addressable::GetVersionData(), nullptr);
    EXPECT_EQ(Addressable::GetVersionData()->Hash, old.version->Hash);
  }
}

// The bundles the new catalogue names are on the disk before the catalogue is installed:
// each downloaded bundle and their folder are flushed before the packages file is renamed
// into place; a bundle that cannot be flushed fails the switch with the old catalogue kept.
TEST_F(UpdateVersionTaskTest, DownloadedBundlesAreFlushedBeforeTheCatalogueNamingThemIsInstalled) {
  Arrange(Version(0), Version(3));
  const auto context = Check();
  ASSERT_EQ(context->NeedUpdateBundleList.Count(), 3u);
  std::vector<std::string> calls;
  {
    // Given no fault, it just records the file calls. The block ends its life before the second
    // instance below is made.
    testing_support::FileFaults recorder;
    // The temporary pointer lives until the end of this statement, which keeps the task alive for
    // the whole run.
    RunToEnd(std::make_shared<UpdateVersionTask>(context));
    calls = recorder.Calls();
  }
  // Gives the position of the first match, or calls.size() when there is none. A missing flush
  // thus ranks after the rename and fails the comparisons below, provided the rename itself was
  // found, which the ASSERT makes sure of first.
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const std::string packages = Const::GetCachePath(fresh.version->NameHash());
  const auto install = at("rename " + InstallSiblingPath(packages) + " -> " + packages);
  ASSERT_LT(install, static_cast<std::ptrdiff_t>(calls.size())) << ::testing::PrintToString(calls);
  for (int i = 0; i < 3; ++i) EXPECT_LT(at("fsync " + CachedBundle(i, fresh)), install) << i;
  EXPECT_LT(at("fsync " + Const::SavePath()), install) << ::testing::PrintToString(calls);
  ExpectInstalled(fresh);

  // An I/O error while flushing a bundle: the switch fails and installs nothing.
  Arrange(Version(3), Version(5));
  const auto next = Check();
  // Index 4 is one of the two bundles that differ between Version(3) and Version(5), so it is
  // downloaded and its flush is reached.
  testing_support::FileFaults faults({testing_support::FileCall::Fsync, EIO}, fresh.packages->Packages[0]->Bundles[4]->NameHash());
  auto failing = std::make_shared<UpdateVersionTask>(next);
  RunToEnd(failing);
  EXPECT_EQ(failing->Status(), TaskStatus::Fail);
  // The text comes from the batch's first error, passed on by the flush task and the sequence to
  // the switch.
  EXPECT_NE(failing->ErrorMsg().value_or("").find("cannot flush"), std::string::npos) << failing->ErrorMsg().value_or("");
  // `old` is now Version(3), set by the second Arrange, which is also what the first half of the
  // test installed.
  ExpectInstalled(old);
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
