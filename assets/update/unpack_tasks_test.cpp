/*
 * Runs the unpack and initialisation tasks on real files and checks the outcome by file content,
 * task status and the server's request count. Ship, Serve and Cache lay out a described catalogue
 * as shipped content, server content or cached files; a test then often deletes single files to
 * force the path it is after. InstallPump comes before a task is run, and Pump then steps frames
 * until the task is done. Tests that depend on which bundles can be unpacked call
 * Addressable::Load after the files are arranged and before the task starts. The RunFunctionTask
 * test needs none of this and calls Process directly.
 */
#include "assets/update/unpack_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "assets/update/initialization_task.h"
#include "assets/update/install_file.h"
#include "assets/update/update_test_support.h"
#include "assets/util.h"
#include "engine/file_util.h"
#include "engine/frame_budget.h"
#include "testing/file_faults.h"

namespace Ostrel::Asset::update_test {
namespace {

using testing_support::ReadFile;

tools::CatalogDescription V1() {
  tools::CatalogDescription d;
  d.packages.push_back(MakePackage("base", 1, {MakeBundle("a.bundle"), MakeBundle("b.bundle")}));
  return d;
}

// A second version of the catalogue, so that shipped and served files differ.
tools::CatalogDescription V2() {
  // Only the app version and the content of a.bundle change; b.bundle stays as in V1.
  auto d = V1();
  d.appVer = "2.0.0";
  d.packages[0].bundles[0] = MakeBundle("a.bundle", "v2");
  return d;
}

std::string CachedVersion() { return Const::GetCachePath(Const::VersionFileName); }

class InitializationTest : public UpdateTest {
 protected:
  // Runs an initialisation variant on the default runner until it is done.
  template <class Variant>
  std::shared_ptr<Variant> RunVariant() {
    InstallPump();
    auto task = std::make_shared<Variant>();
    task->Run(TaskRunner::Def);
    // EXPECT rather than ASSERT, because an ASSERT macro returns void and cannot be used in a
    // function that returns the task. After a timeout the caller's own checks still run.
    EXPECT_TRUE(Pump([&] { return task->IsDone(); }));
    return task;
  }
};

TEST_F(InitializationTest, OnlineFillsAnEmptyCacheFromShippedContentWithoutAServerRequest) {
  const auto shipped = Ship(V1());
  // The server offers a different version, so a file fetched from it by mistake would not match
  // the shipped bytes compared below.
  Serve(V2());
  const auto task = RunVariant<OnlineInitializationTask>();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(task->Progress(), 1.0f);
  EXPECT_EQ(ReadFile(CachedVersion()), ReadFile(shipped.versionPath));
  EXPECT_EQ(ReadFile(Const::GetCachePath(shipped.version->NameHash())), ReadFile(shipped.packagesPath));
  EXPECT_EQ(ServerRequests(), 0);
  ASSERT_NE(Addressable::GetVersionData(), nullptr);
  EXPECT_EQ(Addressable::GetVersionData()->Hash, shipped.version->Hash);
  // Bundles wait for the unpack step; nothing of the copies is left beside the files.
  EXPECT_FALSE(Exists(Const::GetCachePath(shipped.packages->Packages[0]->Bundles[0]->NameHash())));
  EXPECT_TRUE(FilesEndingWith(CacheDir(), ".install").empty());
}

TEST_F(InitializationTest, OnlineDownloadsTheVersionFileTheShippedContentLacks) {
  const auto shipped = Ship(V1());
  fs::remove(shipped.versionPath);
  // The served catalogue is built from the same description as the shipped one, so the downloaded
  // version file names a packages file that the shipped content still holds.
  const auto served = Serve(V1());
  const auto task = RunVariant<OnlineInitializationTask>();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(ReadFile(CachedVersion()), ReadFile(served.versionPath));
  EXPECT_EQ(server->Count("GET", "version.json"), 1);
  // The packages file is still copied from the shipped content.
  EXPECT_EQ(server->Count("GET", shipped.version->NameHash()), 0);
  EXPECT_TRUE(Exists(Const::GetCachePath(shipped.version->NameHash())));
  ASSERT_NE(Addressable::GetVersionData(), nullptr);
}

TEST_F(InitializationTest, OfflineWithoutAShippedVersionFileEndsInSuccessWithAnEmptyCatalogue) {
  const auto shipped = Ship(V1());
  fs::remove(shipped.versionPath);
  // The server could deliver the version file, so the zero requests below show that the offline
  // variant does not fall back to it.
  Serve(V1());
  const auto task = RunVariant<OfflineInitializationTask>();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_FALSE(Exists(CachedVersion()));
  EXPECT_EQ(Addressable::GetVersionData(), nullptr);
  EXPECT_EQ(ServerRequests(), 0);
  EXPECT_TRUE(Log().Contains(engine::LogLevel::Error, "version data is null"));
}

TEST_F(InitializationTest, CachedVersionFileWithoutItsPackagesFileCopiesOnlyThePackagesFile) {
  const auto shipped = Ship(V1());
  // copy_file does not create parent folders, so the cache folder has to exist first.
  fs::create_directories(CacheDir());
  fs::copy_file(shipped.versionPath, CachedVersion());
  fs::remove(shipped.versionPath);  // a copy of the version file would now fail
  const auto task = RunVariant<OnlineInitializationTask>();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(ReadFile(Const::GetCachePath(shipped.version->NameHash())), ReadFile(shipped.packagesPath));
  EXPECT_EQ(ServerRequests(), 0);
  ASSERT_NE(Addressable::GetVersionData(), nullptr);
}

TEST_F(InitializationTest, BothFilesCachedMeansNoCopyAndNoRequest) {
  const auto cached = Cache(V1());
  const auto before = ReadFile(cached.versionPath);
  Ship(V2());  // newer shipped content never replaces the cached catalogue
  const auto task = RunVariant<OnlineInitializationTask>();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(ReadFile(CachedVersion()), before);
  EXPECT_EQ(ServerRequests(), 0);
  EXPECT_EQ(Addressable::GetVersionData()->Hash, cached.version->Hash);
}

TEST_F(InitializationTest, UnreadableOrUnsafeCachedVersionFileFailsItsStepButNotTheInitialisation) {
  InstallPump();
  fs::create_directories(CacheDir());
  // The first text does not parse. The second does, but its hash contains path parts that would
  // lead out of the cache folder, so it gets as far as CatalogueCheck and is refused there.
  for (const std::string& text : {std::string("{ not json"), std::string(R"({"Hash":"../../x","Size":1})")}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(engine::WriteFileAtomic(CachedVersion(), text));
    // The step runs alone first, because its Fail and error text cannot be seen in the result of
    // the whole initialisation.
    auto step = std::make_shared<CheckUnpackPackageTask>(true);
    step->Run(TaskRunner::Def);
    ASSERT_TRUE(Pump([&] { return step->IsDone(); }));
    EXPECT_EQ(step->Status(), TaskStatus::Fail);
    EXPECT_FALSE(step->ErrorMsg().value_or("").empty());
    EXPECT_EQ(ServerRequests(), 0);

    // The same bad file is still cached, so the full sequence meets the same failure; it must end
    // in Success all the same, with no version data loaded.
    auto task = std::make_shared<OnlineInitializationTask>();
    task->Run(TaskRunner::Def);
    ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
    EXPECT_EQ(task->Status(), TaskStatus::Success);
    EXPECT_EQ(Addressable::GetVersionData(), nullptr);
  }
}

TEST_F(InitializationTest, EditorVariantOnlyBuildsTheCatalogue) {
  // Nothing is shipped or served here, so the catalogue can come only from the cached files.
  Cache(V1());
  const auto task = RunVariant<EditorInitializationTask>();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_NE(Addressable::GetVersionData(), nullptr);
  EXPECT_EQ(ServerRequests(), 0);
}

// ---- UnpackFileTask ------------------------------------------------------------------

class UnpackFileTaskTest : public UpdateTest {};

TEST_F(UnpackFileTaskTest, ProgressRunsToHalfDuringTheCopyAndOnToOneDuringTheDownload) {
  Serve(V1());
  InstallPump();
  auto task = std::make_shared<UnpackFileTask>("version.json", true);
  std::vector<float> seen;
  // Collects the progress at each update, so the order of the values can be checked after the run.
  task->OnUpdated([&](ITask& t) { seen.push_back(t.Progress()); });
  task->Run(TaskRunner::Def);
  ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0f);
  // The copy (which fails: nothing is shipped) stays at or below 0.5; the download starts
  // at 0.5 and goes up from there.
  const auto firstDownload = std::find(seen.begin(), seen.end(), 0.5f);
  // The exact search for 0.5f works because that value has an exact float form, and a download at
  // progress 0 gives 0.5f + 0 * 0.5f.
  ASSERT_NE(firstDownload, seen.end());
  EXPECT_TRUE(std::all_of(seen.begin(), firstDownload, [](float p) { return p <= 0.5f; }));
  // Equal neighbours pass, so updates without new bytes are allowed. A download at 0.4, for
  // example, shows as 0.5 + 0.4 * 0.5 = 0.7.
  EXPECT_TRUE(std::is_sorted(firstDownload, seen.end()));
}

// A killed earlier run may have left part of a copy beside the target. The fallback
// download must start from the first byte: resuming it would join two versions.
TEST_F(UnpackFileTaskTest, FallbackDownloadNeverResumesAPartialCopy) {
  const auto shipped = Ship(V1());
  const auto served = Serve(V2());
  fs::create_directories(CacheDir());
  // Ten bytes of the V1 file, while the server holds V2: a resumed download would begin with the
  // wrong version's bytes and fail the comparison below.
  const auto partial = ReadFile(shipped.versionPath).substr(0, 10);
  ASSERT_TRUE(engine::WriteFileAtomic(CachedVersion() + ".install", partial));
  fs::remove(shipped.versionPath);
  InstallPump();
  auto task = std::make_shared<UnpackFileTask>("version.json", true);
  task->Run(TaskRunner::Def);
  ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(ReadFile(CachedVersion()), ReadFile(served.versionPath));
  // An empty range means the whole file was asked for; the request method is printed when the
  // check fails.
  for (const auto& r : server->RequestsFor("version.json")) EXPECT_EQ(r.range, "") << r.method;
  EXPECT_FALSE(Exists(CachedVersion() + ".install"));
}

TEST_F(UnpackFileTaskTest, FailedCopyAndFailedFallbackLeaveNoFileBehind) {
  InstallPump();
  fs::create_directories(CacheDir());
  // Nothing is shipped or served, so the copy fails in both rounds, and in the second round the
  // fallback fails too.
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download);
    // Clears the requests of the previous round, so the count below belongs to this one.
    server->ClearLog();
    // An older file sits at the cache path; the task removes it on start, so even this one must be
    // gone after the failure.
    ASSERT_TRUE(engine::WriteFileAtomic(CachedVersion(), "stale"));
    auto task = std::make_shared<UnpackFileTask>("version.json", download);
    task->Run(TaskRunner::Def);
    ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
    EXPECT_EQ(task->Status(), TaskStatus::Fail);
    EXPECT_FALSE(Exists(CachedVersion()));
    EXPECT_FALSE(Exists(CachedVersion() + ".install"));
    // Compares two booleans: without the fallback there must be no GET at all, with it at least
    // one.
    EXPECT_EQ(server->Count("GET", "version.json") > 0, download);
  }
}

// ---- UnpackPackagesTask --------------------------------------------------------------

class UnpackPackagesTaskTest : public UpdateTest {};

TEST_F(UnpackPackagesTaskTest, CopiesShippedOnlyBundlesFiveAtATimeAndAbsorbsAFailure) {
  tools::CatalogDescription d;
  std::vector<tools::BundleDescription> bundles;
  // Each copy takes two slices, so a copy stays in flight for more than one frame.
  for (int i = 0; i < 12; ++i) bundles.push_back(MakeBundle("b" + std::to_string(i) + ".bundle", "v1", (1 << 20) + 1));
  d.packages.push_back(MakePackage("base", 1, bundles));
  const auto shipped = Ship(d);
  // Cache also writes the bundles, which is why they are deleted again before the catalogue is
  // loaded.
  Cache(d);
  // The cache holds the catalogue only: every bundle was shipped.
  for (const auto& b : shipped.packages->Packages[0]->Bundles) fs::remove(Const::GetCachePath(b->NameHash()));
  // Load decides where each bundle is found, so it must come after the cached copies are deleted;
  // otherwise none would count as shipped only.
  Addressable::Load();
  ASSERT_EQ(Addressable::GetCanUnpackBundles().size(), 12u);
  // One shipped file disappears after the catalogue chose its place: its copy fails.
  const auto& lost = shipped.packages->Packages[0]->Bundles[7];
  fs::remove(Const::GetStreamingPath(lost->NameHash()));

  InstallPump();
  // One copy slice per frame in all: the number of copies in flight shows the slots.
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  auto task = std::make_shared<UnpackPackagesTask>();
  task->Run(TaskRunner::Def);
  int peak = 0;
  float lastProgress = 0;
  ASSERT_TRUE(Pump([&] {
    // Copies are web requests too, so the active count sampled in each frame is the number of
    // copies in flight.
    peak = std::max(peak, engine::WebRequest::ActiveCount());
    // Progress must not drop, not even when the copy of the lost bundle fails.
    EXPECT_GE(task->Progress(), lastProgress);
    lastProgress = task->Progress();
    return task->IsDone();
  }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  // Exactly five: a higher peak would break the limit, a lower one would leave slots unused
  // although twelve bundles are waiting.
  EXPECT_EQ(peak, 5);
  for (const auto& b : shipped.packages->Packages[0]->Bundles) {
    if (b == lost) {
      EXPECT_FALSE(Exists(Const::GetCachePath(b->NameHash())));
      continue;
    }
    EXPECT_EQ(ReadFile(Const::GetCachePath(b->NameHash())), ReadFile(Const::GetStreamingPath(b->NameHash())));
  }
  EXPECT_TRUE(FilesEndingWith(CacheDir(), ".install").empty());
  // The bundles are copied with the fallback off, so the lost one is not requested from the server
  // either.
  EXPECT_EQ(ServerRequests(), 0);
}

// Large copies go in slices over several frames; at no moment does a cache path hold part
// of a bundle.
TEST_F(UnpackPackagesTaskTest, ACopiedBundleAppearsWholeOrNotAtAll) {
  tools::CatalogDescription d;
  // Each bundle is 9 MiB, so the two need 18 slices of 1 MiB. At one slice per frame the copying
  // lasts long enough for many checks in between.
  d.packages.push_back(MakePackage("base", 1, {MakeBundle("big0.bundle", "v1", 9 << 20), MakeBundle("big1.bundle", "v1", 9 << 20)}));
  const auto shipped = Ship(d);
  Cache(d);
  for (const auto& b : shipped.packages->Packages[0]->Bundles) fs::remove(Const::GetCachePath(b->NameHash()));
  Addressable::Load();
  InstallPump();
  engine::FrameBudget::SetSlicesPerFrameForTests(1);  // a copy of 1 MiB per frame
  auto task = std::make_shared<UnpackPackagesTask>();
  task->Run(TaskRunner::Def);
  int framesWithPartialProgress = 0;
  ASSERT_TRUE(Pump([&] {
    for (const auto& b : shipped.packages->Packages[0]->Bundles) {
      const auto cached = Const::GetCachePath(b->NameHash());
      // Checked in every frame: the path may be missing, but once it exists the file must have its
      // full size.
      if (Exists(cached)) {
        EXPECT_EQ(fs::file_size(cached), static_cast<std::uintmax_t>(b->Size));
      }
    }
    // The condition adds 1 for each frame in which the unpack is partly done.
    framesWithPartialProgress += task->Progress() > 0 && task->Progress() < 1;
    return task->IsDone();
  }));
  // Shows that the size check above really ran during the copying and not only before and after
  // it.
  EXPECT_GT(framesWithPartialProgress, 1);
  for (const auto& b : shipped.packages->Packages[0]->Bundles)
    EXPECT_EQ(Util::ComputeHash(Const::GetCachePath(b->NameHash())), b->Hash);
}

// The copies are flushed by batch, never one by one on the copy's own path: each copy is
// flushed once, before it is renamed onto its name, and the unpack ends after the folder
// is flushed. A copy that cannot be flushed is dropped alone: that bundle keeps loading
// from the shipped content, and the unpack still ends in Success.
TEST_F(UnpackPackagesTaskTest, CopiesAreFlushedOnceBeforeTheirNamesAndABadFlushDropsOnlyThatCopy) {
  tools::CatalogDescription d;
  std::vector<tools::BundleDescription> bundles;
  for (int i = 0; i < 6; ++i) bundles.push_back(MakeBundle("f" + std::to_string(i) + ".bundle", "v1", 64 * 1024));
  d.packages.push_back(MakePackage("base", 1, bundles));
  const auto shipped = Ship(d);
  Cache(d);
  const auto& all = shipped.packages->Packages[0]->Bundles;
  for (const auto& b : all) fs::remove(Const::GetCachePath(b->NameHash()));
  Addressable::Load();
  InstallPump();
  const auto& bad = all[2];
  std::vector<std::string> calls;
  auto task = std::make_shared<UnpackPackagesTask>();
  {
    // Makes the flush of this one bundle's copy fail with EIO and records the file calls. The
    // inner scope ends the fault before the checks and the second Load, so the calls are copied
    // out while the recorder still exists.
    testing_support::FileFaults faults({testing_support::FileCall::Fsync, EIO}, bad->NameHash());
    task->Run(TaskRunner::Def);
    ASSERT_TRUE(Pump([&] { return task->IsDone(); }));
    calls = faults.Calls();
  }
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  const auto count = [&](const std::string& prefix) {
    // rfind with start position 0 can match only at the beginning, so this counts the calls that
    // start with the prefix.
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  // Gives the index of the call in the record, or calls.size() when it never happened; the checks
  // below use both meanings.
  const auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  // Six copies and one folder make seven flushes. The failing flush counts as well, so it must not
  // be tried a second time.
  EXPECT_EQ(count("fsync "), static_cast<std::ptrdiff_t>(all.size()) + 1) << ::testing::PrintToString(calls);
  const auto folderFlush = at("fsync " + Const::SavePath());
  // The folder's flush must be the last call recorded, after every rename, since it is what makes
  // the new names durable.
  EXPECT_EQ(folderFlush, static_cast<std::ptrdiff_t>(calls.size()) - 1) << ::testing::PrintToString(calls);
  for (const auto& b : all) {
    const std::string cached = Const::GetCachePath(b->NameHash());
    const std::string sibling = InstallSiblingPath(cached);
    // A flush that never happened would give calls.size(), which is above folderFlush, so this
    // also catches a missing one.
    EXPECT_LT(at("fsync " + sibling), folderFlush) << b->Name;
    EXPECT_FALSE(Exists(sibling)) << b->Name;
    if (b == bad) {
      // An index equal to calls.size() means the rename was never attempted: a copy that could not
      // be flushed must not reach its name.
      EXPECT_EQ(at("rename " + sibling + " -> " + cached), static_cast<std::ptrdiff_t>(calls.size())) << b->Name;
      EXPECT_FALSE(Exists(cached));
      continue;
    }
    EXPECT_LT(at("fsync " + sibling), at("rename " + sibling + " -> " + cached)) << b->Name;
    EXPECT_EQ(ReadFile(cached), ReadFile(Const::GetStreamingPath(b->NameHash()))) << b->Name;
  }
  // Loading again sorts the bundles anew: the five installed ones are now found in the cache, so
  // only the dropped one can still be unpacked.
  Addressable::Load();
  const auto left = Addressable::GetCanUnpackBundles();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->Bundle->Name, bad->Name);
}

TEST_F(UnpackPackagesTaskTest, NothingShippedOnlyMeansSuccessWithoutARequest) {
  // Everything is cached and nothing is shipped, so the task starts with an empty list and must
  // still reach Success.
  Cache(V1());
  Addressable::Load();
  InstallPump();
  auto task = std::make_shared<UnpackPackagesTask>();
  task->Run(TaskRunner::Def);
  int peak = 0;
  ASSERT_TRUE(Pump([&] {
    peak = std::max(peak, engine::WebRequest::ActiveCount());
    return task->IsDone();
  }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  // A copy from the shipped content would count as an active request too, so zero shows that none
  // was started, local or remote.
  EXPECT_EQ(peak, 0);
  EXPECT_EQ(ServerRequests(), 0);
}

// ---- RunFunctionTask -----------------------------------------------------------------

TEST(RunFunctionTaskTest, EndsInItsFirstStepWithTheActionsOutcome) {
  int calls = 0;
  auto ok = std::make_shared<RunFunctionTask>([&] { ++calls; });
  // Process both starts the task and steps it, so one call is enough to reach the final status
  // without a runner.
  EXPECT_EQ(ok->Process(), TaskStatus::Success);
  EXPECT_EQ(calls, 1);

  // The default action is an empty std::function; calling it would throw bad_function_call and end
  // in Fail, so Success shows that it is skipped.
  auto none = std::make_shared<RunFunctionTask>();
  EXPECT_EQ(none->Process(), TaskStatus::Success);

  // The exception must stay inside the task and come out only as Fail with the text of what().
  auto throwing = std::make_shared<RunFunctionTask>([] { throw std::runtime_error("disk full"); });
  EXPECT_EQ(throwing->Process(), TaskStatus::Fail);
  EXPECT_EQ(throwing->ErrorMsg(), "disk full");
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
