/*
 * Loads settings from files written to the fixture's directory and reads the result back through
 * Settings::Current(). The tests cover which members a file changes, how each JSON type is taken,
 * and that a refused file leaves the record as it was. They count on the record holding its
 * defaults when a test starts.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/engine_harness.h"

namespace {

class SettingsTest : public testing_support::EngineTest {};

TEST_F(SettingsTest, FileOverridesOnlyTheMembersItNames) {
  const auto path = Dir().Write("settings.json", R"({"contentServerUrl": "http://cdn.test/", "aesIv": "0123456789abcdef"})");
  Ostrel::Settings::LoadFile(path);
  EXPECT_EQ(Ostrel::Settings::Current().contentServerUrl, "http://cdn.test/");
  EXPECT_EQ(Ostrel::Settings::Current().aesIv, "0123456789abcdef");
  EXPECT_FALSE(Ostrel::Settings::Current().desFileIv.has_value());
  // The harness reset has to reach the settings record as well, or the address from the file would
  // still be there.
  testing_support::ResetAll();
  EXPECT_EQ(Ostrel::Settings::Current().contentServerUrl, "http://127.0.0.1:8000/");
}

TEST_F(SettingsTest, SdkSettingsAreEmptyUntilAFileNamesThem) {
  // The reference stays good across the load below, because LoadText assigns into the same record.
  const auto& s = Ostrel::Settings::Current();
  EXPECT_TRUE(s.analyticsAppId.empty() && s.analyticsReceiverUrl.empty() && s.analyticsSignKey.empty() &&
              s.attributionDevKey.empty() && s.googleWebClientId.empty());
  const auto path = Dir().Write("sdk.json", R"({"analyticsAppId": "a", "analyticsReceiverUrl": "r",
      "analyticsSignKey": "k", "attributionDevKey": "d", "googleWebClientId": "g"})");
  Ostrel::Settings::LoadFile(path);
  // Each member gets its own letter, so two members swapped in the loader would change the joined
  // text.
  EXPECT_EQ(s.analyticsAppId + s.analyticsReceiverUrl + s.analyticsSignKey + s.attributionDevKey + s.googleWebClientId,
            "arkdg");
}

TEST_F(SettingsTest, LauncherMembersTakeNumbersAndLists) {
  const auto path = Dir().Write("launcher.json", R"({"configTimeoutSeconds": 2.5,
      "metadataModuleNames": ["a.so", "b.so", "c.so", "d.so"], "gameModuleName": "g.so"})");
  Ostrel::Settings::LoadFile(path);
  EXPECT_EQ(Ostrel::Settings::Current().configTimeoutSeconds, 2.5);
  EXPECT_EQ(Ostrel::Settings::Current().metadataModuleNames, (std::vector<std::string>{"a.so", "b.so", "c.so", "d.so"}));
  EXPECT_EQ(Ostrel::Settings::Current().gameModuleName, "g.so");
  // A number in quotes, a list with one item that is not a string, and a bare string instead of a
  // list.
  for (const char* bad : {R"({"configTimeoutSeconds": "15"})", R"({"metadataModuleNames": ["a.so", 2]})",
                          R"({"metadataModuleNames": "a.so"})"}) {
    EXPECT_THROW(Ostrel::Settings::LoadFile(Dir().Write("bad.json", bad)), std::runtime_error) << bad;
  }
  // Still the value of the first file, not the default 15: a refused file does not reset earlier
  // loads either.
  EXPECT_EQ(Ostrel::Settings::Current().configTimeoutSeconds, 2.5);
}

TEST_F(SettingsTest, BadFilesAreRefusedAndChangeNothing) {
  // The three bad inputs fail at different points: this one at the member's type check, the lone
  // brace at the object check, and the missing file at reading.
  const auto wrongType = Dir().Write("wrong.json", R"({"contentServerUrl": 5})");
  const auto notJson = Dir().Write("broken.json", "{");
  EXPECT_THROW(Ostrel::Settings::LoadFile(wrongType), std::runtime_error);
  EXPECT_THROW(Ostrel::Settings::LoadFile(notJson), std::runtime_error);
  EXPECT_THROW(Ostrel::Settings::LoadFile(Dir() / "missing.json"), std::runtime_error);
  EXPECT_EQ(Ostrel::Settings::Current().contentServerUrl, "http://127.0.0.1:8000/");
}

}  // namespace
