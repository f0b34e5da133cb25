/*
 * Builds content into a temporary folder and checks the result from the reading side: catalogue
 * files are parsed again and bundles are opened through engine::AssetBundle. One test starts from
 * a source folder on disk, others from descriptions made in code or by SyntheticContent. Two
 * further tests feed in bad input and check the exception type, and for source folders also the
 * message. Catalogue references are indices within a package, so many expected numbers follow from
 * the order in which bundles and assets are listed.
 */
#include "tools/bundle_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "assets/catalog/catalog_records.h"
#include "assets/util.h"
#include "engine/asset_bundle.h"
#include "engine/asset_object.h"
#include "engine/object.h"
#include "engine/scene_loading.h"
#include "testing/engine_harness.h"

namespace tools {
namespace {

using Ostrel::Asset::Util;

class BundleBuilderTest : public testing_support::EngineTest {
 protected:
  // A source folder with a manifest: a texture with two sprites, a text with an alias,
  // a shared bundle and a scene bundle, in package "base"; package "extra" with Def 0.
  std::string WriteSourceFolder() {
    Dir().Write("src/Assets/UI/Icon.png", "png-bytes");
    // Each line of the ".sub" file gives a type and a name, here the two sprites that belong to
    // Icon.png.
    Dir().Write("src/Assets/UI/Icon.png.sub", "Sprite Icon_0\nSprite Icon_1\n");
    Dir().Write("src/Assets/UI/Title.txt", "title text");
    Dir().Write("src/Assets/Common/Shared.json", "{}");
    Dir().Write("src/Assets/Scenes/Battle.scene", "Player\nCamera\n");
    // The explicit length keeps all three bytes; built from the literal alone, the string would
    // stop at the leading zero and be empty.
    Dir().Write("src/Assets/Extra/Bonus.bytes", std::string("\0\1\2", 3));
    Dir().Write("src/content.json", R"({
      "AppVer": "1.9.0", "BuildTime": 7,
      "Packages": [
        { "Name": "base", "Def": 1, "Bundles": [
            { "Name": "ui.bundle", "Deps": ["common.bundle"], "Tags": ["ui"],
              "Assets": ["Assets/UI/Icon.png", { "Path": "Assets/UI/Title.txt", "Address": "title" }] },
            { "Name": "common.bundle", "Assets": ["Assets/Common/Shared.json"] },
            { "Name": "scenes.bundle", "Deps": ["common.bundle"], "Assets": ["Assets/Scenes/Battle.scene"] } ] },
        { "Name": "extra", "Def": 0, "Bundles": [
            { "Name": "extra.bundle", "Assets": ["Assets/Extra/Bonus.bytes"] } ] } ] })");
    return Dir() / "src";
  }
};

TEST_F(BundleBuilderTest, FolderRoundTripThroughBundleFilesAndCatalogue) {
  const auto out = Dir() / "cache";
  const auto written = BuildFromFolder(WriteSourceFolder(), out);

  const auto version = Util::ReadJson<Ostrel::Asset::VersionData>(out + "/version.json");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->AppVer, "1.9.0");
  // The packages file has no fixed name, so it can only be found through the version record that
  // was just read.
  const auto packages = Util::ReadJson<Ostrel::Asset::VersionPackageData>(out + "/" + version->NameHash());
  ASSERT_NE(packages, nullptr);
  ASSERT_EQ(packages->Packages.size(), 2u);
  const auto& base = *packages->Packages[0];
  EXPECT_EQ(packages->Packages[1]->Def, 0);
  ASSERT_EQ(base.Bundles.size(), 3u);
  // "common.bundle" is listed second in its package, so the dependency is stored as index 1.
  EXPECT_EQ(base.Bundles[0]->Deps, std::vector<int32_t>{1});
  EXPECT_EQ(base.Bundles[0]->Tags, std::vector<std::string>{"ui"});
  ASSERT_EQ(base.Assets.size(), 4u);
  EXPECT_EQ(base.Assets[1]->Address, "title");
  // The ui bundle adds two assets and the common bundle one, so the scene is the fourth asset, at
  // index 3, and its bundle has index 2.
  EXPECT_EQ(base.Dirs[static_cast<std::size_t>(base.Assets[3]->Dir)], "Assets/Scenes");
  EXPECT_EQ(base.Assets[3]->Bundle, 2);

  // Every bundle lies under its stored name, with the recorded digest and size.
  ASSERT_EQ(written.bundlePaths.size(), 4u);
  // bundlePaths runs over both packages, while these records come from "base" alone. The loop
  // stops at 3 because the fourth path belongs to "extra".
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& record = *base.Bundles[i];
    EXPECT_EQ(written.bundlePaths[i], out + "/" + Util::NameAddHash(record.Name, record.Hash));
    EXPECT_EQ(Util::ComputeHash(written.bundlePaths[i]), record.Hash);
    EXPECT_EQ(Util::GetFileSize(written.bundlePaths[i]), record.Size);
  }

  auto ui = engine::AssetBundle::LoadFromFile(written.bundlePaths[0]);
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->LoadAsset<engine::TextAsset>("Assets/UI/Title.txt")->text(), "title text");
  // Asking for the Sprite type leaves out the texture itself, so two objects come back and not
  // three.
  const auto sprites = ui->LoadAssetWithSubAssets("Assets/UI/Icon.png", &engine::TypeOf<engine::Sprite>());
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[1]->Name(), "Icon_1");
  EXPECT_TRUE(ui->LoadAsset<engine::Texture2D>("Assets/UI/Icon.png"));

  auto extra = engine::AssetBundle::LoadFromFile(written.bundlePaths[3]);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->LoadAsset<engine::TextAsset>("Assets/Extra/Bonus.bytes")->bytes(), std::string("\0\1\2", 3));

  auto scenes = engine::AssetBundle::LoadFromFile(written.bundlePaths[2]);
  ASSERT_TRUE(scenes);
  EXPECT_TRUE(scenes->isStreamedSceneAssetBundle());
  // The scene is loaded by its bare file name, without folder or extension, once its bundle is
  // open. "Camera" is the second line of the scene's source text, so finding it shows that the
  // content survived the trip.
  ASSERT_TRUE(engine::SceneLoading::LoadScene("Battle", engine::LoadSceneMode::Single));
  EXPECT_TRUE(engine::GameObject::Find("Camera"));
}

TEST_F(BundleBuilderTest, DescriptionWrittenInCodeBuildsTheSameWay) {
  ContentSource content;
  content.packages.push_back(PackageSource{
      "base",
      1,
      {BundleSource{"data.bundle",
                    {{"Assets/ResRaw/Scripts/Game.dll.bytes", std::nullopt, std::string("\x7f" "ELF", 4), {}, std::nullopt},
                     {"Assets/Data/atlas.bin", "Engine.Texture2D", "raw", {{"a", "Engine.Sprite", ""}}, "atlas"}},
                    {},
                    {}}}});
  // WriteCatalog creates both levels of this output path when they are missing.
  const auto written = BuildContent(content, Dir() / "served/Bundles");
  ASSERT_EQ(written.bundlePaths.size(), 1u);
  auto bundle = engine::AssetBundle::LoadFromFile(written.bundlePaths[0]);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset<engine::TextAsset>("Assets/ResRaw/Scripts/Game.dll.bytes")->bytes(),
            std::string("\x7f" "ELF", 4));
  // Loading the texture's own path as a Sprite yields its sub-asset, hence the name "a".
  EXPECT_EQ(bundle->LoadAsset<engine::Sprite>("Assets/Data/atlas.bin")->Name(), "a");
  EXPECT_EQ(written.packages->Packages[0]->Assets[1]->Address, "atlas");
}

TEST_F(BundleBuilderTest, RefusesContentItCannotBuild) {
  const auto scene = BundleAssetSource{"Assets/Scenes/A.scene", std::nullopt, "Root", {}, std::nullopt};
  const auto text = BundleAssetSource{"Assets/T/a.txt", std::nullopt, "x", {}, std::nullopt};
  const auto flat = BundleAssetSource{"a.txt", std::nullopt, "x", {}, std::nullopt};
  // The cases fail at different stages: the first two in BuildBundleBytes, the third in
  // DescribeAsset, and the last two in WriteCatalog, when the bundle name is checked and the
  // dependency is looked up. All must surface as std::invalid_argument.
  const std::vector<std::pair<const char*, BundleSource>> cases = {
      {"scenes mixed with assets", {"mixed.bundle", {scene, text}, {}, {}}},
      {"one path twice", {"twice.bundle", {text, text}, {}, {}}},
      {"a path without a folder", {"flat.bundle", {flat}, {}, {}}},
      {"a name leaving the folder", {"../evil.bundle", {text}, {}, {}}},
      {"an unknown dependency", {"deps.bundle", {text}, {"nowhere.bundle"}, {}}},
  };
  for (const auto& [what, bundle] : cases) {
    ContentSource content;
    content.packages.push_back(PackageSource{"base", 1, {bundle}});
    EXPECT_THROW(BuildContent(content, Dir() / "out"), std::invalid_argument) << what;
  }
  EXPECT_FALSE(std::filesystem::exists(Dir() / "evil.bundle"));
}

TEST_F(BundleBuilderTest, RefusesBadSourceFoldersNamingTheCause) {
  // This file really exists one level above the source folders, so the "../secret.txt" case must
  // be refused for its path and cannot pass merely because nothing is there to read.
  Dir().Write("secret.txt", "outside");
  const std::vector<std::pair<std::string, std::string>> manifests = {
      {"", "cannot read the manifest"},
      {"{ not json", "malformed manifest"},
      {R"({"Packages": [{"Name": "p", "Bundles": [{"Name": "b.bundle", "Assets": [7]}]}]})", "a path or an object"},
      {R"({"Packages": [{"Name": "p", "Bundles": [{"Name": "b.bundle", "Assets": ["Assets/None.txt"]}]}]})",
       "cannot read source file"},
      {R"({"Packages": [{"Name": "p", "Bundles": [{"Name": "b.bundle", "Assets": ["../secret.txt"]}]}]})",
       "unsafe source path"},
      {R"({"Packages": [{"Name": "p", "Bundles": [{"Name": "b.bundle", "Deps": "x", "Assets": []}]}]})",
       "must be a list"},
  };
  int n = 0;
  for (const auto& [manifest, reason] : manifests) {
    const std::string folder = Dir() / ("src" + std::to_string(n++));
    std::filesystem::create_directories(folder);
    // Dir().Write takes a path relative to the test folder, so the prefix and its slash are cut
    // off, leaving for example "src1/content.json".
    if (!manifest.empty()) Dir().Write(folder.substr(Dir().Str().size() + 1) + "/content.json", manifest);
    try {
      ReadSourceFolder(folder);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without ending the
      // test, so the remaining manifests are still tried.
      ADD_FAILURE() << "accepted: " << manifest;
    } catch (const std::runtime_error& e) {
      // Only std::runtime_error is caught, so a json exception that slipped out of
      // ReadSourceFolder unconverted would fail the test.
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("content.json"), std::string::npos) << e.what();
    }
  }
}

TEST_F(BundleBuilderTest, SyntheticContentSpreadsAssetsOverBundles) {
  const auto written = BuildContent(SyntheticContent(10, 3), Dir() / "syn");
  ASSERT_EQ(written.bundlePaths.size(), 3u);
  EXPECT_EQ(written.packages->Packages[0]->Assets.size(), 10u);
  auto bundle = engine::AssetBundle::LoadFromFile(written.bundlePaths[1]);
  ASSERT_TRUE(bundle);
  // Of assets 0 to 9, numbers 1, 4 and 7 leave remainder 1 when divided by 3, so the second bundle
  // holds three.
  EXPECT_EQ(bundle->GetAllAssetNames().size(), 3u);
  EXPECT_EQ(bundle->LoadAsset<engine::TextAsset>("Assets/Gen/1/asset4.txt")->text(), "asset 4");
}

}  // namespace
}  // namespace tools
