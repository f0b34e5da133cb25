/*
 * Checks WriteCatalog without the bundle encoder, using plain strings as bundle bytes. The first
 * test compares the returned records with the files on disk, recomputing digests and sizes from
 * the files and parsing the catalogue again. The second checks that descriptions which cannot be
 * resolved or stored are refused with std::invalid_argument.
 */
#include "tools/catalog_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/util.h"
#include "testing/engine_harness.h"

namespace tools {
namespace {

using Ostrel::Asset::Util;

class CatalogBuilderTest : public testing_support::EngineTest {};

TEST_F(CatalogBuilderTest, WritesFilesWithTheirRealDigestsAndSizes) {
  BundleDescription ui;
  ui.name = "ui.bundle";
  ui.bytes = "ui bytes";
  ui.deps = {"common.bundle"};
  ui.tags = {"ui"};
  BundleDescription common;
  common.name = "common.bundle";
  common.bytes = std::string("\0\1\2", 3);
  // "Assets/First" is listed up front though no asset lies in it, and ui.bundle depends on a
  // bundle that comes later in the list.
  PackageDescription package{"base", 1, {"Assets/First"}, {ui, common},
                             {{"Assets/UI", "Icon.png", "ui.bundle", "icon", std::nullopt, std::nullopt},
                              {"Assets/UI", "Logo.png", "common.bundle", std::nullopt, std::nullopt, std::nullopt}}};
  const auto out = Dir() / "out";
  const auto written = WriteCatalog({"1.9.0", 42, {package}}, out);

  const std::string packagesText = testing_support::ReadFile(written.packagesPath);
  // One digest was computed from the text in memory and the other comes from the file, so they
  // match only if the text was written unchanged.
  EXPECT_EQ(written.version->Hash, Util::ComputeHash(written.packagesPath));
  EXPECT_EQ(written.version->Size, static_cast<int64_t>(packagesText.size()));
  EXPECT_EQ(written.packagesPath, out + "/packages_" + written.version->Hash + ".json");
  const auto version = Util::ReadJson<Ostrel::Asset::VersionData>(out + "/version.json");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->Hash, written.version->Hash);
  EXPECT_EQ(version->AppVer, "1.9.0");
  EXPECT_EQ(version->BuildTime, 42);

  const auto& bundles = written.packages->Packages.at(0)->Bundles;
  ASSERT_EQ(written.bundlePaths.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(written.bundlePaths[i], out + "/" + Util::NameAddHash(bundles[i]->Name, bundles[i]->Hash));
    EXPECT_EQ(Util::ComputeHash(written.bundlePaths[i]), bundles[i]->Hash);
    EXPECT_EQ(Util::GetFileSize(written.bundlePaths[i]), bundles[i]->Size);
  }
  EXPECT_EQ(bundles[0]->Deps, std::vector<int32_t>{1});
  const auto& assets = written.packages->Packages.at(0)->Assets;
  // The listed folder keeps index 0 although it is unused. Both assets share the single added
  // entry, "Assets/UI", at index 1.
  EXPECT_EQ(written.packages->Packages.at(0)->Dirs, (std::vector<std::string>{"Assets/First", "Assets/UI"}));
  EXPECT_EQ(assets[0]->Dir, 1);
  EXPECT_EQ(assets[1]->Bundle, 1);
  // Logo.png has no address of its own, so its folder and name are joined to make one.
  EXPECT_EQ(assets[1]->Address, "Assets/UI/Logo.png");

  // The checks above used the records in memory; this reads the packages file to show that they
  // also survive as JSON.
  const auto read = Util::ReadJson<Ostrel::Asset::VersionPackageData>(written.packagesPath);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Packages.at(0)->Bundles.at(0)->Tags, std::vector<std::string>{"ui"});
}

TEST_F(CatalogBuilderTest, RefusesDescriptionsItCannotWrite) {
  // The package has no bundles, so the asset's bundle name cannot be turned into an index.
  PackageDescription unknown{"base", 1, {}, {}, {{"Assets", "a.png", "missing.bundle", {}, {}, {}}}};
  EXPECT_THROW(WriteCatalog({"1", 0, {unknown}}, Dir() / "out"), std::invalid_argument);
  BundleDescription escaping;
  escaping.name = "../escape.bundle";
  // The bytes matter here, since the name is checked only for a bundle that is to be written.
  escaping.bytes = "x";
  PackageDescription withEscape{"base", 1, {}, {escaping}, {}};
  EXPECT_THROW(WriteCatalog({"1", 0, {withEscape}}, Dir() / "out"), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(Dir() / "escape_2d06800538d394c2.bundle"));
}

}  // namespace
}  // namespace tools
