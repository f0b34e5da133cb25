/*
 * Checks how Const forms its paths, when a changed folder or address takes effect, and what a
 * reset restores. The fixture supplies the engine folders; a test that changes one must do so
 * before its first use of Const for the change to count.
 */
#include "assets/const.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "engine/application.h"
#include "testing/engine_harness.h"

namespace Ostrel::Asset {
namespace {

class ConstTest : public testing_support::EngineTest {};

TEST_F(ConstTest, PathsAreFormedFromTheEngineFolders) {
  EXPECT_EQ(Const::SavePath(), PersistentPath() + "/Bundles/");
  EXPECT_EQ(Const::StreamingAssetsPath(), StreamingPath() + "/");
  EXPECT_EQ(Const::GetCachePath("version.json"), PersistentPath() + "/Bundles/version.json");
  EXPECT_EQ(Const::GetCacheTempPath("packages_abc.json"), PersistentPath() + "/Bundles/packages_abc.json.temp");
  EXPECT_EQ(Const::GetStreamingPath("ui_abc.bundle"), StreamingPath() + "/ui_abc.bundle");
}

TEST_F(ConstTest, SavePathIsFormedOnceUntilReset) {
  const std::string first = Const::SavePath();
  engine::Application::SetPersistentDataPath("/data/app");
  EXPECT_EQ(Const::SavePath(), first);
  testing_support::ResetAll();
  // Const has not been used since the reset, so this folder is the one its next call picks up.
  engine::Application::SetPersistentDataPath("/data/app");
  EXPECT_EQ(Const::SavePath(), "/data/app/Bundles/");
  EXPECT_EQ(Const::GetCachePath("version.json"), "/data/app/Bundles/version.json");
}

TEST_F(ConstTest, RemoteUrlIsTheContentServerSetting) {
  EXPECT_EQ(Const::RemoteUrl(), "http://127.0.0.1:8000/");
  EXPECT_EQ(Const::GetRemotePath("ui_abc.bundle"), "http://127.0.0.1:8000/Bundles/ui_abc.bundle");
  // The accessor returns a reference to the setting itself, so a write on either side shows on the
  // other.
  Const::RemoteUrl() = "https://cdn.test/game/";
  EXPECT_EQ(Settings::Current().contentServerUrl, "https://cdn.test/game/");
  Settings::Current().contentServerUrl = "https://other.test/";
  // A query passes through as it stands, with no escaping of "?" or "=".
  EXPECT_EQ(Const::GetRemotePath("version.json?t=5"), "https://other.test/Bundles/version.json?t=5");
}

TEST_F(ConstTest, SwitchesStartAtTheirDefaults) {
  EXPECT_FALSE(Const::Offline());
  EXPECT_FALSE(Const::Simulate());
  EXPECT_EQ(Const::DownloadTimeOut(), 10);
  Const::DownloadTimeOut() = 3;
  Const::Offline() = true;
  testing_support::ResetAll();
  EXPECT_EQ(Const::DownloadTimeOut(), 10);
  EXPECT_FALSE(Const::Offline());
  EXPECT_EQ(static_cast<int>(BundleLoadMode::LoadFromRemote), 3);
}

}  // namespace
}  // namespace Ostrel::Asset
