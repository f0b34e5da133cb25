/*
 * Tests the download screen and its dialog without the update task. Screens are built from the
 * package, from an altered tree or from nothing, started by one frame, and then driven through the
 * same methods the launcher uses. Button taps are made by calling Click(), and counters captured
 * by the actions show which ones ran. Tests that loop over cases reset the engine before each
 * screen, so that no state is carried from one case to the next.
 */
#include "launcher/download_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ui/package.h"
#include "engine/ui/root.h"
#include "engine/ui/snapshot.h"
#include "testing/engine_harness.h"

namespace LumbraStartup {
namespace {

using namespace engine::ui;

// Builds screens for the tests below. The returned reference is to a component held by its game
// object, so it must not be used after ResetAll().
class DownloadUITest : public testing_support::EngineTest {
 protected:
  // A screen on `root` (none: a panel without a tree; no panel at all with `withPanel` off),
  // started by one frame.
  DownloadUI& Screen(std::shared_ptr<GComponent> root, bool withPanel = true) {
    auto object = engine::GameObject::Create("DownloadUI");
    auto screen = object->AddComponent<DownloadUI>();
    // Assigned before the frame, because the screen reads its panel once, on starting.
    if (withPanel) screen->UIPanel = object->AddComponent<UIPanel>(std::move(root));
    RunFrames(1);
    return *screen;
  }
  DownloadUI& DefaultScreen() {
    RegisterDownloadPackage();
    return Screen(UIPackage::CreateObject(kDownloadPackage, kDownloadComponent));
  }
};

TEST_F(DownloadUITest, BuildsFromThePackageHidesTheDialogAndTheTipsAndSizesToTheRoot) {
  // The screen and the design size differ, so the expected sizes below are read from GRoot and not
  // written out as numbers.
  GRoot::inst().SetScreenSize(1080, 1920);
  GRoot::inst().SetContentScaleFactor(750, 1334);
  auto& screen = DefaultScreen();
  EXPECT_EQ(DownloadUI::Inst().Get(), &screen);
  ASSERT_NE(screen.Progress, nullptr);
  ASSERT_NE(screen.LoadingTips, nullptr);
  ASSERT_NE(screen.Tips, nullptr);
  EXPECT_FALSE(screen.Tips->visible);
  const auto& root = screen.UIPanel->ui();
  EXPECT_FLOAT_EQ(root->width, GRoot::inst().width());
  EXPECT_FLOAT_EQ(root->height, GRoot::inst().height());
  const auto* dialog = screen.Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->root()->visible);
  // The backdrop is 500 units larger than the UI root in both directions, so it reaches past the
  // edges of the screen.
  EXPECT_FLOAT_EQ(dialog->bg->width, GRoot::inst().width() + 500);
  EXPECT_FLOAT_EQ(dialog->bg->height, GRoot::inst().height() + 500);
  EXPECT_EQ(dialog->BtnConfirm->title, "Update");
  EXPECT_EQ(dialog->BtnCancel->title, "Cancel");
  ASSERT_NE(dialog->Title, nullptr);
  ASSERT_NE(dialog->TextContent, nullptr);
  ASSERT_NE(dialog->showType, nullptr);

  screen.SetProgress(0.5f);
  // Exact comparison is fine here: 0.5 has an exact binary form and gives 50.0 without rounding.
  EXPECT_EQ(screen.CurrentProgress(), 50.0);
  screen.SetTitle("Download...");
  EXPECT_EQ(screen.CurrentTitle(), "Download...");
  screen.SetButtonText("update", "cancel");
  EXPECT_EQ(dialog->BtnConfirm->title, "update");
  EXPECT_EQ(dialog->BtnCancel->title, "cancel");
}

// Two independent choices are crossed: whether a cancel action is given, which selects page 1 or
// 0, and whether a tap closes the dialog.
TEST_F(DownloadUITest, ShowSelectsThePageAndTapsCloseAndCallTheirActionsAsAsked) {
  struct Case {
    bool withCancel;
    bool clickClose;
  };
  for (const auto& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "cancel " << c.withCancel << ", close on click " << c.clickClose);
    testing_support::ResetAll();
    auto& screen = DefaultScreen();
    auto* dialog = screen.Dialog();
    int confirms = 0;
    int cancels = 0;
    // Left empty when the case has no cancel; the dialog then selects page 0 and hides the button.
    TipsModal::Action cancel;
    if (c.withCancel) cancel = [&] { ++cancels; };
    screen.ShowTips("Question?", [&] { ++confirms; }, cancel, c.clickClose);
    EXPECT_TRUE(dialog->root()->visible);
    EXPECT_EQ(dialog->TextContent->text, "Question?");
    EXPECT_EQ(dialog->showType->SelectedIndex(), c.withCancel ? 1 : 0);
    EXPECT_EQ(dialog->BtnCancel->Shown(), c.withCancel);
    EXPECT_TRUE(dialog->BtnConfirm->Shown());

    dialog->BtnConfirm->Click();
    EXPECT_EQ(dialog->root()->visible, !c.clickClose);
    EXPECT_EQ(confirms, 1);
    dialog->BtnConfirm->Click();  // the actions stay until the next Show
    EXPECT_EQ(confirms, 2);
    // An earlier tap has hidden the dialog if it closes on click. Showing it again makes the check
    // after the cancel tap meaningful.
    dialog->root()->visible = true;
    // Click() works on a button that the page hides too: without a cancel action the tap still
    // closes the dialog when asked to, and calls nothing.
    dialog->BtnCancel->Click();
    EXPECT_EQ(dialog->root()->visible, !c.clickClose);
    EXPECT_EQ(cancels, c.withCancel ? 1 : 0);
    EXPECT_EQ(confirms, 2);
  }
}

TEST_F(DownloadUITest, ATapWithoutAnActionOnlyClosesAndAShowReplacesTheDialog) {
  auto& screen = DefaultScreen();
  auto* dialog = screen.Dialog();
  int first = 0;
  int second = 0;
  // Gives both actions, so that the second call has to replace the message, the page and both
  // actions. If anything of the first remained, `first` would not stay 0.
  screen.ShowTips("first", [&] { ++first; }, [&] { ++first; }, false);
  screen.ShowTips("second", [&] { ++second; }, nullptr, true);
  EXPECT_EQ(dialog->TextContent->text, "second");
  EXPECT_EQ(dialog->showType->SelectedIndex(), 0);
  dialog->BtnConfirm->Click();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  // Null actions are allowed: the tap closes the dialog, and `second` stays at 1 because the
  // earlier action was dropped.
  screen.ShowTips("none", nullptr, nullptr, true);
  dialog->BtnConfirm->Click();
  EXPECT_FALSE(dialog->root()->visible);
  EXPECT_EQ(second, 1);
}

TEST_F(DownloadUITest, TheDialogTakesOverTheButtonsListenersAndGivesThemBackWhenDestroyed) {
  RegisterDownloadPackage();
  auto root = UIPackage::CreateObject(kDownloadPackage, kDownloadComponent);
  auto modal = root->GetChild<GComponent>("TipsModal");
  auto confirm = modal->GetChild<GButton>("BtnConfirm");
  int stale = 0;
  // Added before the dialog exists, to show that building the dialog replaces listeners already on
  // the button: `stale` stays 0 although the button is clicked.
  confirm->onClick.Add([&] { ++stale; });
  {
    // Built directly on the modal, without a screen, so that the end of this block destroys it
    // while the button lives on.
    TipsModal dialog(modal);
    int taps = 0;
    dialog.Show("m", [&] { ++taps; }, nullptr, false);
    confirm->Click();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(stale, 0);
  }
  // The dialog's listener is gone and the earlier one is not put back. A listener left behind
  // would refer to a destroyed dialog on the next click.
  EXPECT_TRUE(confirm->onClick.Empty());
  confirm->Click();  // no dialog behind the button any more
}

TEST_F(DownloadUITest, AScreenWithoutAPanelOrATreeBuildsNothingAndEveryOperationDoesNothing) {
  // Both ways to have no tree are covered: no panel assigned, and a panel whose root is null.
  for (const bool withPanel : {false, true}) {
    SCOPED_TRACE(withPanel ? "a panel without a tree" : "no panel");
    testing_support::ResetAll();
    auto& screen = Screen(nullptr, withPanel);
    EXPECT_EQ(screen.Progress, nullptr);
    EXPECT_EQ(screen.LoadingTips, nullptr);
    EXPECT_EQ(screen.Dialog(), nullptr);
    int calls = 0;
    screen.SetProgress(0.5f);
    screen.SetTitle("t");
    screen.SetButtonText("a", "b");
    // The actions are dropped, not called, so a caller that waits for an answer gets none from
    // such a screen.
    screen.ShowTips("m", [&] { ++calls; }, [&] { ++calls; }, true);
    EXPECT_EQ(screen.CurrentTitle(), "");
    EXPECT_EQ(screen.CurrentProgress(), 0.0);
    EXPECT_EQ(calls, 0);
  }
}

TEST_F(DownloadUITest, APackageLackingOneElementKeepsTheOthersWorking) {
  struct Case {
    const char* parent;  // "" for the root
    const char* name;
  };
  // An empty parent name means that the element sits directly under the root; the others are
  // children of the dialog.
  for (const auto& c : {Case{"", "Progress"}, Case{"", "LoadingTips"}, Case{"", "TipsModal"},
                        Case{"TipsModal", "BtnCancel"}, Case{"TipsModal", "TextContent"}, Case{"TipsModal", "bg"}}) {
    SCOPED_TRACE(c.name);
    testing_support::ResetAll();
    // Built directly and not through the package, so the tree can be altered before the screen
    // starts and looks its elements up.
    auto root = BuildDownloadScreen();
    auto parent = *c.parent ? root->GetChild<GComponent>(c.parent) : root;
    // The replacement is a GGraph of the same name, which a lookup for another kind must not
    // return. "bg" is a GGraph itself, so its replacement is named "none" to leave that name
    // absent.
    parent->RemoveChild(parent->GetChild(c.name));
    // The same name with another kind reads as absent too.
    parent->Add<GGraph>(std::string(c.name) == "bg" ? "none" : c.name);
    auto& screen = Screen(root);
    screen.SetProgress(0.25f);
    screen.SetTitle("title");
    screen.SetButtonText("ok", "no");
    int confirms = 0;
    // A cancel action is always given, so page 1 is requested even in the case where "BtnCancel"
    // is missing.
    screen.ShowTips("message", [&] { ++confirms; }, [] {}, true);
    EXPECT_EQ(screen.CurrentProgress(), std::string(c.name) == "Progress" ? 0.0 : 25.0);
    EXPECT_EQ(screen.CurrentTitle(), std::string(c.name) == "LoadingTips" ? "" : "title");
    if (std::string(c.name) == "TipsModal") {
      EXPECT_EQ(screen.Dialog(), nullptr);
      // Without the dialog there is no button to tap; the title and the bar have been checked by
      // now.
      continue;
    }
    auto* dialog = screen.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->root()->visible);
    // Confirm must still call its action and close the dialog when the cancel button, the message
    // text or the backdrop is missing.
    dialog->BtnConfirm->Click();
    EXPECT_EQ(confirms, 1);
    EXPECT_FALSE(dialog->root()->visible);
  }
}

}  // namespace
}  // namespace LumbraStartup
