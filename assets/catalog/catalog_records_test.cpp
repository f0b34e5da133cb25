/*
 * Pins how the catalogue records derive names and match tags. The version record forms its file
 * name from Hash at each call, while a bundle keeps the stored name of its first call and builds
 * its place paths from that kept name.
 */
#include "assets/catalog/catalog_records.h"

#include <gtest/gtest.h>

#include "testing/engine_harness.h"

namespace Ostrel::Asset {
namespace {

class CatalogRecordsTest : public testing_support::EngineTest {};

TEST_F(CatalogRecordsTest, NameHashOfVersionFollowsHashWhileTheBundleOneIsFixed) {
  VersionData version;
  version.Hash = "abc";
  EXPECT_EQ(version.NameHash(), "packages_abc.json");
  version.Hash = "def";
  EXPECT_EQ(version.NameHash(), "packages_def.json");

  BundleData bundle;
  bundle.Name = "ui.bundle";
  bundle.Hash = "abc";
  EXPECT_EQ(bundle.NameHash(), "ui_abc.bundle");
  // NameHash() has already been called, so the kept "ui_abc.bundle" outlasts both changes, and the
  // paths below follow it instead of "other.ab".
  bundle.Hash = "def";
  bundle.Name = "other.ab";
  EXPECT_EQ(bundle.NameHash(), "ui_abc.bundle");
  EXPECT_EQ(bundle.CachedDataFilePath(), PersistentPath() + "/Bundles/ui_abc.bundle");
  EXPECT_EQ(bundle.StreamingFilePath(), StreamingPath() + "/ui_abc.bundle");
}

TEST_F(CatalogRecordsTest, HasTagTable) {
  struct Case {
    std::vector<std::string> own;
    std::vector<std::string> asked;
    bool expected;
  };
  // The {"ui", "hud"} row asks for "x" first, so the search must go on past a miss.
  const std::vector<Case> cases = {
      {{}, {}, false},
      {{}, {"ui"}, false},
      {{"ui"}, {}, false},
      {{"ui", "hud"}, {"x", "hud"}, true},
      {{"ui"}, {"UI"}, false},  // ordinal comparison
      {{"ui"}, {"map"}, false},
  };
  for (const auto& c : cases) {
    AssetData asset;
    asset.SetTags(c.own);
    EXPECT_EQ(asset.HasTag(c.asked), c.expected);
  }
}

}  // namespace
}  // namespace Ostrel::Asset
