// The start-up in process: the loopback content server over TLS serving the configuration,
// the content (made by the content builder, with real code modules as its text assets)
// and the analytics receiver ("/echo"), the real SDK registry and the real module loader.

#include "launcher/app_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "assets/const.h"
#include "core/log.h"
#include "core/settings.h"
#include "engine/application.h"
#include "engine/graphics_settings.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/web_request.h"
#include "launcher/app_info.h"
#include "launcher/download_ui.h"
#include "launcher/first_scene.h"
#include "launcher/get_config.h"
#include "platform/android/fake_android_bridge.h"
#include "sdk/third_sdk.h"
#include "sdk/thinking_data/thinking_data_sdk.h"
#include "testing/content_server.h"
#include "testing/engine_harness.h"
#include "tools/bundle_builder.h"

namespace LumbraStartup {
namespace {

using engine::LogLevel;
using testing_support::ContentServer;

// The content server answers the configuration request on this path; SetUp gives the settings just
// the scheme, host and port, and the launcher code adds the path.
constexpr const char* kConfigPath = "/config/project/brelda/android";
// SetUp hands this key to the settings and Reports() puts it last in the text it signs, so sender
// and check agree only while both use this constant.
constexpr const char* kSignKey = "k3y-0f-the-t3sts";
// MainRan() takes this log line as the proof that the game module's entry point ran, so it must
// match what the test game module logs.
constexpr const char* kMainLine = "App.Main ran, metadata says hello";

// Binary mode keeps the module bytes unchanged. A file that cannot be opened gives an empty
// string, not an error, so a wrong module path shows up later as a game that does not start.
std::string ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One report as the receiver got it: progress and parameter1 ("null" when none).
using Report = std::pair<std::string, std::string>;

class StartupTest : public testing_support::EngineTest {
 protected:
  // Requests here go over real sockets, so the tests run on the real clock. The constructor runs
  // before SetUp, so the flag is already set when EngineTest::SetUp starts.
  StartupTest() { useManualClock = false; }

  // The order matters: the certificate must exist before the server is built with it, and the port
  // is known only once the server is built, so the addresses are filled in last.
  void SetUp() override {
    EngineTest::SetUp();
    const auto tls = testing_support::MakeSelfSignedCertificate(Dir() / "tls");
    server = std::make_unique<ContentServer>(Dir() / "server", tls);
    auto& settings = Ostrel::Settings::Current();
    // The certificate is self-signed, so no system authority vouches for it; the client has to be
    // given it as an extra authority or the TLS handshake would fail.
    settings.extraCaBundle = tls.certFile;
    settings.configServiceUrl = "https://127.0.0.1:" + std::to_string(server->Port());
    settings.analyticsSignKey = kSignKey;
    Ostrel::Asset::Const::RemoteUrl() = server->BaseUrl();
    game = ReadBytes(LAUNCHER_TEST_GAME_MODULE_PATH);
    meta = ReadBytes(LAUNCHER_TEST_META_MODULE_PATH);
  }
  // The engine goes down first, so the server outlives it and the fixture's address stays valid
  // through the whole engine tear-down.
  void TearDown() override {
    EngineTest::TearDown();
    server.reset();
  }

  // A configuration reply whose props are `props` (a JSON object text).
  void ReplyConfig(const std::string& props) {
    // `props` is pasted in as it is, without escaping, so it must be valid JSON itself; PropsFor()
    // makes such a text.
    server->SetReply(kConfigPath, {200, R"({"code":0,"data":{"id":"1","props":)" + props + "}}"});
  }
  // "echo" is added without a slash because the base address already ends in one; the request then
  // arrives as "/echo", which is what Reports() filters on.
  std::string Receiver() const { return server->BaseUrl() + "echo"; }
  std::string PropsFor(const std::string& cdn, int openDebug = 1, bool forceUpdate = false) const {
    return nlohmann::json{{"cdnUrl", cdn}, {"serverAnalytics", Receiver()}, {"openDebug", openDebug},
                          {"forceUpdate", forceUpdate}}
        .dump();
  }

  // Content with the five modules as text assets and one text of the game's.
  struct Modules {
    // No value leaves the game module out of the content; an empty or garbage string is still
    // packed as an asset.
    std::optional<std::string> game;
    bool withJson = true;
  };
  // Calls that differ only in `text` give sources that differ only in texts.bundle. Tests use this
  // to make a download necessary while the code modules stay the same.
  tools::ContentSource Content(const std::string& text, const Modules& modules) const {
    tools::BundleSource scripts;
    scripts.name = "scripts.bundle";
    const auto add = [&](const std::string& name, const std::string& bytes) {
      scripts.assets.push_back({"Assets/ResRaw/Scripts/" + name + ".bytes", std::string("Engine.TextAsset"), bytes, {}, {}});
    };
    if (modules.game) add(Ostrel::Settings::Current().gameModuleName, *modules.game);
    // All metadata modules get the same bytes; only their names differ, which is enough to test
    // lookup, loading and registration by name.
    for (const auto& name : AppStartup::MetadataModuleNames())
      if (modules.withJson || name != "Json.so") add(name, meta);
    tools::BundleSource texts;
    texts.name = "texts.bundle";
    texts.assets.push_back({"Assets/Texts/hello.txt", std::nullopt, text, {}, std::string("hello")});
    tools::PackageSource base;
    base.name = "base";
    base.bundles = {scripts, texts};
    tools::ContentSource source;
    source.packages.push_back(base);
    return source;
  }
  // Ship writes the content that comes with the app, Serve the content the server offers. Equal
  // sources leave nothing to download; different texts lead to the consent dialog.
  void Ship(const tools::ContentSource& c) { tools::BuildContent(c, StreamingPath()); }
  tools::WrittenCatalog Serve(const tools::ContentSource& c) { return tools::BuildContent(c, Dir() / "server"); }

  // The first scene, in its order: log console, download screen, start-up.
  void BuildScene() {
    // Content, replies and faults should be in place before this call, because the start-up it
    // creates makes use of them in the frames that follow.
    const auto scene = BuildFirstScene();
    console = scene.console;
    screen = scene.screen;
    startup = scene.startup;
  }
  // The frame limit turns a condition that never comes true into a failed assertion instead of a
  // hang, which is why callers wrap the call in ASSERT_TRUE.
  bool Pump(const std::function<bool()>& done, int maxFrames = 3000) {
    return RunUntilNetwork(done, maxFrames, testing_support::kFrameDt, 2);
  }
  bool MainRan() const { return Log().Contains(LogLevel::Info, kMainLine); }

  // The reports the receiver got, in order, each checked for a valid signature.
  std::vector<Report> Reports() const {
    std::vector<Report> reports;
    // The same server also answers configuration and content requests, so other paths are skipped.
    // The list is rebuilt from every request so far, so polling this in Pump checks the signatures
    // again each time.
    for (const auto& request : server->Requests()) {
      if (request.path != "/echo") continue;
      std::map<std::string, std::string> headers(request.headers.begin(), request.headers.end());
      // The signed text is t#roleId#token#uuid#key. A header that was not sent reads as an empty
      // string here, so it shows up as a signature mismatch and not as a crash.
      const std::string signedText = headers["t"] + "#" + headers["roleId"] + "#" + headers["token"] + "#" +
                                     headers["uuid"] + "#" + kSignKey;
      // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
      // function that returns one.
      EXPECT_EQ(headers["sign"], Ostrel::SDK::ThinkingDataSDK::GetMD5(signedText)) << request.body;
      const auto body = nlohmann::json::parse(request.body);
      reports.emplace_back(body.value("progress", ""),
                           body["parameter1"].is_null() ? "null" : body["parameter1"].get<std::string>());
    }
    return reports;
  }
  // The reports in the order they were sent: the "埋点请求数据=" lines (body "," address).
  std::vector<Report> SentReports() const {
    std::vector<Report> reports;
    const std::string prefix = "埋点请求数据=";
    for (const auto& text : Log().Texts(LogLevel::Info)) {
      // Searching backwards from position 0 can match only at the start, so this keeps just the
      // lines that begin with the prefix.
      if (text.rfind(prefix, 0) != 0) continue;
      // The body lies between the prefix and the last ",http", so an address inside the JSON does
      // not cut it short. Sizes are in bytes: in UTF-8 the prefix takes 19, so with ",http" at
      // index 60 the body is 41 bytes long.
      const auto body = nlohmann::json::parse(text.substr(prefix.size(), text.rfind(",http") - prefix.size()));
      reports.emplace_back(body.value("progress", ""),
                           body["parameter1"].is_null() ? "null" : body["parameter1"].get<std::string>());
    }
    return reports;
  }
  // Sent in this order, and each received (uploads in flight together may arrive in
  // another order).
  void ExpectReports(std::vector<Report> expected) const {
    // The unsorted `expected` checks the sending order first; only then are both lists sorted to
    // compare what arrived. Duplicates survive sorting, so a report expected twice must also
    // arrive twice.
    EXPECT_EQ(SentReports(), expected);
    auto received = Reports();
    std::sort(received.begin(), received.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);
  }
  // A looser check than ExpectReports: the report arrived at some point, whatever else came before
  // or after it.
  bool Reported(const Report& report) const {
    const auto all = Reports();
    return std::find(all.begin(), all.end(), report) != all.end();
  }

  std::unique_ptr<ContentServer> server;
  std::string game, meta;
  engine::Handle<engine::GameObject> console;
  engine::Handle<DownloadUI> screen;
  engine::Handle<AppStartup> startup;
};

// Shipped and served content differ in one text, so the update check finds something to download
// and the step machine passes through every step, including the consent dialog.
TEST_F(StartupTest, WholeRoadFromConfigurationToMainWithADownload) {
  Ship(Content("hello from the app", {game}));
  Serve(Content("hello from the server", {game}));
  ReplyConfig(PropsFor(server->BaseUrl()));
  Ostrel::Asset::Const::RemoteUrl() = "https://127.0.0.1:1/";  // only the configuration's address works
  BuildScene();
  EXPECT_EQ(engine::Application::TargetFrameRate(), 30);
  EXPECT_EQ(engine::Application::VSyncCount(), 0);
  EXPECT_TRUE(engine::GraphicsSettings::PipelineBatching());
  EXPECT_TRUE(engine::GraphicsSettings::CurrentRenderPipeline()->useBatcher);
  EXPECT_TRUE(engine::GraphicsSettings::CurrentRenderPipeline()->supportsDynamicBatching);
  // Checked before any frame is pumped: the console starts hidden, so finding it active later
  // shows that the configuration turned it on.
  EXPECT_FALSE(console->ActiveSelf());

  // The consent dialog: tap "update" once it shows.
  ASSERT_TRUE(Pump([&] { return screen->Dialog() && screen->Dialog()->root()->visible; }));
  screen->Dialog()->BtnConfirm->Click();
  ASSERT_TRUE(Pump([&] { return MainRan(); }));

  EXPECT_TRUE(console->ActiveSelf());  // openDebug 1
  EXPECT_EQ(Ostrel::Asset::Const::RemoteUrl(), server->BaseUrl());
  // Uploads can still be in flight when the game has started, so wait for seven arrivals. With
  // ">=" a surplus report also ends the wait, and the exact comparison below then fails.
  ASSERT_TRUE(Pump([&] { return Reports().size() >= 7; }));
  // The step machine announces "Done" to its listener as well, yet no step_address_dispose report
  // is expected for it; step_update_complete closes the list instead.
  ExpectReports({{"step_webconfig", "0"},
                 {"step_sdk_init", "Succeed"},
                 {"step_address_dispose", "Unpack"},
                 {"step_address_dispose", "Prepared"},
                 {"step_address_dispose", "WaitDownload"},
                 {"step_address_dispose", "Download"},
                 {"step_update_complete", "null"}});
  const std::string gamePath = "Assets/ResRaw/Scripts/Game.so.bytes";
  EXPECT_TRUE(Log().Contains(LogLevel::Info, "url=" + AppInfo::ConfigUrl()));
  EXPECT_TRUE(Log().Contains(LogLevel::Info, "start load dll success path=" + gamePath));
  EXPECT_TRUE(Log().Contains(LogLevel::Info, "load dll success path=" + gamePath + " len=" + std::to_string(game.size())));
  for (const char* line : {"Game Start1", "Game Start2", "Game Start3"}) EXPECT_TRUE(Log().Contains(LogLevel::Info, line));
  EXPECT_TRUE(Log().Contains(LogLevel::Info, "register metadata module Json.so mode=SuperSet result=0"));
  // No SDK set-up line: the registry logs while the switch is still off.
  EXPECT_FALSE(Log().ContainsFragment(LogLevel::Info, "[ThirdSDK]"));

  EXPECT_EQ(AppStartup::GetAssetData("Game.so"), game);
  // Equal addresses show that repeated calls hand out the same stored bytes and not a new copy for
  // each call.
  EXPECT_EQ(&AppStartup::GetAssetData("Game.so"), &AppStartup::GetAssetData("Game.so"));
  // Written as try and catch, not EXPECT_THROW, because the message must also name the module that
  // was asked for.
  try {
    AppStartup::GetAssetData("Other.so");
    FAIL() << "no error";
  } catch (const std::out_of_range& error) {
    EXPECT_NE(std::string(error.what()).find("Other.so"), std::string::npos);
  }
}

// A download that fails every attempt offers retry; the retry runs the same switch again,
// which reports "Download" again and then starts the game.
TEST_F(StartupTest, ARetriedDownloadReportsDownloadAgainAndStartsTheGame) {
  Ship(Content("old text", {game}));
  const auto served = Serve(Content("new text", {game}));
  // Content() lists the texts bundle last, so the last written path is the one whose text changed.
  // The fault is set on the bare file name, without its directory.
  const auto texts = std::filesystem::path(served.bundlePaths.back()).filename().string();
  testing_support::Fault failing;
  // The count is far above what one download run should need, so the fault is still active until
  // ClearFaults.
  failing.fail500 = 1000;
  server->SetFault(texts, failing);
  ReplyConfig(PropsFor(server->BaseUrl()));
  BuildScene();
  // Consent and failure are shown in the same dialog, so being visible is not enough to tell them
  // apart; the message is compared too.
  const auto dialogSays = [&](const std::string& message) {
    return screen->Dialog() && screen->Dialog()->root()->visible && screen->Dialog()->TextContent->text == message;
  };
  ASSERT_TRUE(Pump([&] { return screen->Dialog() && screen->Dialog()->root()->visible; }));
  screen->Dialog()->BtnConfirm->Click();  // consent
  ASSERT_TRUE(Pump([&] { return dialogSays("Download failed."); }));
  // The fault has to go before the tap, because the tap starts the download again.
  server->ClearFaults();
  screen->Dialog()->BtnConfirm->Click();  // retry
  ASSERT_TRUE(Pump([&] { return MainRan(); }));
  // Eight are the seven of an undisturbed download plus the second "Download". WaitDownload is not
  // entered again, since the retry button leads straight back to Download.
  ASSERT_TRUE(Pump([&] { return Reports().size() >= 8; }));
  ExpectReports({{"step_webconfig", "0"},
                 {"step_sdk_init", "Succeed"},
                 {"step_address_dispose", "Unpack"},
                 {"step_address_dispose", "Prepared"},
                 {"step_address_dispose", "WaitDownload"},
                 {"step_address_dispose", "Download"},
                 {"step_address_dispose", "Download"},
                 {"step_update_complete", "null"}});
}

// A failed configuration applies nothing and still reports; with nothing to download the
// task goes from Prepared to Done; a module the catalogue lacks is logged and skipped.
TEST_F(StartupTest, FailedConfigurationNothingToDownloadAndAMissingMetadataModule) {
  // The same source is shipped and served, so the list of bundles to update is empty and both
  // WaitDownload and Download are left out: five reports in place of seven.
  const auto content = Content("same text", {game, /*withJson=*/false});
  Ship(content);
  Serve(content);
  server->SetReply(kConfigPath, {404, "no such app", "text/plain"});
  Ostrel::SDK::ThinkingDataSDK::AnalysisUrl() = Receiver();  // preset: the configuration gives none
  BuildScene();
  ASSERT_TRUE(Pump([&] { return MainRan(); }));
  ASSERT_TRUE(Pump([&] { return Reports().size() >= 5; }));
  ExpectReports({{"step_webconfig", "0"},
                 {"step_sdk_init", "Succeed"},
                 {"step_address_dispose", "Unpack"},
                 {"step_address_dispose", "Prepared"},
                 {"step_update_complete", "null"}});
  EXPECT_EQ(AppInfo::GamePropsConfig(), nullptr);
  EXPECT_FALSE(console->ActiveSelf());
  EXPECT_TRUE(Ostrel::Log::Open);
  EXPECT_FALSE(Log().ContainsFragment(LogLevel::Info, "请求到了服务器配置==="));
  EXPECT_TRUE(Log().Contains(LogLevel::Error, "load dll error,path=Assets/ResRaw/Scripts/Json.so.bytes"));
  EXPECT_TRUE(Log().Contains(LogLevel::Error, "metadata module not loaded, skipped: Json.so"));
  // Another metadata module still registers, so the missing one costs only itself and does not end
  // the whole step.
  EXPECT_TRUE(Log().Contains(LogLevel::Info, "register metadata module System.Core.so mode=SuperSet result=0"));
}

// What the game module step does with each kind of game module bytes.
struct GameCase {
  const char* what;
  const char* modulePath;  // null: the catalogue has no game module; "": garbage bytes
  bool mainRuns;
  // Null means that no particular error line is checked.
  const char* errorLine;
};
void PrintTo(const GameCase& c, std::ostream* os) { *os << c.what; }

class GameModuleTest : public StartupTest, public ::testing::WithParamInterface<GameCase> {};

TEST_P(GameModuleTest, StartsTheGameOnlyThroughAppMain) {
  const GameCase& c = GetParam();
  Modules modules;
  // Three cases: null keeps the module out of the content, "" packs 4096 bytes that are no
  // loadable module, and a path packs the real file.
  if (c.modulePath) modules.game = *c.modulePath ? ReadBytes(c.modulePath) : std::string(4096, 'x');
  const auto content = Content("text", modules);
  Ship(content);
  Serve(content);
  server->SetReply(kConfigPath, {404, "", "text/plain"});
  BuildScene();
  // Main runs in just one of the four cases, so the wait is for a line that comes in all of them;
  // the extra frames then give the rest of the step time to run.
  ASSERT_TRUE(Pump([&] { return Log().Contains(LogLevel::Info, "Game Start2"); }));
  RunFrames(3);
  EXPECT_EQ(MainRan(), c.mainRuns);
  if (c.errorLine) {
    EXPECT_TRUE(Log().Contains(LogLevel::Error, c.errorLine));
  }
  // A module handle is expected for both real modules, with or without an App, and none for
  // garbage or a missing asset.
  EXPECT_EQ(startup->GameModule() != nullptr, c.modulePath && *c.modulePath);
  // "Game Start3" depends on the module being loaded, not on main having run: the "no_app" case
  // logs it as well.
  EXPECT_EQ(Log().Contains(LogLevel::Info, "Game Start3"), startup->GameModule() != nullptr);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GameModuleTest,
                         ::testing::Values(GameCase{"app", LAUNCHER_TEST_GAME_MODULE_PATH, true, nullptr},
                                           GameCase{"no_app", LAUNCHER_TEST_NO_APP_MODULE_PATH, false, nullptr},
                                           GameCase{"garbage", "", false, "dll未加载"},
                                           GameCase{"missing", nullptr, false, "dll未加载"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(StartupTest, ForcedUpdateStopsAtTheStoreDialogAndEachTapOpensTheStore) {
  auto bridge = platform::android::InstallFakeBridge();
  int jumps = 0;
  // The first jump throws as if no store were installed, the later ones succeed. This shows that a
  // failed jump neither escapes the tap handler nor stops the next tap from working.
  bridge->On("startActivity", [&](const platform::android::RecordedCall&) -> platform::android::JavaValue {
    if (++jumps == 1) throw platform::android::JavaException("android.content.ActivityNotFoundException");
    return {};
  });
  ReplyConfig(PropsFor("https://cdn.example/", 0, true));
  BuildScene();
  // This configuration switches the log off, so progress is read from the receiver and not from
  // log lines.
  ASSERT_TRUE(Pump([&] { return Reported({"step_sdk_init", "Succeed"}); }));
  // Spare frames, so that a start-up that wrongly went on past the dialog would have time to show
  // it.
  RunFrames(10);
  ASSERT_TRUE(screen->Dialog());
  EXPECT_TRUE(screen->Dialog()->root()->visible);
  EXPECT_EQ(screen->Dialog()->TextContent->text, "A new version is available now,click Update to open the store.");
  EXPECT_EQ(Ostrel::Asset::Const::RemoteUrl(), "https://cdn.example/");
  EXPECT_EQ(Ostrel::SDK::ThinkingDataSDK::AnalysisUrl(), Receiver());
  EXPECT_FALSE(Ostrel::Log::Open);  // openDebug 0
  EXPECT_FALSE(engine::GameObject::Find("Assets"));  // the asset system was not initialised
  for (int tap = 0; tap < 3; ++tap) screen->Dialog()->BtnConfirm->Click();
  // The store dialog stays open after a tap, so a player who comes back without updating still
  // cannot go on.
  EXPECT_TRUE(screen->Dialog()->root()->visible);
  EXPECT_EQ(jumps, 3);
  const auto data = bridge->CallsOf("setData");
  // ASSERT guards the indexing below: with fewer calls, parses[0] or the third setPackage call
  // would be read out of range.
  ASSERT_EQ(data.size(), 3u);
  const auto parses = bridge->CallsOf("parse");
  ASSERT_EQ(parses.size(), 3u);
  EXPECT_EQ(std::get<std::string>(parses[0].args[0]), "market://details?id=" + Ostrel::Settings::Current().storePackage);
  EXPECT_EQ(std::get<std::string>(bridge->CallsOf("setPackage")[2].args[0]), "com.android.vending");
  EXPECT_EQ(bridge->CallsOf("ACTION_VIEW").size(), 3u);
  RunFrames(5);
  // The two are step_webconfig and step_sdk_init; no step_address_dispose follows, as the content
  // update never starts.
  EXPECT_EQ(Reports().size(), 2u);  // nothing after step_sdk_init
}

// The configuration step alone: what each reply applies and prints.
struct ConfigCase {
  const char* what;
  int status;           // 0: the service refuses the connection; -1: it never answers
  const char* body;     // with "{base}" for the server's address
  bool applied;         // the properties are kept for the game
  const char* cdn;      // the content address afterwards: "{base}" or "built-in"
  const char* analysis; // the analytics address afterwards ("{base}echo" or "")
  // The state of the log switch afterwards. The test turns it on first, so true means either
  // switched on or left alone.
  bool logOn;
  // Whether the raw reply is expected in the log; it is not for a failed request, nor where the
  // reply turns the log off.
  bool bodyPrinted;
};
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.what; }

class ConfigTest : public StartupTest, public ::testing::WithParamInterface<ConfigCase> {
 protected:
  // Replaces each "{base}", whose length is the 6, so "{base}echo" becomes the same address as
  // Receiver(). The search starts over each time and ends because the server's address does not
  // contain the placeholder.
  std::string Fill(std::string text) const {
    for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}"))
      text.replace(at, 6, server->BaseUrl());
    return text;
  }
};

// Runs GetConfig by itself, without the first scene, so the test prepares the SDKs, the log
// switch, the console and a coroutine host on its own.
TEST_P(ConfigTest, AppliesWhatTheReplyGives) {
  const ConfigCase& c = GetParam();
  auto& settings = Ostrel::Settings::Current();
  settings.configTimeoutSeconds = c.status < 0 ? 0.5 : 30;  // only the stalled reply may run out
  if (c.status == 0) settings.configServiceUrl = "https://127.0.0.1:1";
  // A stalled case is registered with status 200 and the stall flag set, so the client's own
  // timeout is what ends it. The refused case needs no reply, as it never reaches this server.
  if (c.status != 0) server->SetReply(kConfigPath, {c.status < 0 ? 200 : c.status, Fill(c.body), "application/json", c.status < 0});
  const std::string builtIn = "https://built-in.example/";
  // Differs from the server's address, so an address left alone can be told from one that the
  // reply has set.
  Ostrel::Asset::Const::RemoteUrl() = builtIn;
  // No scene sets up the SDKs here, and without the analytics wrapper no report would reach the
  // receiver.
  Ostrel::SDK::ThirdSDK::Inst().Setup({});
  Ostrel::SDK::ThinkingDataSDK::AnalysisUrl() = Receiver();  // the test's receiver, until a reply replaces it
  Ostrel::Log::Open = true;
  console = engine::GameObject::Create("LogConsole");
  console->SetActive(false);
  auto host = engine::GameObject::Create("host")->AddComponent<DontDestroy>();
  const auto routine = host->StartCoroutine(GetConfig(console));
  ASSERT_TRUE(Pump([&] { return !routine.IsRunning(); }));
  // With an empty analytics address no report is going to come, so waiting for one would only run
  // into the frame limit.
  ASSERT_TRUE(Pump([&] { return !c.analysis[0] || !Reports().empty(); }));
  // Gives a second or an unwanted report time to arrive before the reports are counted.
  RunFrames(3);

  EXPECT_EQ(AppInfo::GamePropsConfig() != nullptr, c.applied);
  EXPECT_EQ(Ostrel::Asset::Const::RemoteUrl(), std::string(c.cdn) == "built-in" ? builtIn : Fill(c.cdn));
  EXPECT_EQ(Ostrel::SDK::ThinkingDataSDK::AnalysisUrl(), Fill(c.analysis));
  EXPECT_EQ(Ostrel::Log::Open, c.logOn);
  // The console needs both an applied reply and the switch: "status404" ends with the log on, yet
  // its console stays hidden.
  EXPECT_EQ(console->ActiveSelf(), c.applied && c.logOn);
  EXPECT_TRUE(Log().Contains(LogLevel::Info, "url=" + AppInfo::ConfigUrl()));
  // This line is expected even in the "debug_off" case, where the body line below is not. The two
  // checks together pin the order: the content address is set and logged before openDebug takes
  // effect, and the body is printed after it.
  EXPECT_EQ(Log().Contains(LogLevel::Info, "设置更新请求连接：" + Fill(c.cdn)), c.applied && std::string(c.cdn) != "built-in");
  EXPECT_EQ(Log().Contains(LogLevel::Info, "请求到了服务器配置===" + Fill(c.body)), c.bodyPrinted);
  // Tied to the case name, so renaming "no_cdn" would change what is expected here.
  EXPECT_EQ(Log().ContainsFragment(LogLevel::Warning, "cdnUrl is empty"), std::string(c.what) == "no_cdn");
  const auto reports = Reports();
  if (c.analysis[0]) {
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (Report{"step_webconfig", "0"}));
  } else {
    EXPECT_TRUE(reports.empty());  // no analytics address: the report is dropped
  }
  if (c.status < 0) server->ReleaseStalls();
}

// The code is not 0, yet "debug_on" expects this reply to be applied, so `code` must not decide
// whether the properties are used.
const char* kFull = R"({"code":7,"data":{"props":{"cdnUrl":"{base}","serverAnalytics":"{base}echo","openDebug":1}}})";

// Some rows are less obvious. The text "1" for openDebug counts as off. An empty cdnUrl keeps the
// built-in address, while a missing serverAnalytics clears the analytics address. Replies that are
// null, malformed or without props are printed but apply nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigTest,
    ::testing::Values(
        ConfigCase{"status404", 404, "gone", false, "built-in", "{base}echo", true, false},
        ConfigCase{"refused", 0, "", false, "built-in", "{base}echo", true, false},
        ConfigCase{"timeout", -1, kFull, false, "built-in", "{base}echo", true, false},
        ConfigCase{"null", 200, "null", false, "built-in", "{base}echo", true, true},
        ConfigCase{"malformed", 200, "{\"code\":", false, "built-in", "{base}echo", true, true},
        ConfigCase{"no_props", 200, R"({"code":0,"data":{"id":"x"}})", false, "built-in", "{base}echo", true, true},
        ConfigCase{"debug_on", 200, kFull, true, "{base}", "{base}echo", true, true},
        ConfigCase{"debug_off", 200, R"({"data":{"props":{"cdnUrl":"{base}","serverAnalytics":"{base}echo","openDebug":0}}})",
                   true, "{base}", "{base}echo", false, false},
        ConfigCase{"debug_as_text", 200, R"({"data":{"props":{"cdnUrl":"{base}","serverAnalytics":"{base}echo","openDebug":"1"}}})",
                   true, "{base}", "{base}echo", false, false},
        ConfigCase{"extra_keys", 200,
                   R"({"more":[1],"data":{"extra":{},"props":{"cdnUrl":"{base}","serverAnalytics":"{base}echo","openDebug":1,"new":true}}})",
                   true, "{base}", "{base}echo", true, true},
        ConfigCase{"no_cdn", 200, R"({"data":{"props":{"cdnUrl":"","serverAnalytics":"{base}echo","openDebug":1}}})", true,
                   "built-in", "{base}echo", true, true},
        ConfigCase{"no_analytics", 200, R"({"data":{"props":{"cdnUrl":"{base}","openDebug":1}}})", true, "{base}", "", true,
                   true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(StartupTest, CreationScalesTheUiAndInsideTheEditorTheStoreJumpDoesNothing) {
  engine::ui::GRoot::inst().SetScreenSize(1080, 1920);
  BuildScene();
  // The smaller ratio wins, so the design size fits both ways: 1080/750 is 1.44 and 1920/1334 is
  // about 1.439, so the height decides.
  EXPECT_FLOAT_EQ(engine::ui::GRoot::inst().ContentScaleFactor(), std::min(1080.0f / 750, 1920.0f / 1334));
  auto bridge = platform::android::InstallFakeBridge();
  engine::Application::SetIsEditor(true);
  JumpMarketShop("a.b", "com.android.vending");
  // No call at all is expected, so in the editor the jump must return before it touches the Java
  // side.
  EXPECT_TRUE(bridge->Calls().empty());
  engine::Application::SetIsEditor(false);
  JumpMarketShop("a.b", "com.android.vending");
  EXPECT_EQ(bridge->CallsOf("startActivity").size(), 1u);
}

// An SDK wrapper registered before start-up, answering as the case says: the status
// reported is the one that came by the end of the configuration step.
class LateWrapper : public Ostrel::SDK::IThirdSDK {
 public:
  // Late keeps the callback unanswered, Canceled answers at once, and Throws answers the first
  // set-up but fails in the next one.
  enum class Mode { Late, Canceled, Throws };
  explicit LateWrapper(Mode mode) : _mode(mode) {}
  bool isReady() const override { return false; }
  Ostrel::SDK::SDKID sdkId() const override { return Ostrel::SDK::SDKID::AppsFlyer; }
  void Setup(Ostrel::SDK::SDKActionCallback callback) override {
    // The test sets the wrapper up once through SetupWith, and that pass has to succeed. The
    // set-up made by start-up is the second one, and that is where the exception is wanted.
    if (_mode == Mode::Throws && _armed) throw std::runtime_error("vendor init failed");
    if (_mode == Mode::Canceled) return callback(Ostrel::SDK::SDKActionStatus::Canceled, nullptr);
    // A second set-up replaces the callback, so the one left here is the one start-up waits for.
    if (_mode == Mode::Late) pending = std::move(callback);
    if (_mode == Mode::Throws) callback(Ostrel::SDK::SDKActionStatus::Succeed, nullptr);
    _armed = true;
  }
  void OnTeardown() override {}
  // Filled only in Late mode; the test checks it before calling.
  Ostrel::SDK::SDKActionCallback pending;

 private:
  Mode _mode;
  bool _armed = false;
};

struct SdkCase {
  const char* what;
  LateWrapper::Mode mode;
  // Null when no report can arrive, because the analytics wrapper was never set up.
  const char* reported;
};
void PrintTo(const SdkCase& c, std::ostream* os) { *os << c.what; }

class SdkStatusTest : public StartupTest, public ::testing::WithParamInterface<SdkCase> {};

TEST_P(SdkStatusTest, ReportsTheStatusKnownAfterTheConfiguration) {
  const auto content = Content("text", {game});
  Ship(content);
  Serve(content);
  std::vector<std::unique_ptr<Ostrel::SDK::IThirdSDK>> wrappers;
  wrappers.push_back(std::make_unique<LateWrapper>(GetParam().mode));
  // Taken before the vector is moved away. Moving the owning pointers does not move the wrapper
  // itself, so this stays valid as long as the registry keeps it.
  auto* wrapper = static_cast<LateWrapper*>(wrappers.back().get());
  Ostrel::SDK::ThirdSDK::Inst().SetupWith({}, std::move(wrappers));
  server->SetReply(kConfigPath, {404, "", "text/plain"});
  Ostrel::SDK::ThinkingDataSDK::AnalysisUrl() = Receiver();
  BuildScene();
  // A wrapper that throws ends the pass before the analytics wrapper is set up, so nothing
  // reaches the receiver then; start-up goes on all the same.
  if (GetParam().reported) {
    ASSERT_TRUE(Pump([&] { return Reports().size() >= 2; }));
    ASSERT_GE(SentReports().size(), 2u);
    // Index 1, because step_webconfig is sent first.
    EXPECT_EQ(SentReports()[1], (Report{"step_sdk_init", GetParam().reported}));
  }
  if (wrapper->pending) wrapper->pending(Ostrel::SDK::SDKActionStatus::Failed, nullptr);  // too late to count
  ASSERT_TRUE(Pump([&] { return MainRan(); }));
  EXPECT_EQ(Log().Contains(LogLevel::Error, "SDK set-up failed: vendor init failed"),
            GetParam().mode == LateWrapper::Mode::Throws);
}

// An SDK that has not answered by the end of the configuration is reported as "Succeed", and a
// canceled one as "Failed".
INSTANTIATE_TEST_SUITE_P(Cases, SdkStatusTest,
                         ::testing::Values(SdkCase{"late", LateWrapper::Mode::Late, "Succeed"},
                                           SdkCase{"canceled", LateWrapper::Mode::Canceled, "Failed"},
                                           SdkCase{"throws", LateWrapper::Mode::Throws, nullptr}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace LumbraStartup
