/*
 * Checks the utilities against tables of inputs, switched time zones and files written to a test
 * folder. Tests that touch files or the log use a fixture built on the engine harness, which
 * supplies Dir() and Log(); the rest are plain tests. The two time zone tests change the TZ
 * variable of the whole process and put it back at their end, so they must not run beside other
 * threads that read the environment. The JSON tests go from absent and malformed input through
 * full records and very long lists to a record that is written and read back.
 */
#include "assets/util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "assets/catalog/catalog_records.h"
#include "engine/type.h"
#include "testing/engine_harness.h"

namespace Ostrel::Asset {
namespace {

class UtilTest : public testing_support::EngineTest {};

// The span only views the text, so the characters must outlive it; the literals and the local
// string passed in this file do.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(UtilNames, NameAddHashTable) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // The hash is "abc" for every row. In "x.ab.ab" both copies of ".ab" are removed and one is put
  // back; ".bundle" is all extension, so nothing is left before the underscore.
  const std::vector<Case> cases = {
      {"ui.bundle", "ui_abc.bundle"},
      {"pack.ab_more.ab", "pack_more_abc.ab"},  // every occurrence of the extension goes
      {"x.ab.ab", "x_abc.ab"},
      {"a.b.c.ab", "a.b.c_abc.ab"},   // several dots: only the last one starts the extension
      {"v1.2.3.bundle", "v1.2.3_abc.bundle"},
      {"name.", "name._abc"},          // the last "." ends the name: no extension
      {"noext", "noext_abc"},
      {"a.b/c", "a.b/c_abc"},          // the last "." stands before a "/"
      {".bundle", "_abc.bundle"},
      {"", "_abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Util::NameAddHash(c.name, "abc"), c.expected) << c.name;
}

}  // namespace
}  // namespace Ostrel::Asset

namespace GameUi {
struct Icon {};
}  // namespace GameUi
// The registered name has two dotted prefixes, which lets the key test below show that only the
// last piece, Icon, enters the key.
ENGINE_DECLARE_TYPE(GameUi::Icon, "Game.UI.Icon", void);

namespace Ostrel::Asset {
namespace {

TEST(UtilNames, GetAssetGUIDUsesTheSimpleTypeName) {
  EXPECT_EQ(Util::GetAssetGUID("Assets/UI/Icon.png", nullptr), "Assets/UI/Icon.png[null]");
  EXPECT_EQ(Util::GetAssetGUID("Assets/UI/Icon.png", &engine::TypeOf<GameUi::Icon>()), "Assets/UI/Icon.png[Icon]");
}

TEST(UtilSizes, GetFriendlySizeTable) {
  struct Case {
    int64_t count;
    const char* expected;
  };
  // Rows sit close to the rounding limits. For 1029 the remainder 5 scales to 500, and twice that
  // is 1000, just under 1024, so no hundredth is added. For 1100 the remainder 76 scales to 7600,
  // which is 7 hundredths and 432 left over, shown as .07 with its leading zero.
  const std::vector<Case> cases = {
      {0, "0B"},
      {500, "500B"},
      {1023, "1023B"},
      {1024, "1KB"},
      {1536, "1.5KB"},
      {1100, "1.07KB"},           // 1.0742 -> two decimals
      {1024 + 5, "1KB"},          // 1.0049 -> trailing zeros dropped
      {1024 + 128, "1.13KB"},     // 1.125 exactly: the half rounds away from zero
      {1048575, "1024KB"},        // stays in KB until 1,048,576
      {1048576, "1MB"},
      {5767168, "5.5MB"},
      {int64_t{3} << 30, "3GB"},
      {int64_t{1} << 40, "1TB"},
      {int64_t{2048} << 40, "2048TB"},  // nothing above TB
      {-5, "-5B"},
  };
  for (const auto& c : cases) EXPECT_EQ(Util::GetFriendlySize(c.count), c.expected) << c.count;
}

TEST(UtilTime, TimestampRoundsHalvesToEven) {
  using namespace std::chrono;
  struct Case {
    milliseconds at;
    int64_t expected;
  };
  const int64_t noon = 1700000000;  // an even second
  // An even and an odd second are both needed: rounding halves up would fail the first row, and
  // rounding them down the second. A half second is exact in a double, so these are true ties.
  const std::vector<Case> cases = {
      {seconds(noon) + milliseconds(500), noon},          // half: to the even neighbour below
      {seconds(noon + 1) + milliseconds(500), noon + 2},  // half: to the even neighbour above
      {seconds(noon) + milliseconds(499), noon},
      {seconds(noon) + milliseconds(501), noon + 1},
      {milliseconds(0), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Util::GetTimestamp(system_clock::time_point(duration_cast<system_clock::duration>(c.at))), c.expected)
        << c.at.count();
  }
  const int64_t now = Util::GetTimestamp();
  // GetTimestamp rounds while std::time drops the fraction, and the clock moves between the two
  // readings, so a difference of one second is legitimate.
  EXPECT_LE(std::abs(now - static_cast<int64_t>(std::time(nullptr))), 1);
}

TEST(UtilTime, TimestampToTimeUsesTheOffsetAtTheEpoch) {
  struct Zone {
    const char* tz;
    int hourAtEpoch;  // local hour at 1970-01-01 00:00 UTC
  };
  const char* saved = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards `saved`
  // is only tested for null.
  const std::string restore = saved ? saved : "";
  // POSIX zone strings count westwards, so "JST-9" is nine hours ahead of UTC and "EST5" five
  // behind. In the last zone the epoch therefore falls at 19:00 on the previous day. Spelled-out
  // rules like these need no time zone database.
  for (const auto& zone : std::vector<Zone>{{"UTC0", 0}, {"JST-9", 9}, {"EST5EDT,M3.2.0,M11.1.0", 19}}) {
    setenv("TZ", zone.tz, 1);
    // POSIX does not require localtime_r to look at TZ again, so each change of the variable is
    // followed by tzset.
    tzset();
    const std::tm epoch = Util::TimestampToTime(0);
    EXPECT_EQ(epoch.tm_hour, zone.hourAtEpoch) << zone.tz;
    // 2023-07-01 12:00 UTC: in the daylight-saving zone the epoch's offset (-5) is kept,
    // not the summer one (-4).
    const std::tm summer = Util::TimestampToTime(1688212800);
    // tm_year counts from 1900 and tm_mon from 0, so 123 and 6 mean July 2023.
    EXPECT_EQ(summer.tm_year, 123) << zone.tz;
    EXPECT_EQ(summer.tm_mon, 6) << zone.tz;
    // For the daylight-saving zone this is (12 + 19) % 24 = 7, five hours behind noon; the summer
    // offset would give 8.
    EXPECT_EQ(summer.tm_hour, (12 + zone.hourAtEpoch) % 24) << zone.tz;
  }
  // A variable that was absent has to be removed, since an empty TZ is not the same as none.
  if (saved) setenv("TZ", restore.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(UtilTime, TimestampToTimeRefusesSecondsOutsideTheCalendar) {
  const char* saved = std::getenv("TZ");
  const std::string restore = saved ? saved : "";
  for (const char* tz : {"UTC0", "JST-9"}) {
    setenv("TZ", tz, 1);
    tzset();
    // The values reach both refusals. With "JST-9" the maximum overflows when 32400 is added; with
    // "UTC0" the offset is 0, so the sum fits and gmtime_r has to reject the year. 2^62 passes the
    // addition in both zones and still lies far beyond the years an int can hold.
    for (const int64_t seconds : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                  int64_t{1} << 62}) {
      EXPECT_THROW(Util::TimestampToTime(seconds), std::out_of_range) << tz << " " << seconds;
    }
  }
  if (saved) setenv("TZ", restore.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(UtilTest, DigestsAndSizes) {
  // The first two bytes have a zero high digit, which would be lost if bytes were printed without
  // padding.
  const uint8_t raw[] = {0x00, 0x0F, 0xAB};
  EXPECT_EQ(Util::GetHash(raw), "000fab");
  EXPECT_EQ(Util::GetHash({}), "");
  EXPECT_EQ(Util::ComputeHash(Bytes("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Util::ComputeHash(Bytes("abc")), "900150983cd24fb0d6963f7d28e17f72");

  // Larger than one read piece, so the file digest is streamed over several reads.
  std::string big(200 * 1024 + 7, 'x');
  // Because 31 is odd, the bytes run through all 256 values before repeating, zeros and line ends
  // included, so a read that treated the file as text would be noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  const auto path = Dir().Write("big.bin", big);
  // The 204807 bytes take three full pieces of 65536 and a last one of 8199, so the short final
  // read is covered too.
  EXPECT_EQ(Util::ComputeHash(path), Util::ComputeHash(Bytes(big)));
  EXPECT_EQ(Util::GetFileSize(path), static_cast<int32_t>(big.size()));

  EXPECT_EQ(Util::ComputeHash(Dir() / "missing.bin"), "");
  EXPECT_EQ(Util::GetFileSize(Dir() / "missing.bin"), 0);
  EXPECT_EQ(Util::GetFileSize(Dir().Write("empty.bin", "")), 0);
  // A folder is not a file: the same answers as for a missing one.
  std::filesystem::create_directories(Dir() / "folder.bin");
  EXPECT_EQ(Util::ComputeHash(Dir() / "folder.bin"), "");
  EXPECT_EQ(Util::GetFileSize(Dir() / "folder.bin"), 0);
}

// GetFileSize answers 0 in both cases; the optional is what keeps them apart.
TEST_F(UtilTest, RegularFileLengthTellsAnEmptyFileFromNone) {
  using Ostrel::Asset::detail::RegularFileLength;
  EXPECT_EQ(RegularFileLength(Dir().Write("five.bin", "12345")), 5u);
  EXPECT_EQ(RegularFileLength(Dir().Write("empty.bin", "")), 0u);
  EXPECT_EQ(RegularFileLength(Dir() / "missing.bin"), std::nullopt);
  std::filesystem::create_directories(Dir() / "folder.bin");
  EXPECT_EQ(RegularFileLength(Dir() / "folder.bin"), std::nullopt);
}

// --- ReadJson / WriteJson ---------------------------------------------------------------

TEST_F(UtilTest, ReadJsonAbsentForMissingOrEmptyFiles) {
  EXPECT_EQ(Util::ReadJson<VersionData>(Dir() / "missing.json"), nullptr);
  EXPECT_EQ(Util::ReadJson<VersionData>(Dir().Write("empty.json", "")), nullptr);
  EXPECT_EQ(Util::ReadJson<VersionData>(Dir().Write("bom.json", "\xEF\xBB\xBF")), nullptr);
  std::filesystem::create_directories(Dir() / "folder.json");
  EXPECT_EQ(Util::ReadJson<VersionData>(Dir() / "folder.json"), nullptr);
  // Absence is an ordinary answer here, so none of the four reads may leave a log entry.
  EXPECT_TRUE(Log().Entries().empty());
}

TEST_F(UtilTest, ReadJsonSkipsAByteOrderMark) {
  // A hex escape swallows every hex digit that follows it. The brace ends the last one here; a
  // letter from a to f in its place would become part of it.
  const auto path = Dir().Write("version.json", "\xEF\xBB\xBF{\"AppVer\":\"1.9.0\",\"Hash\":\"abc\",\"Size\":12}");
  const auto version = Util::ReadJson<VersionData>(path);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->AppVer, "1.9.0");
  EXPECT_EQ(version->Size, 12);
  EXPECT_EQ(version->NameHash(), "packages_abc.json");
}

TEST_F(UtilTest, ReadJsonThrowsForMalformedText) {
  const std::vector<std::string> texts = {
      "{\"Hash\":",                           // cut off
      "{\"Hash\":\"a\"} trailing",            // text after the object
      "[1,2]",                                // not an object
      "{\"Size\":\"12\"}",                    // string where an integer belongs
      "{\"Size\":1.5}",                       // not an integer
      "{\"Hash\":7}",                         // integer where a string belongs
      "{\"Hash\":\"\xFF\"}",                  // not UTF-8
      "\xEF\xBB\xBF\xEF\xBB\xBF{}",           // a second mark is text
  };
  for (const auto& text : texts) {
    const auto path = Dir().Write("bad.json", text);
    EXPECT_THROW(Util::ReadJson<VersionData>(path), std::runtime_error) << text;
  }
  // Out of range for a 32-bit member, fine for a 64-bit one.
  const auto big = Dir().Write("big.json", R"({"Name":"a.ab","Size":3000000000})");
  EXPECT_THROW(Util::ReadJson<BundleData>(big), std::runtime_error);
  // The same file is read as another record type. 3000000000 exceeds the 32-bit maximum of
  // 2147483647 but fits the 64-bit Size of VersionData, and the Name that VersionData does not
  // declare is skipped.
  EXPECT_EQ(Util::ReadJson<VersionData>(big)->Size, 3000000000);
  // The throw is already asserted above; this second read only inspects the message, which must
  // name both the record member and the file.
  try {
    Util::ReadJson<BundleData>(big);
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("BundleData.Size"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(big), std::string::npos) << error.what();
  }
}

TEST_F(UtilTest, ReadJsonFillsRecordsAndIgnoresWhatTheyDoNotDeclare) {
  // Members that are not read from the file carry planted values such as "forged", so a reader
  // that took them over would be caught by the empty values expected below. The null entries stand
  // between or after real ones to show what happens to the positions.
  const auto path = Dir().Write("packages.json", R"({
    "Extra": {"deep": [1, 2, {"x": null}]},
    "Packages": [
      { "Name": "base", "Def": 1, "Dirs": ["Assets/UI", "Assets/ResRaw/Scripts"],
        "Bundles": [ { "Name": "ui.bundle", "Hash": "0123456789abcdef0123456789abcdef", "Size": 2048,
                       "Tags": ["ui"], "Deps": [1], "PackageName": "forged", "DependBundles": ["x"] },
                     { "Name": "common.bundle", "Hash": "fedcba9876543210fedcba9876543210", "Size": 512 },
                     null ],
        "Assets": [ { "Name": "Icon.png", "Bundle": 0, "Dir": 0, "Address": "icon", "Path": "forged",
                      "BundleName": "forged", "Tags": ["t"] },
                    null,
                    { "Name": "Nothing.png", "Address": null } ] },
      null,
      { "Name": "bare" }
    ] })");
  const auto packages = Util::ReadJson<VersionPackageData>(path);
  ASSERT_NE(packages, nullptr);
  ASSERT_EQ(packages->Packages.size(), 3u);
  // A null entry keeps its slot as a null pointer, so later records stay at their positions and
  // code walking the list must test each pointer.
  EXPECT_EQ(packages->Packages[1], nullptr);
  const auto& base = *packages->Packages[0];
  EXPECT_EQ(base.Name, "base");
  EXPECT_EQ(base.Def, 1);
  EXPECT_EQ(base.Dirs, (std::vector<std::string>{"Assets/UI", "Assets/ResRaw/Scripts"}));
  ASSERT_EQ(base.Bundles.size(), 3u);
  EXPECT_EQ(base.Bundles[0]->Tags, std::vector<std::string>{"ui"});
  EXPECT_EQ(base.Bundles[0]->Deps, std::vector<int32_t>{1});
  EXPECT_EQ(base.Bundles[0]->Size, 2048);
  EXPECT_EQ(base.Bundles[0]->PackageName, "");  // derived members are not read
  EXPECT_TRUE(base.Bundles[0]->DependBundles().empty());
  EXPECT_TRUE(base.Bundles[1]->Deps.empty());  // no Deps: an empty list
  EXPECT_EQ(base.Bundles[2], nullptr);
  ASSERT_EQ(base.Assets.size(), 3u);
  EXPECT_EQ(base.Assets[0]->Address, "icon");
  EXPECT_EQ(base.Assets[0]->Path, "");
  EXPECT_EQ(base.Assets[0]->BundleName, "");
  EXPECT_TRUE(base.Assets[0]->Tags().empty());
  EXPECT_EQ(base.Assets[1], nullptr);
  EXPECT_EQ(base.Assets[2]->Address, "");  // null keeps the default
  const auto& bare = *packages->Packages[2];
  EXPECT_TRUE(bare.Dirs.empty());
  EXPECT_TRUE(bare.Bundles.empty());
  EXPECT_EQ(bare.Def, 0);

  // An empty object is still a record: the result is non-null with an empty list, unlike the
  // nullptr for an empty file.
  EXPECT_TRUE(Util::ReadJson<VersionPackageData>(Dir().Write("none.json", "{}"))->Packages.empty());
}

// A record list beyond a 24-bit count (where some parsers' element counts stop) is read
// whole, into records of its own.
TEST_F(UtilTest, ReadJsonReadsARecordListLongerThanTheParserCounts) {
  // 16777215 is the largest 24-bit number. One real record follows the nulls, so the list has
  // 16777216 entries, a count that would wrap to 0 in 24 bits.
  constexpr size_t kNulls = 0xFFFFFF;
  std::string text = "{\"Name\":\"big\",\"Assets\":[";
  // Each "null," takes five characters, about 84 MB in all; the extra 64 cover the opening and the
  // last record, so the text is not reallocated while it grows.
  text.reserve(kNulls * 5 + 64);
  for (size_t i = 0; i < kNulls; ++i) text += "null,";
  text += "{\"Name\":\"last.png\",\"Dir\":1}]}";
  const auto package = Util::ReadJson<PackageData>(Dir().Write("long.json", text));
  ASSERT_NE(package, nullptr);
  ASSERT_EQ(package->Assets.size(), kNulls + 1);
  // Checking both sides of the limit shows that the last record was neither dropped nor shifted.
  EXPECT_EQ(package->Assets[kNulls - 1], nullptr);
  ASSERT_NE(package->Assets[kNulls], nullptr);
  EXPECT_EQ(package->Assets[kNulls]->Name, "last.png");
  EXPECT_EQ(package->Assets[kNulls]->Dir, 1);
}

// The records of a list are read before its length is known, and move while the list
// grows: every record keeps its own members, its texts included.
TEST_F(UtilTest, ReadJsonKeepsEveryRecordOfAListThatGrows) {
  // Nearly every value below is derived from the index, so a record that lost its members or took
  // a neighbour's while the list grew would not match. Bundle 8, for instance, has name b8.bundle,
  // hash h8, size 8, tag t8 and dependency 4; bundle 10 is null because 10 % 7 is 3.
  constexpr int kAssets = 3000, kBundles = 300;
  std::string text = R"({"Name":"big","Dirs":["Assets/A","Assets/B"],"Bundles":[)";
  for (int i = 0; i < kBundles; ++i) {
    if (i > 0) text += ",";
    text += i % 7 == 3 ? "null"
                       : R"({"Name":"b)" + std::to_string(i) + R"(.bundle","Hash":"h)" + std::to_string(i) +
                             R"(","Size":)" + std::to_string(i) + R"(,"Tags":["t)" + std::to_string(i) +
                             R"("],"Deps":[)" + std::to_string(i / 2) + "]}";
  }
  text += R"(],"Assets":[)";
  for (int i = 0; i < kAssets; ++i) {
    if (i > 0) text += ",";
    const std::string name = "n" + std::to_string(i) + ".png";
    const std::string dir = i % 2 == 0 ? "Assets/A" : "Assets/B";
    // Every third address equals the folder plus the name and the others are aliases: asset 6 has
    // "Assets/A/n6.png", asset 4 has "alias4". Both forms must come back as written.
    const std::string address = i % 3 == 0 ? dir + "/" + name : "alias" + std::to_string(i);
    text += i % 11 == 5 ? "null"
                        : R"({"Name":")" + name + R"(","Bundle":)" + std::to_string(i % kBundles) + R"(,"Dir":)" +
                              std::to_string(i % 2) + R"(,"Address":")" + address + R"("})";
  }
  text += "]}";
  const auto package = Util::ReadJson<PackageData>(Dir().Write("grown.json", text));
  ASSERT_NE(package, nullptr);
  ASSERT_EQ(package->Bundles.size(), static_cast<size_t>(kBundles));
  // The expectations repeat the formulas that built the text, so the building and checking loops
  // have to be changed together.
  for (int i = 0; i < kBundles; ++i) {
    const auto& bundle = package->Bundles[static_cast<size_t>(i)];
    if (i % 7 == 3) {
      EXPECT_EQ(bundle, nullptr);
      continue;
    }
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->Name, "b" + std::to_string(i) + ".bundle");
    EXPECT_EQ(bundle->Hash, "h" + std::to_string(i));
    EXPECT_EQ(bundle->Size, i);
    EXPECT_EQ(bundle->Tags, std::vector<std::string>{"t" + std::to_string(i)});
    EXPECT_EQ(bundle->Deps, std::vector<int32_t>{i / 2});
  }
  ASSERT_EQ(package->Assets.size(), static_cast<size_t>(kAssets));
  for (int i = 0; i < kAssets; ++i) {
    const auto& asset = package->Assets[static_cast<size_t>(i)];
    if (i % 11 == 5) {
      EXPECT_EQ(asset, nullptr);
      continue;
    }
    ASSERT_NE(asset, nullptr);
    const std::string name = "n" + std::to_string(i) + ".png";
    const std::string dir = i % 2 == 0 ? "Assets/A" : "Assets/B";
    EXPECT_EQ(asset->Name, name);
    EXPECT_EQ(asset->Bundle, i % kBundles);
    EXPECT_EQ(asset->Dir, i % 2);
    EXPECT_EQ(asset->Address, i % 3 == 0 ? dir + "/" + name : "alias" + std::to_string(i));
    EXPECT_EQ(asset->Path, "");  // formed by indexing
  }
}

TEST_F(UtilTest, WriteJsonWritesFileMembersThatReadJsonReadsBack) {
  VersionPackageData packages;
  auto package = std::make_shared<PackageData>();
  package->Name = "base";
  package->Def = 1;
  package->Dirs = {"Assets/UI"};
  auto bundle = std::make_shared<BundleData>();
  bundle->Name = "ui.bundle";
  bundle->Hash = "abc";
  bundle->Size = 3;
  bundle->Deps = {0};
  // Set in memory only: this text and the asset's Path must be absent from the file.
  bundle->PackageName = "derived";
  auto asset = std::make_shared<AssetData>();
  asset->Name = "Icon.png";
  // The quotes must be escaped on writing and restored on reading; both the file text and the
  // record read back are checked for that.
  asset->Address = "icon \"quoted\"";
  asset->Path = "derived";
  package->Bundles = {bundle};
  package->Assets = {asset};
  packages.Packages = {package};

  // The test makes no `out` folder of its own before the write.
  const auto path = Dir() / "out/packages.json";
  Util::WriteJson(packages, path);
  const std::string text = testing_support::ReadFile(path);
  // Comparing the whole text pins the member order, with Assets before Bundles, and the compact
  // layout. It also shows that untouched members are written with their defaults, such as
  // "Bundle":0 and "Tags":[]. A change to any of these alters the file's bytes and so its digest.
  EXPECT_EQ(text,
            R"({"Packages":[{"Name":"base","Def":1,"Dirs":["Assets/UI"],"Assets":[{"Name":"Icon.png","Bundle":0,)"
            R"("Dir":0,"Address":"icon \"quoted\""}],"Bundles":[{"Name":"ui.bundle","Hash":"abc","Size":3,)"
            R"("Tags":[],"Deps":[0]}]}]})");
  const auto back = Util::ReadJson<VersionPackageData>(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Packages.at(0)->Assets.at(0)->Address, "icon \"quoted\"");
  // The value set before writing is gone after the round trip, as it never reached the file.
  EXPECT_EQ(back->Packages.at(0)->Bundles.at(0)->PackageName, "");

  VersionData version;
  version.Hash = "abc";
  version.Size = 7;
  Util::WriteJson(version, Dir() / "version.json");
  // AppVer and BuildTime were never assigned, yet they appear with their default values.
  EXPECT_EQ(testing_support::ReadFile(Dir() / "version.json"), R"({"AppVer":"","Hash":"abc","Size":7,"BuildTime":0})");
}

}  // namespace
}  // namespace Ostrel::Asset
