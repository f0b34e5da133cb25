/*
 * Runs the update check against a test server and compares its result with catalogues built in
 * memory. A typical test caches and loads one catalogue, serves another, then lets RunCheck queue
 * a check and pump frames until it is done. Assertions cover the resulting context, the requests
 * the server saw and the temporary files left behind. Most differences start from the catalogue
 * made by Loaded(), so its package and bundle order matters to the cases that change it by index.
 * The last test covers only the size sum of UpdateContext.
 */
#include "assets/update/check_update_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "assets/catalog/needful_packages.h"
#include "assets/update/update_test_support.h"
#include "assets/util.h"
#include "engine/file_util.h"

namespace Ostrel::Asset::update_test {
namespace {

// Bundle records without files: the check only compares names, hashes and sizes.
tools::BundleDescription Record(const std::string& name, const std::string& hash, int32_t size = 100) {
  tools::BundleDescription b;
  b.name = name;
  b.hash = hash;
  b.size = size;
  return b;
}

// Made-up digests of 32 characters, long enough to stand in for real ones and different from each
// other, so swapping one for another is a changed hash.
const std::string kH1(32, '1');
const std::string kH2(32, '2');
const std::string kH3(32, '3');

// Cases address these packages by index: 0 is "base", 1 is "extra", 2 is "tail". Only "extra" has
// 0 as its second argument, so it counts only when named needful. "gone.bundle" must stay last in
// "base", because one case removes it with pop_back.
tools::CatalogDescription Loaded() {
  tools::CatalogDescription d;
  d.packages.push_back(MakePackage("base", 1, {Record("a.bundle", kH1), Record("b.bundle", kH1), Record("gone.bundle", kH1)}));
  d.packages.push_back(MakePackage("extra", 0, {Record("x.bundle", kH1)}));
  d.packages.push_back(MakePackage("tail", 1, {Record("t.bundle", kH1)}));
  return d;
}

// Collected into a set so that the comparison does not depend on the order of the list.
std::set<std::string> Names(const UpdateContext& context) {
  std::set<std::string> names;
  for (const auto& b : context.NeedUpdateBundleList) names.insert(b->Name);
  return names;
}

class CheckUpdateTaskTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // These tests do not call Assets::Initialize, so the pump that steps the runners has to be
    // installed here.
    InstallPump();
  }

  // Writes the catalogue to the cache and then loads it, which makes it the version the check
  // compares against.
  void LoadCached(const tools::CatalogDescription& d) {
    loaded = Cache(d);
    Addressable::Load();
  }

  // Expects only that the check ends, not how, so failing cases can use it too.
  std::shared_ptr<CheckUpdateTask> RunCheck() {
    auto task = std::make_shared<CheckUpdateTask>();
    task->Run(TaskRunner::Def);
    EXPECT_TRUE(Pump([&] { return task->IsDone(); }));
    return task;
  }

  tools::WrittenCatalog loaded;
};

TEST_F(CheckUpdateTaskTest, EqualCatalogueDownloadsOnlyTheVersionFileWithATimeQuery) {
  LoadCached(Loaded());
  Serve(Loaded());
  const auto task = RunCheck();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(task->Context->NewVersionData, nullptr);
  EXPECT_TRUE(task->Context->NeedUpdateBundleList.Empty());
  EXPECT_EQ(task->Context->DownloadTotalSize(), 0);
  const auto requests = server->RequestsFor("version.json");
  // Only GET requests are counted, because a download may also send HEAD; the loop below still
  // holds each request of either kind to the time query.
  ASSERT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "GET"; }), 1);
  for (const auto& r : requests) {
    ASSERT_EQ(r.query.rfind("t=", 0), 0u) << r.query;
    // Without this, a bare "t=" would pass the digit test, since all_of is true for an empty
    // range.
    EXPECT_FALSE(r.query.substr(2).empty());
    EXPECT_TRUE(std::all_of(r.query.begin() + 2, r.query.end(), [](char c) { return c >= '0' && c <= '9'; }));
  }
  // The same catalogue is served and loaded, so this name is also the one the server's version
  // file refers to.
  EXPECT_EQ(server->Count("GET", loaded.version->NameHash()), 0);
  // The temporary version file stays for the version switch.
  EXPECT_TRUE(Exists(Const::GetCacheTempPath("version.json")));
}

// One row of the table: an edit applied to a fresh Loaded() catalogue, the packages registered as
// needful, and the bundle names the check must then list.
struct ChangeCase {
  const char* what;
  std::function<void(tools::CatalogDescription&)> change;
  std::vector<std::string> needful;
  std::set<std::string> listed;
};

TEST_F(CheckUpdateTaskTest, ListsTheChangedBundlesOfNeedfulPackages) {
  const std::vector<ChangeCase> cases = {
      {"changed hash", [](auto& d) { d.packages[0].bundles[0].hash = kH2; }, {}, {"a.bundle"}},
      {"same hash, other size", [](auto& d) { d.packages[0].bundles[1].size = 101; }, {}, {"b.bundle"}},
      {"new bundle, removed bundle ignored",
       [](auto& d) {
         // Drops "gone.bundle" and adds "c.bundle" in its place; only the added one may be listed,
         // as a removal needs no download.
         d.packages[0].bundles.pop_back();
         d.packages[0].bundles.push_back(Record("c.bundle", kH3));
       },
       {},
       {"c.bundle"}},
      {"package not needful skipped, a later one still compared",
       [](auto& d) {
         // "extra" changes but is not needful. The change in "tail", which comes after it, shows
         // that the package is skipped without ending the loop.
         d.packages[1].bundles[0].hash = kH2;
         d.packages[2].bundles[0].hash = kH2;
       },
       {},
       {"t.bundle"}},
      {"package named needful", [](auto& d) { d.packages[1].bundles[0].hash = kH2; }, {"extra"}, {"x.bundle"}},
      {"package the loaded catalogue lacks",
       [](auto& d) { d.packages.push_back(MakePackage("fresh", 1, {Record("f1.bundle", kH1), Record("f2.bundle", kH2)})); },
       {},
       {"f1.bundle", "f2.bundle"}},
      {"changed catalogue, nothing counted changed", [](auto& d) { d.appVer = "9"; d.packages[1].bundles[0].size = 7; }, {}, {}},
  };
  LoadCached(Loaded());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Loaded();
    c.change(d);
    const auto served = Serve(d);
    // The needful set outlives a single check, so it is emptied for each case; otherwise "extra"
    // from one row would still count in the rows after it.
    NeedfulPackages::RemoveAllNeedful();
    for (const auto& name : c.needful) NeedfulPackages::AddNeedfulPackage(name);
    const auto task = RunCheck();
    ASSERT_EQ(task->Status(), TaskStatus::Success) << task->ErrorMsg().value_or("");
    // This holds for the last row too: a new appVer and a changed size in the skipped "extra" make
    // another catalogue, although no bundle is listed.
    ASSERT_NE(task->Context->NewVersionData, nullptr);
    EXPECT_EQ(task->Context->NewVersionData->Hash, served.version->Hash);
    EXPECT_EQ(Names(*task->Context), c.listed);
    // Summed in 64 bits like the expected result, from the very records the check listed.
    int64_t total = 0;
    for (const auto& b : task->Context->NeedUpdateBundleList) total += b->Size;
    EXPECT_EQ(task->Context->DownloadTotalSize(), total);
    // The packages file was verified against the version record and stays as ".temp".
    EXPECT_EQ(Util::ComputeHash(Const::GetCacheTempPath(served.version->NameHash())), served.version->Hash);
  }
}

TEST_F(CheckUpdateTaskTest, SameHashWithAnotherSizeCountsAsAnotherVersion) {
  LoadCached(Loaded());
  auto served = Serve(Loaded());
  // Only the size in the version record changes. The packages file and its hash stay as they were,
  // so the download still passes verification, and comparing equal bundles lists nothing.
  served.version->Size += 1;
  Util::WriteJson(*served.version, served.versionPath);
  const auto task = RunCheck();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  ASSERT_NE(task->Context->NewVersionData, nullptr);
  EXPECT_EQ(server->Count("GET", served.version->NameHash()), 1);
  EXPECT_TRUE(task->Context->NeedUpdateBundleList.Empty());
}

TEST_F(CheckUpdateTaskTest, WithoutALoadedCatalogueEveryCountedBundleIsListed) {
  Serve(Loaded());
  const auto task = RunCheck();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  // Nothing was loaded, so every bundle of "base" and "tail" is new. "x.bundle" is missing from
  // the set because "extra" is not needful.
  EXPECT_EQ(Names(*task->Context), (std::set<std::string>{"a.bundle", "b.bundle", "gone.bundle", "t.bundle"}));
}

// A version file that reads as absent (here: a byte order mark and nothing else).
TEST_F(CheckUpdateTaskTest, AServerVersionFileWithoutARecordMeansNothingToDo) {
  LoadCached(Loaded());
  ASSERT_TRUE(engine::WriteFileAtomic(serverDir / "version.json", "\xEF\xBB\xBF"));
  const auto task = RunCheck();
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  // The check succeeds with no new version, the same outcome a caller sees for an equal catalogue.
  EXPECT_EQ(task->Context->NewVersionData, nullptr);
  EXPECT_TRUE(task->Context->NeedUpdateBundleList.Empty());
}

TEST_F(CheckUpdateTaskTest, CompletePackagesFileOfAnEarlierCheckIsOnlyVerified) {
  LoadCached(Loaded());
  auto d = Loaded();
  d.packages[0].bundles[0].hash = kH2;
  const auto served = Serve(d);
  ASSERT_EQ(RunCheck()->Status(), TaskStatus::Success);
  const auto again = RunCheck();
  EXPECT_EQ(again->Status(), TaskStatus::Success);
  EXPECT_EQ(Names(*again->Context), std::set<std::string>{"a.bundle"});
  // The counts cover both checks. The packages file is fetched once and asked about with HEAD
  // twice, once per check, while the version file is fetched anew each time.
  EXPECT_EQ(server->Count("GET", served.version->NameHash()), 1);
  EXPECT_EQ(server->Count("HEAD", served.version->NameHash()), 2);
  EXPECT_EQ(server->Count("GET", "version.json"), 2);
}

TEST_F(CheckUpdateTaskTest, SimulationEndsAtOnceWithoutARequest) {
  Const::Simulate() = true;
  auto task = std::make_shared<CheckUpdateTask>();
  // Stepped directly, without a runner, so the first step itself must return Success.
  EXPECT_EQ(task->Process(), TaskStatus::Success);
  // Gives a download that had been queued by mistake the frames it would need to reach the server.
  RunFrames(3);
  EXPECT_EQ(ServerRequests(), 0);
  EXPECT_EQ(task->Context->NewVersionData, nullptr);
}

TEST_F(CheckUpdateTaskTest, FailuresEndTheCheckInFailWithTheReason) {
  struct FailCase {
    const char* what;
    std::function<void(CheckUpdateTaskTest&)> arrange;
    std::string error;  // expected text, or a fragment when `fragment`
    bool fragment;
  };
  const std::vector<FailCase> cases = {
      {"packages file fails its digest",
       [](CheckUpdateTaskTest& t) {
         // The added folder makes the served catalogue differ from the loaded one; with equal
         // catalogues the check would end before it asks for the packages file.
         auto d = Loaded();
         d.packages[0].dirs.push_back("Assets/more");
         const auto served = t.Serve(d);
         testing_support::Fault corrupt;
         corrupt.corrupt = 100;  // every attempt
         t.server->SetFault(served.version->NameHash(), corrupt);
       },
       "file hash error", false},
      {"unsafe catalogue hash",
       [](CheckUpdateTaskTest& t) {
         // The hash is refused as soon as the version file is read, before a packages address is
         // built from it.
         ASSERT_TRUE(engine::WriteFileAtomic(t.serverDir / "version.json", R"({"Hash":"../../evil","Size":3})"));
       },
       "unsafe Hash", true},
      {"unsafe bundle name",
       [](CheckUpdateTaskTest& t) {
         auto d = Loaded();
         // Serve writes a matching hash for this catalogue, so the packages file passes
         // verification and the refusal comes from the check of its contents.
         d.packages[0].bundles[0].name = "../../evil.bundle";
         t.Serve(d);
       },
       "unsafe Name", true},
      {"malformed packages file",
       [](CheckUpdateTaskTest& t) {
         // The hash is computed over the broken text itself, so the download is accepted and the
         // failure comes from reading the JSON.
         const std::string text = "{ \"Packages\": [ oops";
         const auto hash = Util::ComputeHash(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
         ASSERT_TRUE(engine::WriteFileAtomic(t.serverDir / ("packages_" + hash + ".json"), text));
         ASSERT_TRUE(engine::WriteFileAtomic(t.serverDir / "version.json",
                                             R"({"Hash":")" + hash + R"(","Size":)" + std::to_string(text.size()) + "}"));
       },
       "packages_", true},
  };
  LoadCached(Loaded());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty server folder and no faults, so files or errors of the
    // previous case cannot decide its outcome. The loaded catalogue is kept for all of them.
    fs::remove_all(serverDir.Path());
    fs::create_directories(serverDir.Path());
    server->ClearFaults();
    c.arrange(*this);
    const auto task = RunCheck();
    EXPECT_EQ(task->Status(), TaskStatus::Fail);
    const auto error = task->ErrorMsg().value_or("");
    if (c.fragment)
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    else
      EXPECT_EQ(error, c.error);
    // Stepping a failed check again reports Fail without new work.
    const auto before = ServerRequests();
    EXPECT_EQ(task->Process(), TaskStatus::Fail);
    EXPECT_EQ(ServerRequests(), before);
  }
  // A refused hash never reaches a request path.
  for (const auto& r : server->Requests()) EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
}

TEST_F(CheckUpdateTaskTest, UnreachableServerFailsWithTheRequestsErrorText) {
  LoadCached(Loaded());
  // Read before the server is destroyed; afterwards the URL points at a port on which this server
  // no longer listens.
  const auto port = server->Port();
  server.reset();
  Const::RemoteUrl() = "http://127.0.0.1:" + std::to_string(port) + "/";
  const auto task = RunCheck();
  EXPECT_EQ(task->Status(), TaskStatus::Fail);
  EXPECT_FALSE(task->ErrorMsg().value_or("").empty());
  // The log line shows that the download gave up only after retrying.
  EXPECT_TRUE(Log().Contains(engine::LogLevel::Info, "重试后还是网络错误，直接失败"));
}

TEST(UpdateContextTest, DownloadTotalSizeAddsUpInSixtyFourBits) {
  UpdateContext context;
  for (const int32_t size : {std::numeric_limits<int32_t>::max(), 2, std::numeric_limits<int32_t>::max()}) {
    auto bundle = std::make_shared<BundleData>();
    bundle->Size = size;
    EXPECT_TRUE(context.NeedUpdateBundleList.Add(bundle));
    // Adding the same pointer again is refused, while the first and third bundles, which have
    // equal sizes, are both kept because they are separate objects.
    EXPECT_FALSE(context.NeedUpdateBundleList.Add(bundle));  // a set by identity
  }
  EXPECT_EQ(context.NeedUpdateBundleList.Count(), 3u);
  // 2147483647 + 2 + 2147483647 is 4294967296, exactly 2 to the power of 32; a sum cut to 32 bits
  // would come out as 0.
  EXPECT_EQ(context.DownloadTotalSize(), 2 * int64_t{std::numeric_limits<int32_t>::max()} + 2);
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
