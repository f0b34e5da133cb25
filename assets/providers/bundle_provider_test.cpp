// Bundle providers on real bundle files: sharing, unloading, broken files, downloads.

#include "assets/providers/bundle_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assets/assets.h"
#include "assets/catalog/addressable.h"
#include "assets/loaders/bundle_loader_from_local.h"
#include "assets/providers/asset_provider.h"
#include "assets/providers/provider_test_support.h"
#include "assets/task_runner.h"
#include "engine/frame_budget.h"
#include "testing/content_server.h"

namespace Ostrel::Asset {
namespace {

using provider_testing::Place;
using provider_testing::TextOf;

class BundleProviderTest : public provider_testing::ProviderTest {
 protected:
  // Returns the first live provider whose bundle has this name. It gives null once the provider is
  // destroyed, so a test that looks at a provider after that must keep the pointer it got earlier.
  std::shared_ptr<BundledProvider> ProviderOf(const std::string& name) {
    for (const auto& p : BundledProvider::GetBundleProviders())
      if (p->BundleInfo()->Bundle->Name == name) return p;
    return nullptr;
  }
};

// Both assets need ui.bundle and common.bundle. That makes four requests but two providers, and
// the bundles may go only after the second asset has given its requests back.
TEST_F(BundleProviderTest, BundleSharedByTwoAssetsIsLoadedOnceAndUnloadedAfterBoth) {
  Install(provider_testing::StandardContent());
  auto icon = Assets::LoadAssetAsync("Assets/UI/Icon.png", nullptr);
  auto title = Assets::LoadAssetAsync("Assets/UI/Title.txt", nullptr);
  RunFrames(1);  // both asset providers start and request their bundles
  ASSERT_EQ(BundledProvider::GetBundleProviders().size(), 2u);  // ui and common
  auto ui = ProviderOf("ui.bundle");
  ASSERT_TRUE(ui);
  // One request from each asset. RefCount counts requests and not shared pointers, so the local
  // `ui` does not raise it.
  EXPECT_EQ(ui->RefCount(), 2);
  EXPECT_EQ(ProviderOf("common.bundle")->RefCount(), 2);

  ASSERT_TRUE(RunUntil([&] { return icon->IsDone() && title->IsDone(); }));
  ASSERT_EQ(icon->Status(), TaskStatus::Success);
  ASSERT_EQ(title->Status(), TaskStatus::Success);
  EXPECT_EQ(TextOf(title->Asset()), "title text");
  EXPECT_EQ(engine::AssetBundle::GetAllLoadedAssetBundles().size(), 2u);
  // These handles do not keep their objects alive: both turn false below, once the bundle is
  // unloaded with its objects. That makes them a direct probe of the unloading.
  const auto iconObject = icon->Asset();
  const auto bundle = ui->AssetBundle();
  ASSERT_TRUE(iconObject);

  icon->Release(false);
  // One pass more than a full unload takes further down, so a bundle dropped too early would have
  // logged its line by now.
  RunFrames(3);
  EXPECT_EQ(InfoCount("卸载资源===Assets/UI/Icon.png"), 1);
  EXPECT_EQ(InfoCount("卸载Bundle===ui.bundle"), 0);  // still held by the title
  // Destroying the icon's provider leaves the icon object alone; it lives until its bundle is
  // unloaded.
  EXPECT_TRUE(iconObject);

  // The count of ui.bundle goes from 2 to 1 with the icon's provider and from 1 to 0 with the
  // title's. Only the step to 0 lists the bundle in the recycler, which is why it goes one pass
  // after the title.
  title->Release(false);
  RunFrames(1);  // the title's provider goes first ...
  EXPECT_EQ(InfoCount("卸载资源===Assets/UI/Title.txt"), 1);
  EXPECT_EQ(InfoCount("卸载Bundle===ui.bundle"), 0);
  RunFrames(1);  // ... its bundles at the next pass
  EXPECT_EQ(InfoCount("卸载Bundle===ui.bundle"), 1);
  EXPECT_EQ(InfoCount("卸载Bundle===common.bundle"), 1);
  EXPECT_FALSE(iconObject);
  EXPECT_FALSE(bundle);
  // `ui` still points to the provider here, so the list is empty because Destroy removed the
  // entry, not because the object died.
  EXPECT_TRUE(BundledProvider::GetBundleProviders().empty());
  EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
}

enum class Damage { Truncated, Corrupt, Foreign, Empty };

struct BrokenCase {
  const char* name;
  Place place;
  Damage damage;
};

// Test names and values print as the case name: the case holds pointers.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Each case damages common.bundle on disk and expects the failure to travel from the bundle
// provider to the asset that needs it.
class BrokenBundleTest : public BundleProviderTest, public ::testing::WithParamInterface<BrokenCase> {};

// Damage of the same length keeps a cached file "cached"; any damage to a shipped file
// still leaves it shipped. Both reach the local loader.
TEST_P(BrokenBundleTest, FailsWithTheLoadTextAndOneErrorLine) {
  // The content is installed whole and damaged afterwards, so the catalogue still describes the
  // undamaged file.
  auto written = Install(provider_testing::StandardContent(), {{"common.bundle", GetParam().place}});
  const std::string path = GetParam().place == Place::Shipped
                               ? Const::StreamingAssetsPath() + StoredName(written, "common.bundle")
                               : CachePath(written, "common.bundle");
  std::string bytes = testing_support::ReadFile(path);
  switch (GetParam().damage) {
    case Damage::Truncated:
      // A file of 1000 bytes becomes one of 500.
      bytes.resize(bytes.size() / 2);
      break;
    case Damage::Corrupt:
      // XOR with a nonzero value changes the byte whatever it was, for example 0x00 to 0x5a, and
      // the length stays the same.
      bytes[bytes.size() / 2] ^= 0x5a;
      break;
    case Damage::Foreign:
      // Eight bytes replace eight, so the length is kept. The literal is split because a hex
      // escape takes every hex digit after it: joined, \x04abcd would be read as one escape.
      bytes.replace(0, 8, std::string("PK\x03\x04" "abcd"));
      break;
    case Damage::Empty:
      bytes.clear();
      break;
  }
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before the catalogue is loaded again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  Addressable::Load();
  // GetBundleLoader picks the download loader for LoadFromRemote. Without this check a case could
  // fail in the download and never reach the damaged file.
  ASSERT_NE(Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("Assets/UI/Common.txt")).at(0)->LoadMode,
            BundleLoadMode::LoadFromRemote);

  auto common = Assets::LoadAssetAsync("Assets/UI/Common.txt", nullptr);
  ASSERT_TRUE(RunUntil([&] { return common->IsDone(); }));
  // A failed provider stays listed while the asset still holds its request, so it can be found
  // here.
  auto bundle = ProviderOf("common.bundle");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->Status(), TaskStatus::Fail);
  EXPECT_EQ(bundle->ErrorMsg().value_or(""), "failed load assetBundle : common.bundle");
  EXPECT_EQ(ErrorCount("failed load assetBundle : common.bundle"), 1);
  // The asset reports its own text, set by Dependency::LoadedMainBundle; the cause stays with the
  // bundle provider.
  EXPECT_EQ(common->Status(), TaskStatus::Fail);
  EXPECT_EQ(common->ErrorMsg().value_or(""), "dependency fail");

  // Destroying the failed bundle provider logs its line and unloads nothing.
  common->Release(false);
  // The first pass destroys the asset provider, which releases the bundle provider; the second
  // pass destroys that one.
  RunFrames(2);
  EXPECT_EQ(InfoCount("卸载Bundle===common.bundle"), 1);
  EXPECT_TRUE(BundledProvider::GetBundleProviders().empty());
}

// Truncated and Empty are paired with shipped files only: a cached file of another length is not
// taken as cached, and the LoadMode check would stop the test before the load.
INSTANTIATE_TEST_SUITE_P(Damages, BrokenBundleTest,
                         ::testing::Values(BrokenCase{"CorruptCached", Place::Cache, Damage::Corrupt},
                                           BrokenCase{"TruncatedShipped", Place::Shipped, Damage::Truncated},
                                           BrokenCase{"CorruptShipped", Place::Shipped, Damage::Corrupt},
                                           BrokenCase{"ForeignShipped", Place::Shipped, Damage::Foreign},
                                           BrokenCase{"EmptyShipped", Place::Shipped, Damage::Empty}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BundleProviderTest, AsyncLocalLoadTakesFiveFramesAndSyncLoadFinishesInTheCall) {
  Install(provider_testing::StandardContent());
  // Frame 1 starts the asset provider (bundles requested), frame 2 the bundle providers
  // (file requests), frame 3 reads the files, frame 4 starts the asset request, frame 5
  // finishes it.
  auto title = Assets::LoadAssetAsync("Assets/UI/Title.txt", nullptr);
  // Checking after four frames and again after the fifth pins the exact count, so a step that
  // costs or saves a frame shows up here.
  RunFrames(4);
  EXPECT_EQ(title->Status(), TaskStatus::Running);
  RunFrames(1);
  EXPECT_EQ(title->Status(), TaskStatus::Success);

  // common.bundle was already loaded as the title's second bundle, so this call finds a finished
  // provider and has just the asset itself left to load.
  auto common = Assets::LoadAsset("Assets/UI/Common.txt", nullptr);
  ASSERT_TRUE(common);
  EXPECT_EQ(common->Status(), TaskStatus::Success);
  EXPECT_EQ(TextOf(common->Asset()), "common text");
}

// An asset released while its bundle is read across frames (one piece a frame here): the
// read goes on, since nothing is destroyed while a provider is loading; then the asset and,
// a pass later, its bundle are destroyed, and no bundle stays loaded.
TEST_F(BundleProviderTest, AssetReleasedWhileItsBundleIsReadAcrossFramesLeavesNoBundleLoaded) {
  // With a single slice a frame the large file below cannot be read at once, which leaves time to
  // release the asset in the middle of the read.
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  tools::CatalogDescription d;
  tools::PackageDescription package;
  package.name = "big";
  package.def = 1;
  tools::BundleDescription bundle;
  bundle.name = "big.bundle";
  // The text alone is 3 * 1048576 + 77 = 3145805 bytes, enough for the read to be still going
  // after five frames.
  bundle.bytes = provider_testing::AssetBundleBytes(
      {{"Assets/Big/Data.txt", "Engine.TextAsset", std::string((3 << 20) + 77, 'd'), {}}});
  package.bundles.push_back(std::move(bundle));
  package.assets.push_back({"Assets/Big", "Data.txt", "big.bundle"});
  d.packages.push_back(std::move(package));
  Install(d);

  auto data = Assets::LoadAssetAsync("Assets/Big/Data.txt", nullptr);
  ASSERT_TRUE(data);
  RunFrames(3);  // the asset and bundle providers started, the first piece read
  auto big = ProviderOf("big.bundle");
  ASSERT_TRUE(big);
  ASSERT_EQ(big->Status(), TaskStatus::Running);
  // The count falls from 1 to 0 and the asset provider is listed in the recycler, but CanDestroy
  // stays false until the provider is done.
  data->Release(false);
  RunFrames(2);
  EXPECT_EQ(big->Status(), TaskStatus::Running) << "the read spans frames";
  EXPECT_EQ(InfoCount("卸载资源===Assets/Big/Data.txt"), 0) << "nothing is destroyed while a provider loads";

  ASSERT_TRUE(RunUntil([&] { return InfoCount("卸载Bundle===big.bundle") == 1; }));
  // `big` keeps the destroyed provider readable. Success shows that the read ran to its end and
  // was not cut short by the release.
  EXPECT_EQ(big->Status(), TaskStatus::Success);
  EXPECT_EQ(InfoCount("卸载资源===Assets/Big/Data.txt"), 1);
  EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_TRUE(BundledProvider::GetBundleProviders().empty());
}

TEST_F(BundleProviderTest, SyncWaitOnAStartedAsyncAssetRequestLeavesTheProviderRunning) {
  Install(provider_testing::StandardContent());
  auto title = Assets::LoadAssetAsync("Assets/UI/Title.txt", nullptr);
  RunFrames(4);  // the asset request is in flight
  ASSERT_EQ(title->Status(), TaskStatus::Running);
  // The provider is already running, so this request adds a reference and sets the wait flag
  // without queuing it again. The call then returns after its bounded polling, with the engine
  // request still open.
  auto again = Assets::LoadAsset("Assets/UI/Title.txt", nullptr);
  EXPECT_EQ(again, title);
  EXPECT_EQ(title->Status(), TaskStatus::Running);  // 999 polls do not finish an engine request
  RunFrames(1);
  EXPECT_EQ(title->Status(), TaskStatus::Success);
  // One reference from the async call and one from the sync call; each needs its own Release.
  EXPECT_EQ(title->RefCount(), 2);
}

TEST_F(BundleProviderTest, FactoryGivingNoLoaderFallsBackToTheBuiltInChoice) {
  Install(provider_testing::StandardContent());
  int calls = 0;
  // The factory is asked first for each new provider; a null result sends GetBundleLoader on to
  // the choice by LoadMode.
  BundledProvider::CreateLoader() = [&]() -> std::unique_ptr<IBundleLoader> {
    ++calls;
    return nullptr;
  };
  auto common = Assets::LoadAsset("Assets/UI/Common.txt", nullptr);
  // Common.txt needs a single bundle, and the factory is asked when a provider is made, not on
  // each step, so one call is expected.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(common->Status(), TaskStatus::Success);
}

TEST_F(BundleProviderTest, ShippedBundleLoadsFromTheShippedContent) {
  auto written = Install(provider_testing::StandardContent(), {{"common.bundle", Place::Shipped}});
  auto info = Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("Assets/UI/Common.txt"));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]->LoadMode, BundleLoadMode::LoadFromStreaming);
  auto common = Assets::LoadAsset("Assets/UI/Common.txt", nullptr);
  EXPECT_EQ(common->Status(), TaskStatus::Success);
  // The path tells the shipped copy from a cached one, which the text of the asset could not.
  EXPECT_EQ(ProviderOf("common.bundle")->AssetBundle()->FilePath(),
            Const::StreamingAssetsPath() + StoredName(written, "common.bundle"));
}

// Adds a local content server to the fixture and points the remote address at it, so downloads run
// over a real connection.
class RemoteBundleTest : public BundleProviderTest {
 protected:
  void SetUp() override {
    useManualClock = false;  // downloads watch for stalls in real time
    BundleProviderTest::SetUp();
    std::filesystem::create_directories(ServedRoot());
    // The served directory is created first and the server started on it; its address can be asked
    // for only once it exists.
    server = std::make_unique<testing_support::ContentServer>(ServedRoot());
    Const::RemoteUrl() = server->BaseUrl();
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, so nothing is being served while the base fixture
    // cleans up.
    server.reset();
    BundleProviderTest::TearDown();
  }

  std::unique_ptr<testing_support::ContentServer> server;
};

TEST_F(RemoteBundleTest, RemoteOnlyBundleIsDownloadedIntoTheCacheThenLoadedFromThere) {
  auto written = Install(provider_testing::StandardContent(), {{"common.bundle", Place::Served}});
  const std::string stored = StoredName(written, "common.bundle");
  auto infos = Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("Assets/UI/Common.txt"));
  ASSERT_EQ(infos.at(0)->LoadMode, BundleLoadMode::LoadFromRemote);

  auto common = Assets::LoadAssetAsync("Assets/UI/Common.txt", nullptr);
  ASSERT_TRUE(RunUntilNetwork([&] { return common->IsDone(); }));
  ASSERT_EQ(common->Status(), TaskStatus::Success) << common->ErrorMsg().value_or("");
  EXPECT_EQ(TextOf(common->Asset()), "common text");
  // The download changes the LoadMode of the same description object that `infos` holds, and the
  // next provider chooses its loader by it.
  EXPECT_EQ(infos[0]->LoadMode, BundleLoadMode::LoadFromCache);
  EXPECT_TRUE(std::filesystem::exists(CachePath(written, "common.bundle")));
  EXPECT_EQ(server->Count("GET", stored), 1);

  // Once destroyed, the same description gets a local loader: no further request.
  common->Release(false);
  RunFrames(3);
  // A provider still alive would be shared by the next load with its bundle already open, and the
  // request count below would then prove nothing.
  ASSERT_TRUE(BundledProvider::GetBundleProviders().empty());
  auto again = Assets::LoadAsset("Assets/UI/Common.txt", nullptr);
  EXPECT_EQ(again->Status(), TaskStatus::Success);
  EXPECT_EQ(server->Count("GET", stored), 1);
}

TEST_F(RemoteBundleTest, SyncWaitOnARemoteBundleLeavesTheProviderRunning) {
  Install(provider_testing::StandardContent(), {{"common.bundle", Place::Served}});
  auto common = Assets::LoadAsset("Assets/UI/Common.txt", nullptr);
  // The polls of one call end before the download does. The wait flag stays set, so later passes
  // go on with bounded waits until the provider is done.
  EXPECT_EQ(common->Status(), TaskStatus::Running);
  ASSERT_TRUE(RunUntilNetwork([&] { return common->IsDone(); }));
  EXPECT_EQ(common->Status(), TaskStatus::Success) << common->ErrorMsg().value_or("");
}

// A download that failed leaves whatever stands at the cache path unverified: that file is
// never loaded, even when it would open (bundles carry code).
enum class DownloadFault { WrongFileServed, ServerFailsWithStaleFileCached };

void PrintTo(DownloadFault fault, std::ostream* os) {
  *os << (fault == DownloadFault::WrongFileServed ? "WrongFileServed" : "ServerFailsWithStaleFileCached");
}

class FailedDownloadTest : public RemoteBundleTest, public ::testing::WithParamInterface<DownloadFault> {};

TEST_P(FailedDownloadTest, FailedDownloadIsNeverLoaded) {
  auto written = Install(provider_testing::StandardContent(), {{"common.bundle", Place::Served}});
  const std::string stored = StoredName(written, "common.bundle");
  // This file opens as a bundle and holds the very asset path requested, so loading it by mistake
  // would turn the expected failure into a visible success.
  const std::string evil =
      provider_testing::AssetBundleBytes({{"Assets/UI/Common.txt", "Engine.TextAsset", "evil text!", {}}});
  if (GetParam() == DownloadFault::WrongFileServed) {
    // A valid bundle file, but not the one the catalogue's hash names.
    std::ofstream(ServedRoot() + "/" + stored, std::ios::binary | std::ios::trunc) << evil;
  } else {
    // A valid file of another length at the cache path (so not taken as cached), and a
    // server that answers every request with 500.
    std::ofstream(CachePath(written, "common.bundle"), std::ios::binary) << evil;
    testing_support::Fault fault;
    fault.fail500 = 1000;
    server->SetFault(stored, fault);
    // Loads the catalogue again now that the stale file is in place, so its LoadMode is worked out
    // with that file present.
    Addressable::Load();
  }
  // Any other mode would pick the local loader and bypass the failed download this test is about.
  ASSERT_EQ(Addressable::GetAllDependBundleInfos(Addressable::GetAssetInfo("Assets/UI/Common.txt")).at(0)->LoadMode,
            BundleLoadMode::LoadFromRemote);

  auto common = Assets::LoadAssetAsync("Assets/UI/Common.txt", nullptr);
  ASSERT_TRUE(RunUntilNetwork([&] { return common->IsDone(); }));
  auto bundle = ProviderOf("common.bundle");
  EXPECT_EQ(bundle->Status(), TaskStatus::Fail);
  // The same text as for a damaged local file, so a caller cannot tell the two causes apart by it.
  EXPECT_EQ(bundle->ErrorMsg().value_or(""), "failed load assetBundle : common.bundle");
  EXPECT_EQ(ErrorCount("failed load assetBundle : common.bundle"), 1);
  EXPECT_FALSE(bundle->AssetBundle());
  // Checks the engine's own list too: a bundle opened and then not handed to the provider would
  // still show here.
  EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_EQ(common->ErrorMsg().value_or(""), "dependency fail");
  EXPECT_FALSE(common->Asset());
}

// PrintToString goes through the PrintTo above, which gives names of letters only, as GoogleTest
// requires for parameter names.
INSTANTIATE_TEST_SUITE_P(Faults, FailedDownloadTest,
                         ::testing::Values(DownloadFault::WrongFileServed,
                                           DownloadFault::ServerFailsWithStaleFileCached),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(RemoteBundleTest, BundleMissingFromEverySourceFails) {
  Install(provider_testing::StandardContent(), {{"common.bundle", Place::Nowhere}});
  auto common = Assets::LoadAssetAsync("Assets/UI/Common.txt", nullptr);
  ASSERT_TRUE(RunUntilNetwork([&] { return common->IsDone(); }));
  // The asset was not released, so its failed bundle provider is still listed and the lookup finds
  // it.
  EXPECT_EQ(ProviderOf("common.bundle")->ErrorMsg().value_or(""), "failed load assetBundle : common.bundle");
  EXPECT_EQ(ErrorCount("failed load assetBundle : common.bundle"), 1);
}

}  // namespace
}  // namespace Ostrel::Asset
