/*
 * Follows one needful set through a single test, first with no catalogue loaded, then with one
 * written to the save path and loaded. Later checks depend on the steps before them, so their
 * order matters.
 */
#include "assets/catalog/needful_packages.h"

#include <gtest/gtest.h>

#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "testing/engine_harness.h"
#include "tools/catalog_builder.h"

namespace Ostrel::Asset {
namespace {

class NeedfulPackagesTest : public testing_support::EngineTest {};

TEST_F(NeedfulPackagesTest, SetAndCatalogueDefaults) {
  // Before any catalogue only the set answers; a name may be added before its package exists.
  EXPECT_FALSE(NeedfulPackages::IsNeedfulPackage("base"));
  NeedfulPackages::AddNeedfulPackage("later");
  EXPECT_TRUE(NeedfulPackages::IsNeedfulPackage("later"));

  tools::PackageDescription base{"base", 1, {}, {}, {}};
  tools::PackageDescription optional{"optional", 0, {}, {}, {}};
  tools::PackageDescription repeated{"base", 0, {}, {}, {}};
  // Two packages share the name "base", with 1 first and 0 second, so the checks below show which
  // of them decides.
  tools::WriteCatalog({"1.0.0", 0, {base, optional, repeated}}, Const::SavePath());
  Addressable::Load();

  // Drops "later", so the answers that follow come from the catalogue alone.
  NeedfulPackages::RemoveAllNeedful();
  EXPECT_TRUE(NeedfulPackages::IsNeedfulPackage("base"));  // Def 1 of the first "base"
  EXPECT_FALSE(NeedfulPackages::IsNeedfulPackage("optional"));
  EXPECT_FALSE(NeedfulPackages::IsNeedfulPackage("nowhere"));
  EXPECT_FALSE(NeedfulPackages::IsNeedfulPackage("Optional"));

  NeedfulPackages::AddNeedfulPackage("optional");
  NeedfulPackages::AddNeedfulPackage("optional");
  EXPECT_TRUE(NeedfulPackages::IsNeedfulPackage("optional"));
  NeedfulPackages::RemoveNeedfulPackage("optional");  // one entry, so one removal clears it
  EXPECT_FALSE(NeedfulPackages::IsNeedfulPackage("optional"));
  // Removing a name that is not in the set does nothing, and removal leaves a package's `Def` as
  // it was.
  NeedfulPackages::RemoveNeedfulPackage("never-added");
  NeedfulPackages::RemoveNeedfulPackage("base");
  EXPECT_TRUE(NeedfulPackages::IsNeedfulPackage("base"));
}

}  // namespace
}  // namespace Ostrel::Asset
