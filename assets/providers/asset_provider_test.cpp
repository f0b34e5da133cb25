// Asset providers and the bundle asset loader on real bundle files.

#include "assets/providers/asset_provider.h"

#include <gtest/gtest.h>

#include <fstream>

#include "assets/assets.h"
#include "assets/catalog/addressable.h"
#include "assets/loaders/asset_loader_from_bundle.h"
#include "assets/providers/bundle_provider.h"
#include "assets/providers/provider_test_support.h"
#include "engine/asset_object.h"

namespace Ostrel::Asset {
namespace {

using provider_testing::Place;
using provider_testing::TextOf;

class AssetProviderTest : public provider_testing::ProviderTest {};

// Forwards to the real catalogue, except that it cannot name any asset's bundles.
class NoBundlesImpl final : public IAddressableImpl {
 public:
  // Made directly rather than through Addressable's handler factory, because the test points that
  // factory at this very class.
  NoBundlesImpl() : _real(AddressableRuntimeImpl::CreateInstance()) {}
  void Load() override { _real->Load(); }
  void UpdateBundleInfo(std::string_view name) override { _real->UpdateBundleInfo(name); }
  std::shared_ptr<VersionData> GetVersionData() override { return _real->GetVersionData(); }
  std::shared_ptr<PackageData> GetPackageData(std::string_view name) override { return _real->GetPackageData(name); }
  AssetInfoPtr GetAssetInfo(std::string_view path, const engine::Type* type) override {
    return _real->GetAssetInfo(path, type);
  }
  BundleInfoPtr GetBundleInfo(const AssetInfoPtr& info) override { return _real->GetBundleInfo(info); }
  BundleInfoPtr GetBundleInfo(const std::shared_ptr<BundleData>& data) override { return _real->GetBundleInfo(data); }
  std::vector<BundleInfoPtr> GetAllBundleInfo() override { return _real->GetAllBundleInfo(); }
  // With no bundles named, the dependency has no main bundle to load from, which is the failure
  // the test is after.
  std::vector<BundleInfoPtr> GetAllDependBundleInfos(const AssetInfoPtr&) override { return {}; }

 private:
  std::shared_ptr<IAddressableImpl> _real;
};

// The order matters as well as the count: loading takes the asset from the main bundle, so the
// asset's own bundle is expected at index 0 and what it depends on after it.
TEST_F(AssetProviderTest, DependencyIsTheOwnBundleThenItsDirectDependencies) {
  Install(provider_testing::StandardContent());
  auto icon = Assets::LoadAsset("Assets/UI/Icon.png", nullptr);
  ASSERT_EQ(icon->Status(), TaskStatus::Success);
  const auto& providers = BundledProvider::GetBundleProviders();
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0]->BundleInfo()->Bundle->Name, "ui.bundle");
  EXPECT_EQ(providers[1]->BundleInfo()->Bundle->Name, "common.bundle");
}

// Damages only the bundle that the asset's own bundle depends on. The own bundle still opens, so
// the failure can come only from the dependency as a whole.
TEST_F(AssetProviderTest, FailingDependencyFailsTheAssetWithoutLoadingIt) {
  auto written = Install(provider_testing::StandardContent());
  const std::string common = CachePath(written, "common.bundle");
  std::string bytes = testing_support::ReadFile(common);
  // XOR with a non-zero value changes the byte whatever it held, so the damage never depends on
  // the content.
  bytes[bytes.size() / 2] ^= 0x5a;  // same length: still counts as cached
  std::ofstream(common, std::ios::binary | std::ios::trunc) << bytes;

  auto title = Assets::LoadAssetAsync("Assets/UI/Title.txt", nullptr);
  ASSERT_TRUE(RunUntil([&] { return title->IsDone(); }));
  EXPECT_EQ(title->Status(), TaskStatus::Fail);
  EXPECT_EQ(title->ErrorMsg().value_or(""), "dependency fail");
  EXPECT_EQ(ErrorCount("error"), 1);
  EXPECT_FALSE(title->Asset());
  // Its own bundle loaded; nothing was taken from it.
  ASSERT_EQ(BundledProvider::GetBundleProviders().at(0)->Status(), TaskStatus::Success);
  auto ui = BundledProvider::GetBundleProviders()[0]->AssetBundle();
  EXPECT_TRUE(ui);
}

TEST_F(AssetProviderTest, AssetWhoseBundleTheCatalogueCannotNameFailsWithError) {
  Install(provider_testing::StandardContent());
  // The factory has to be replaced before Load, which builds the catalogue through it.
  Addressable::CreateHandler() = [] { return std::make_shared<NoBundlesImpl>(); };
  Addressable::Load();
  auto title = Assets::LoadAsset("Assets/UI/Title.txt", nullptr);
  EXPECT_EQ(title->Status(), TaskStatus::Fail);
  // This path puts "error" into the provider and logs "error1", while a failed dependency puts
  // "dependency fail" there and logs "error". The two texts must be kept apart when either is
  // changed.
  EXPECT_EQ(title->ErrorMsg().value_or(""), "error");
  EXPECT_EQ(ErrorCount("error1"), 1);
}

// Success alone does not promise an object, so callers have to check the asset too. Both the plain
// and the sub-asset request are covered, one synchronous and one not.
TEST_F(AssetProviderTest, AssetMissingFromItsBundleSucceedsWithNoAsset) {
  Install(provider_testing::StandardContent());
  auto sync = Assets::LoadAsset("Assets/UI/Missing.txt", nullptr);
  EXPECT_EQ(sync->Status(), TaskStatus::Success);
  EXPECT_FALSE(sync->Asset());
  // Asking for sprites gives a description of its own. With a null type this request would share
  // the plain provider above, whose list is empty anyway, and would prove nothing.
  auto all = Assets::LoadAssetAllAsync("Assets/UI/Missing.txt", &engine::TypeOf<engine::Sprite>());
  ASSERT_TRUE(RunUntil([&] { return all->IsDone(); }));
  EXPECT_EQ(all->Status(), TaskStatus::Success);
  EXPECT_TRUE(all->AllAsset().empty());
  EXPECT_TRUE(Log().Texts(engine::LogLevel::Error).empty());
}

// Both requests use the same path and a null type, so they meet in one description and one
// provider. The second only raises the count from 1 to 2; the load keeps the plain kind of the
// first, filling the single asset and leaving the list empty.
TEST_F(AssetProviderTest, PlainThenAllRequestShareTheProviderAndItsFirstKind) {
  Install(provider_testing::StandardContent());
  auto plain = Assets::LoadAssetAsync("Assets/UI/Icon.png", nullptr);
  auto all = Assets::LoadAssetAllAsync("Assets/UI/Icon.png", nullptr);
  EXPECT_EQ(plain, all);
  EXPECT_EQ(plain->RefCount(), 2);
  ASSERT_TRUE(RunUntil([&] { return plain->IsDone(); }));
  EXPECT_FALSE(all->IsAll());
  EXPECT_TRUE(all->Asset());
  EXPECT_TRUE(all->AllAsset().empty());
}

// One request for the icon: the type asked for (null for any), the object names expected in order,
// and whether to load synchronously.
struct SubAssetCase {
  const char* name;
  const engine::Type* type;
  std::vector<std::string> names;
  bool sync;
};

// Test names and values print as the case name: the case holds pointers.
void PrintTo(const SubAssetCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, since the fixture already brings the test base class and
// TestWithParam would bring it a second time.
class SubAssetTest : public AssetProviderTest, public ::testing::WithParamInterface<SubAssetCase> {};

// The icon holds a texture "Icon" and the sprites "Icon_0" and "Icon_1". A null type yields all
// three, the sprite type drops the main asset and yields two, the texture type yields one, and the
// text type yields an empty list that is still a Success.
TEST_P(SubAssetTest, LoadWithSubAssetsKeepsThoseOfTheType) {
  Install(provider_testing::StandardContent());
  std::shared_ptr<AssetProvider> icon;
  if (GetParam().sync) {
    icon = Assets::LoadAssetAll("Assets/UI/Icon.png", GetParam().type);
  } else {
    icon = Assets::LoadAssetAllAsync("Assets/UI/Icon.png", GetParam().type);
    ASSERT_TRUE(RunUntil([&] { return icon->IsDone(); }));
  }
  ASSERT_EQ(icon->Status(), TaskStatus::Success);
  EXPECT_FALSE(icon->Asset());
  std::vector<std::string> names;
  // A dead handle becomes a visible "<null>" in the comparison instead of being dereferenced.
  for (const auto& h : icon->AllAsset()) names.push_back(h ? h->Name() : "<null>");
  EXPECT_EQ(names, GetParam().names);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, SubAssetTest,
    ::testing::Values(SubAssetCase{"AnyTypeAsync", nullptr, {"Icon", "Icon_0", "Icon_1"}, false},
                      SubAssetCase{"SpriteSync", &engine::TypeOf<engine::Sprite>(), {"Icon_0", "Icon_1"}, true},
                      SubAssetCase{"TextureAsync", &engine::TypeOf<engine::Texture2D>(), {"Icon"}, false},
                      SubAssetCase{"TextSync", &engine::TypeOf<engine::TextAsset>(), {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// One path asked for with three types gives three descriptions, and so three asset providers. Each
// retains the same two bundle providers once, hence two bundles in the list and a count of 3 on
// the first.
TEST_F(AssetProviderTest, TypeKeysSeparateProvidersThatShareTheBundles) {
  Install(provider_testing::StandardContent());
  auto anyType = Assets::LoadAsset("Assets/UI/Title.txt", nullptr);
  auto text = Assets::LoadAsset<engine::TextAsset>("Assets/UI/Title.txt");
  auto sprite = Assets::LoadAsset<engine::Sprite>("Assets/UI/Title.txt");
  EXPECT_NE(anyType, text);
  EXPECT_NE(text, sprite);
  EXPECT_EQ(anyType->AssetInfo()->GUID(), "Assets/UI/Title.txt[null]");
  EXPECT_EQ(text->AssetInfo()->GUID(), "Assets/UI/Title.txt[TextAsset]");
  EXPECT_EQ(BundledProvider::GetBundleProviders().size(), 2u);
  EXPECT_EQ(BundledProvider::GetBundleProviders()[0]->RefCount(), 3);
  EXPECT_EQ(TextOf(text->Asset()), "title text");
  EXPECT_TRUE(text->AssetAs<engine::TextAsset>());
  EXPECT_FALSE(text->AssetAs<engine::Sprite>());
  EXPECT_EQ(sprite->Status(), TaskStatus::Success);
  EXPECT_FALSE(sprite->Asset());  // the bundle holds no sprite by that name
}

// Destruction takes two frames: the first destroys the asset provider, whose loader releases the
// bundles, and only the next one finds those bundles unused and unloads them.
TEST_F(AssetProviderTest, ReleaseUnloadsTheAssetThenItsBundlesInTheNextWave) {
  Install(provider_testing::StandardContent());
  auto title = Assets::LoadAsset("Assets/UI/Title.txt", nullptr);
  // A copy of the handle, which watches the object without keeping it alive; that is how the end
  // of the bundle is seen below.
  const auto object = title->Asset();
  ASSERT_TRUE(object);
  title->Release(false);
  RunFrames(1);
  EXPECT_EQ(InfoCount("卸载资源===Assets/UI/Title.txt"), 1);
  EXPECT_TRUE(AssetProvider::GetAssetProviders().empty());
  EXPECT_EQ(BundledProvider::GetBundleProviders().size(), 2u);
  EXPECT_TRUE(object);  // objects go with their bundle, not with the asset provider
  RunFrames(1);
  EXPECT_EQ(InfoCount("卸载Bundle===ui.bundle"), 1);
  EXPECT_EQ(InfoCount("卸载Bundle===common.bundle"), 1);
  EXPECT_FALSE(object);

  // A new request after destruction loads again.
  auto again = Assets::LoadAsset("Assets/UI/Title.txt", nullptr);
  // `title` still holds the destroyed provider, so its address cannot be reused and the comparison
  // is reliable.
  EXPECT_NE(again, title);
  EXPECT_EQ(TextOf(again->Asset()), "title text");
}

// The release comes while the load is meant to be under way. Ending in Success shows that the load
// ran to its end before the provider was destroyed, and the bundle providers then go in their
// turn.
TEST_F(AssetProviderTest, ReleaseBeforeDoneDestroysOnlyOnceDone) {
  Install(provider_testing::StandardContent());
  auto title = Assets::LoadAssetAsync("Assets/UI/Title.txt", nullptr);
  RunFrames(2);
  title->Release(false);
  ASSERT_TRUE(RunUntil([&] { return title->IsDestroyed(); }));
  EXPECT_EQ(title->Status(), TaskStatus::Success);
  ASSERT_TRUE(RunUntil([&] { return BundledProvider::GetBundleProviders().empty(); }));
}

// Loading the catalogue again makes new description objects, and providers are found by the
// object, not by its GUID. The same path therefore gets a second asset provider with two bundle
// providers of its own, making four, since `first` was not released.
TEST_F(AssetProviderTest, RebuiltCatalogueGivesNewProvidersBesideTheOldOnes) {
  Install(provider_testing::StandardContent());
  auto first = Assets::LoadAsset("Assets/UI/Title.txt", nullptr);
  Addressable::Load();
  auto second = Assets::LoadAsset("Assets/UI/Title.txt", nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(BundledProvider::GetBundleProviders().size(), 4u);
  EXPECT_EQ(second->Status(), TaskStatus::Success);
  EXPECT_EQ(TextOf(second->Asset()), "title text");
}

}  // namespace
}  // namespace Ostrel::Asset
