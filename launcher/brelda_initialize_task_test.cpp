/*
 * Drives the start-up content-update task through real frames against a local test server and
 * checks what the player would see: step names, titles, bar values, dialogs and log lines. The
 * fixture's Start() builds the screen, ships one catalogue, serves another and runs the task; the
 * Until... helpers then pump frames through Advance(), which records titles and dialog appearances
 * as they change. Tests answer a dialog by clicking its buttons and compare the records
 * afterwards. Assets must be initialised before the task runs, and the screen needs one frame to
 * find its elements.
 */
#include "launcher/brelda_initialize_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/update/check_update_task.h"
#include "assets/update/initialization_task.h"
#include "assets/update/update_test_support.h"
#include "assets/update/update_version_task.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/ui/package.h"
#include "launcher/download_ui.h"

namespace LumbraStartup {
namespace {

using namespace Ostrel::Asset;
using namespace Ostrel::Asset::update_test;
using Ostrel::TaskStatus;
using testing_support::ReadFile;

// Equals 12582912 bytes, the total expected in the step log, while the consent dialog shows it as
// "12MB".
constexpr std::size_t k12MiB = 12u * 1024 * 1024;

// Division drops the remainder: 1048575 bytes is one short of 1024 KB and reads "1023KB", and
// 1572864, which is 1.5 MB, reads "1MB". GB is the largest unit, so 2^40 bytes gives "1024GB" and
// not a larger unit. Negative lengths stay in bytes.
TEST(GetFileSizeTitleTest, TruncatesToTheLargestUnitWithoutDecimals) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0B"},          {-1, "-1B"},          {1023, "1023B"},          {1024, "1KB"},
      {1048575, "1023KB"}, {1048576, "1MB"},     {1572864, "1MB"},         {1073741823, "1023MB"},
      {1073741824, "1GB"}, {int64_t{1} << 40, "1024GB"},
  };
  for (const auto& [length, text] : cases) EXPECT_EQ(BreldaInitializeTask::GetFileSizeTitle(length), text) << length;
}

// Version 1 ships one small bundle; version 2 adds a bundle of `size` bytes.
tools::CatalogDescription Version(int version, std::size_t size = 4096) {
  tools::CatalogDescription d;
  // "a.bundle" is made the same way in both versions, so going from version 1 to 2 leaves just
  // "big.bundle" to fetch; the consent test relies on this when it expects count=1.
  std::vector<tools::BundleDescription> bundles{MakeBundle("a.bundle")};
  if (version > 1) bundles.push_back(MakeBundle("big.bundle", "v2", size));
  d.packages.push_back(MakePackage("base", 1, bundles));
  d.appVer = std::to_string(version);
  return d;
}

// Holds the task, the catalogue it should end on and a running record of what was shown. Advance()
// fills `titles` and `dialogsShown`, while the task's own callback fills `steps`.
class BreldaInitializeTaskTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // A static switch that outlives the test, so TearDown() sets it back to false.
    Ostrel::Log::Open = true;
  }
  void TearDown() override {
    Ostrel::Log::Open = false;
    UpdateTest::TearDown();
  }

  // The screen from the package (`withDialog` off: without its "TipsModal"), the shipped
  // and served catalogues, the asset system initialised, then the task queued as start-up
  // queues it.
  void Start(const tools::CatalogDescription& shipped, const tools::CatalogDescription& served,
             bool withDialog = true) {
    // The package has to be registered before CreateObject() can build a component from it.
    RegisterDownloadPackage();
    auto root = engine::ui::UIPackage::CreateObject(kDownloadPackage, kDownloadComponent);
    if (!withDialog) root->RemoveChild(root->GetChild("TipsModal"));
    auto object = engine::GameObject::Create("DownloadUI");
    auto screen = object->AddComponent<DownloadUI>();
    screen->UIPanel = object->AddComponent<engine::ui::UIPanel>(root);
    // The component's start runs in this frame and looks its elements up once. The panel must be
    // assigned and "TipsModal" already removed by then, or the screen would be set up differently
    // from what the test asked for.
    RunFrames(1);
    Ship(shipped);
    // Kept so that tests can compare the final version hash and find the big bundle's served file
    // name.
    written = Serve(served);
    const auto init = Assets::Initialize();
    ASSERT_TRUE(Pump([&] { return init->IsDone(); }));
    // Taken after initialisation but before the task runs, so a later equal read proves that the
    // task left the cached version file alone.
    cachedVersion = ReadFile(Const::GetCachePath("version.json"));
    task = std::make_shared<BreldaInitializeTask>(DownloadUI::Inst(), [this](const std::string& step) {
      steps.push_back(step);
    });
    task->Run(TaskRunner::Def);
  }

  DownloadUI& Screen() { return *DownloadUI::Inst(); }
  TipsModal& Dialog() { return *Screen().Dialog(); }
  // The null check comes first because Dialog() dereferences the pointer; a screen built with
  // `withDialog` off has none.
  bool DialogUp() { return Screen().Dialog() && Dialog().root()->visible; }

  // Runs frames until `done`, noting every title shown and each time the dialog came up.
  // The bound is generous: a loaded machine moves the 12 MiB in many small frames.
  bool Advance(const std::function<bool()>& done) {
    return Pump(
        [&] {
          // Titles are recorded on change, so a title held for many frames gives one entry, yet
          // one that returns later is listed again.
          const auto title = Screen().CurrentTitle();
          if (titles.empty() || titles.back() != title) titles.push_back(title);
          const bool up = DialogUp();
          // Counts the change from hidden to visible: a dialog that stays up for five samples adds
          // one. Closing and reopening between two samples would not be noticed.
          if (up && !dialogWasUp) ++dialogsShown;
          dialogWasUp = up;
          return done();
        },
        30000);
  }
  bool UntilDialog(const std::string& message) {
    // Visibility is tested along with the text because the text element keeps its last message
    // after the dialog closes.
    return Advance([&] { return DialogUp() && Dialog().TextContent->text == message; });
  }
  bool UntilDone() { return Advance([&] { return task->IsDone(); }); }

  // The info lines of the step machine, in order.
  std::vector<std::string> StepLines() const {
    std::vector<std::string> lines;
    // Keeps the lines with these three prefixes, so info lines from other parts of the program
    // cannot disturb the exact comparisons in the tests.
    for (const auto& text : Log().Texts(engine::LogLevel::Info))
      if (text.starts_with("更新状态=") || text.starts_with("检查更新完成==") || text.starts_with("download bundle name="))
        lines.push_back(text);
    return lines;
  }
  // Index 1 holds because Version() adds "big.bundle" second. Call it when version 2 is served;
  // version 1 has a single bundle.
  std::string BigBundle() const { return written.packages->Packages[0]->Bundles[1]->NameHash(); }
  static std::string ConsentMessage(const char* size) {
    return std::string("A new version (data pack:") + size + ") is available now,click Update to continue.";
  }
  void ExpectButtons(const char* confirm, const char* cancel) {
    EXPECT_EQ(Dialog().BtnConfirm->title, confirm);
    EXPECT_EQ(Dialog().BtnCancel->title, cancel);
    EXPECT_TRUE(Dialog().BtnCancel->Shown());
  }
  static testing_support::Fault AlwaysFailing() {
    testing_support::Fault fault;
    fault.fail500 = 100000;
    fault.headsToo = true;
    return fault;
  }

  std::shared_ptr<BreldaInitializeTask> task;
  tools::WrittenCatalog written;
  std::string cachedVersion;
  std::vector<std::string> steps;
  std::vector<std::string> titles;
  int dialogsShown = 0;
  // Value of DialogUp() at the previous sample, which Advance() needs to detect a new appearance.
  bool dialogWasUp = false;
};

// Both catalogues are version 1, so the check finds 0 bytes in 0 bundles. The task then skips
// WaitDownload and Download, makes no version task and leaves the cached version file as it was.
TEST_F(BreldaInitializeTaskTest, NothingToDownloadGoesFromPreparedToDoneWithoutADialog) {
  Start(Version(1), Version(1));
  ASSERT_TRUE(UntilDone());
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(steps, (std::vector<std::string>{"Unpack", "Prepared", "Done"}));
  EXPECT_EQ(dialogsShown, 0);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Wait for continue..."), 0);
  EXPECT_EQ(titles.back(), "Completed");
  EXPECT_EQ(Screen().CurrentProgress(), 100.0);  // written in the advance that ended the task
  EXPECT_EQ(task->VersionTask(), nullptr);
  EXPECT_EQ(ReadFile(Const::GetCachePath("version.json")), cachedVersion);
  EXPECT_EQ(StepLines(), (std::vector<std::string>{"更新状态=Unpack", "更新状态=Prepared",
                                                   "检查更新完成==0  count=0", "更新状态=Done"}));
}

// Follows the full path with consent: the check finds one bundle of 12582912 bytes, the dialog
// asks, the tap starts the download and the served catalogue becomes the current one.
TEST_F(BreldaInitializeTaskTest, ConsentToTwelveMiBDownloadsSwitchesTheCatalogueAndEndsAtFullBar) {
  Start(Version(1), Version(2, k12MiB));
  ASSERT_TRUE(UntilDialog(ConsentMessage("12MB")));
  ExpectButtons("update", "cancel");
  EXPECT_EQ(Screen().CurrentTitle(), "Wait for continue...");
  ASSERT_NE(task->VersionTask(), nullptr);
  EXPECT_EQ(task->VersionTask()->Status(), TaskStatus::None);  // made, not run
  RunFrames(3);  // the dialog waits; it is shown once
  EXPECT_EQ(steps.back(), "WaitDownload");

  // One sample per advance, including the one in which the task ends. The sorted check shows that
  // the bar never moves back, and the front check that the download step starts at 30 or higher.
  std::vector<double> bar;
  Dialog().BtnConfirm->Click();
  EXPECT_FALSE(DialogUp());
  EXPECT_EQ(Screen().CurrentTitle(), "Download...");  // the tap enters the step at once
  ASSERT_TRUE(Advance([&] {
    bar.push_back(Screen().CurrentProgress());
    return task->IsDone();
  }));
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(dialogsShown, 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"Unpack", "Prepared", "WaitDownload", "Download", "Done"}));
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
  EXPECT_GE(bar.front(), 30.0);
  EXPECT_EQ(Screen().CurrentProgress(), 100.0);
  EXPECT_EQ(Screen().CurrentTitle(), "Completed");
  ASSERT_NE(Addressable::GetVersionData(), nullptr);
  // The hash identifies the served catalogue, so equality shows that the switch took place and not
  // just the download.
  EXPECT_EQ(Addressable::GetVersionData()->Hash, written.version->Hash);
  EXPECT_EQ(StepLines(), (std::vector<std::string>{
                             "更新状态=Unpack", "更新状态=Prepared", "检查更新完成==12582912  count=1",
                             "download bundle name=big.bundle size=12582912", "更新状态=WaitDownload",
                             "更新状态=Download", "更新状态=Done"}));
}

// Cancel requests a quit but does not end the frames of the test, so the checks below can show
// that the task does nothing more after the answer.
TEST_F(BreldaInitializeTaskTest, CancelInTheConsentDialogQuitsWithCodeZeroAndNothingIsDownloaded) {
  Start(Version(1), Version(2, k12MiB));
  ASSERT_TRUE(UntilDialog(ConsentMessage("12MB")));
  Dialog().BtnCancel->Click();
  EXPECT_TRUE(engine::Application::QuitRequested());
  EXPECT_EQ(engine::Application::ExitCode(), 0);
  RunFrames(5);
  EXPECT_FALSE(DialogUp());
  EXPECT_EQ(task->VersionTask()->Status(), TaskStatus::None);
  // Both methods are counted, as a HEAD request alone would already mean that work on the bundle
  // had begun.
  EXPECT_EQ(server->Count("GET", BigBundle()), 0);
  EXPECT_EQ(server->Count("HEAD", BigBundle()), 0);
  EXPECT_EQ(ReadFile(Const::GetCachePath("version.json")), cachedVersion);
  EXPECT_FALSE(Exists(Const::GetCachePath(BigBundle())));
}

TEST_F(BreldaInitializeTaskTest, ACheckWithTheServerDownAsksUntilAnsweredAndRetryRunsANewCheck) {
  Start(Version(1), Version(2));
  Const::RemoteUrl() = "http://127.0.0.1:1/";  // the content server is down: nothing listens there
  ASSERT_TRUE(UntilDialog("Check download failed."));
  ExpectButtons("retry", "cancel");
  // Held for comparison after the retry, where a different task object shows that a new check was
  // made.
  const auto failed = task->CheckTask();
  EXPECT_EQ(failed->Status(), TaskStatus::Fail);
  // The counter lives inside the stored function, so it keeps its value between samples and the
  // wait ends at the fifth one.
  ASSERT_TRUE(Advance([n = 0]() mutable { return ++n == 5; }));
  EXPECT_EQ(dialogsShown, 1);  // shown again at each advance, never closed

  // Restored before the tap, because the tap creates the new check at once: the next line already
  // sees a different task without a frame in between.
  Const::RemoteUrl() = server->BaseUrl();  // up again
  Dialog().BtnConfirm->Click();
  EXPECT_NE(task->CheckTask(), failed);
  EXPECT_EQ(Screen().CurrentTitle(), "Check Update Assets...");
  ASSERT_TRUE(UntilDialog(ConsentMessage("4KB")));
  EXPECT_EQ(task->CheckTask()->Status(), TaskStatus::Success);
  // "Prepared" appears twice because the retry enters that step again; "Unpack" is not repeated.
  EXPECT_EQ(steps, (std::vector<std::string>{"Unpack", "Prepared", "Prepared", "WaitDownload"}));
  EXPECT_FALSE(engine::Application::QuitRequested());
}

// Unlike a failed check, a failed download keeps its version task: the retry runs the same object
// again, and the consent dialog is not shown a second time.
TEST_F(BreldaInitializeTaskTest, AFailedDownloadAsksUntilAnsweredAndRetryResumesTheSameSwitch) {
  Start(Version(1), Version(2, 64 * 1024));
  server->SetFault(BigBundle(), AlwaysFailing());
  ASSERT_TRUE(UntilDialog(ConsentMessage("64KB")));
  Dialog().BtnConfirm->Click();
  ASSERT_TRUE(UntilDialog("Download failed."));
  ExpectButtons("retry", "cancel");
  const auto versionTask = task->VersionTask();
  EXPECT_EQ(versionTask->Status(), TaskStatus::Fail);
  ASSERT_TRUE(Advance([n = 0]() mutable { return ++n == 5; }));
  EXPECT_EQ(dialogsShown, 2);  // the consent dialog, then this one, held up

  server->ClearFaults();
  // Cleared so that the final comparison covers the retry alone: "Download..." followed by
  // "Completed", with no return to the checking or waiting titles.
  titles.clear();
  Dialog().BtnConfirm->Click();
  EXPECT_EQ(Screen().CurrentTitle(), "Download...");
  EXPECT_EQ(task->VersionTask(), versionTask);
  ASSERT_TRUE(UntilDone());
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  EXPECT_EQ(dialogsShown, 2);
  // The second "Download" comes from the retry entering the step again.
  EXPECT_EQ(steps, (std::vector<std::string>{"Unpack", "Prepared", "WaitDownload", "Download", "Download", "Done"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Download...", "Completed"}));
  EXPECT_EQ(Addressable::GetVersionData()->Hash, written.version->Hash);
}

// With nobody able to answer, the task neither downloads nor ends. The wait is on the step itself,
// since UntilDialog() could never succeed on this screen.
TEST_F(BreldaInitializeTaskTest, AScreenWithoutADialogLogsOneErrorAndWaitsAtTheQuestion) {
  Start(Version(1), Version(2), /*withDialog=*/false);
  ASSERT_TRUE(Advance([&] { return task->CurrentStep() == BreldaInitializeTask::UpdateStep::WaitDownload; }));
  RunFrames(10);
  const auto errors = Log().Texts(engine::LogLevel::Error);
  // Ten more frames pass before this count, so one entry means that the error is logged on asking
  // and not at each advance.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(ConsentMessage("4KB")), std::string::npos);
  EXPECT_FALSE(task->IsDone());
  EXPECT_EQ(Screen().CurrentTitle(), "Wait for continue...");
}

TEST_F(BreldaInitializeTaskTest, AScreenWithoutElementsOrNoScreenAtAllIsNoCrash) {
  // Set up by hand because Start() builds a full screen. Equal versions let both tasks finish
  // without a question, which neither could show.
  Ship(Version(1));
  Serve(Version(1));
  const auto init = Assets::Initialize();
  ASSERT_TRUE(Pump([&] { return init->IsDone(); }));
  auto object = engine::GameObject::Create("DownloadUI");
  auto screen = object->AddComponent<DownloadUI>();  // no panel: nothing is built
  // The step callback is null as well, so both tasks also cover running without a listener.
  auto bare = std::make_shared<BreldaInitializeTask>(screen, nullptr);
  auto none = std::make_shared<BreldaInitializeTask>(engine::Handle<DownloadUI>(), nullptr);
  bare->Run(TaskRunner::Def);
  none->Run(TaskRunner::Def);
  ASSERT_TRUE(Pump([&] { return bare->IsDone() && none->IsDone(); }));
  EXPECT_EQ(bare->Status(), TaskStatus::Success);
  EXPECT_EQ(none->Status(), TaskStatus::Success);
  EXPECT_EQ(screen->CurrentTitle(), "");
}

}  // namespace
}  // namespace LumbraStartup
