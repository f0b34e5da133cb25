/*
 * Checks the UI tree without drawing it: lookup, visibility, clicks, its two text forms, bar
 * percentages, content scale, packages and parent links. Several tests share the tree made by
 * Dialog(), change a flag or a controller page in it and read the effect through Shown(),
 * Snapshot() or ShownLines(). The content scale test works on the process-wide GRoot instead and
 * expects it to have no design resolution at its start.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/ui/components.h"
#include "engine/ui/package.h"
#include "engine/ui/root.h"
#include "engine/ui/snapshot.h"
#include "testing/engine_harness.h"

namespace engine::ui {
namespace {

class UiTest : public testing_support::EngineTest {};

// A dialog of the usual shape: a message, a confirm button on both pages of "mode", a
// cancel button on page 1 only.
std::shared_ptr<GComponent> Dialog() {
  auto root = std::make_shared<GComponent>("root");
  root->SetSize(750, 1334);
  root->Add<GTextField>("title")->text = "Hello";
  // The half tells the two outputs apart: the snapshot keeps 42.5 while the shown line cuts it to
  // 42.
  root->Add<GProgressBar>("bar")->value = 42.5;
  auto box = root->Add<GComponent>("box");
  box->Add<GTextField>("message")->text = "Go on?";
  // Has no text, so it appears in the snapshot but adds no shown line.
  box->Add<GGraph>("bg")->SetSize(10, 20);
  box->Add<GButton>("ok")->title = "OK";
  auto no = box->Add<GButton>("no");
  no->title = "No";
  // The controller starts on page 0, so the cancel button is off until a test selects page 1. The
  // confirm button is tied to no page and stays on both.
  box->AddController("mode", 2).ShowOn(no, {1});
  return root;
}

TEST_F(UiTest, LookupByNameAndKindAnswersNullForAWrongKindOrAMissingName) {
  const auto root = Dialog();
  EXPECT_NE(root->GetChild<GTextField>("title"), nullptr);
  // The child exists, but as a text field: a wrong kind answers the same null as a missing name.
  EXPECT_EQ(root->GetChild<GButton>("title"), nullptr);
  EXPECT_EQ(root->GetChild<GComponent>("bar"), nullptr);
  EXPECT_EQ(root->GetChild<GTextField>("missing"), nullptr);
  EXPECT_NE(root->GetChild("box"), nullptr);
  EXPECT_EQ(root->GetChild<GButton>("ok"), nullptr);  // children only, not grandchildren
  EXPECT_EQ(root->GetChild<GComponent>("box")->GetChild<GButton>("ok")->Parent(), root->GetChild<GComponent>("box"));
  EXPECT_NE(root->GetChild<GComponent>("box")->GetController("mode"), nullptr);
  // A controller is found only on the component it was added to, not from the component's parent.
  EXPECT_EQ(root->GetController("mode"), nullptr);
}

TEST_F(UiTest, ControllerPagesAndParentsDecideWhatIsShown) {
  const auto root = Dialog();
  const auto box = root->GetChild<GComponent>("box");
  const auto ok = box->GetChild<GButton>("ok");
  const auto no = box->GetChild<GButton>("no");
  auto& mode = *box->GetController("mode");
  EXPECT_TRUE(ok->Shown());
  EXPECT_FALSE(no->Shown());
  mode.SetSelectedIndex(1);
  EXPECT_TRUE(no->Shown());
  mode.SetSelectedIndex(7);  // clamped
  EXPECT_EQ(mode.SelectedIndex(), 1);
  box->visible = false;
  EXPECT_FALSE(ok->Shown());
  EXPECT_FALSE(no->Shown());
  // Shown() takes the parents into account, while the element's own flag is left as it was;
  // showing the box again brings its children back.
  EXPECT_TRUE(no->visible);
}

TEST_F(UiTest, ButtonClickCallsItsListenersInOrderAndClearRemovesThem) {
  GButton button("b");
  std::string calls;
  button.onClick.Add([&] { calls += "1"; });
  button.onClick.Add([&] { calls += "2"; });
  button.Click();
  EXPECT_EQ(calls, "12");
  button.onClick.Clear();
  button.Click();
  EXPECT_EQ(calls, "12");
}

TEST_F(UiTest, SnapshotWritesEveryElementAndShownLinesOnlyWhatIsOnScreen) {
  const auto root = Dialog();
  // Each level indents by two spaces, and a component's controllers come before its children. An
  // element kept off by a controller is still listed, marked "off-page"; one whose own flag is off
  // is marked "hidden".
  EXPECT_EQ(Snapshot(*root),
            "component \"root\" 750x1334\n"
            "  text \"title\" \"Hello\"\n"
            "  progress \"bar\" 42.5\n"
            "  component \"box\" 0x0\n"
            "    controller \"mode\" page 0/2\n"
            "    text \"message\" \"Go on?\"\n"
            "    graph \"bg\" 10x20\n"
            "    button \"ok\" \"OK\"\n"
            "    button \"no\" \"No\" off-page\n");
  auto lines = ShownLines(*root);
  // Title, bar and message take a line each, and the shown buttons share the fourth.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].texts[0], "Hello");
  EXPECT_EQ(lines[1].kind, ShownLine::Kind::Bar);
  EXPECT_EQ(lines[1].percent, 42);
  EXPECT_EQ(lines[2].texts[0], "Go on?");
  EXPECT_EQ(lines[3].texts, std::vector<std::string>{"OK"});

  root->GetChild<GComponent>("box")->GetController("mode")->SetSelectedIndex(1);
  lines = ShownLines(*root);
  // The second button lengthens the shared line instead of adding a fifth.
  EXPECT_EQ(lines.back().texts, (std::vector<std::string>{"OK", "No"}));
  root->GetChild<GComponent>("box")->visible = false;
  // Hiding the box takes its message and its buttons away together, leaving title and bar.
  EXPECT_EQ(ShownLines(*root).size(), 2u);
  EXPECT_NE(Snapshot(*root).find("component \"box\" 0x0 hidden\n"), std::string::npos);
}

TEST_F(UiTest, BarPercentIsClampedAndTruncated) {
  GProgressBar bar;
  // A plain cut is not enough: 0.42f * 100.0 is about 41.999999 and must still read 42, so a tiny
  // float error is forgiven. 99.99 has to stay at 99, so that a bar reads full only when it is.
  for (const auto& [value, percent] : std::vector<std::pair<double, int>>{
           {0, 0}, {99.99, 99}, {100, 100}, {150, 100}, {-5, 0}, {57.0, 57}, {0.1 * 3 * 100, 30}, {0.42f * 100.0, 42}, {99.9, 99}}) {
    bar.value = value;
    EXPECT_EQ(BarPercent(bar), percent) << value;
  }
}

TEST_F(UiTest, ContentScaleMatchesTheDesignOnWidthOrHeightInTheScreensOrientation) {
  struct Case {
    int screenW, screenH;
    float scale, rootW, rootH;
  };
  // Design 750 by 1334; a landscape screen takes the design as 1334 by 750.
  const Case cases[] = {
      {750, 1334, 1.0f, 750, 1334},
      {1080, 1920, 1920.0f / 1334, 1080 / (1920.0f / 1334), 1334},
      {1920, 1080, 1920.0f / 1334, 1334, 1080 / (1920.0f / 1334)},
      {375, 667, 0.5f, 750, 1334},
      {1440, 1334, 1440.0f / 1334, 1334, 1334 / (1440.0f / 1334)},  // a wide screen, matched on width
  };
  auto& root = GRoot::inst();
  EXPECT_EQ(root.ContentScaleFactor(), 1.0f);  // no design resolution: the screen as it is
  root.SetContentScaleFactor(750, 1334);
  // The smaller of the two ratios wins, so the design fits in both directions. For 1440 by 1334
  // the design is turned to 1334 by 750: the width gives 1440 / 1334, about 1.08, the height 1334
  // / 750, about 1.78, so the width decides. The root's size is the screen divided by that scale.
  for (const auto& c : cases) {
    // The design was set once before the loop, so each new screen size has to update scale and
    // root size by itself.
    root.SetScreenSize(c.screenW, c.screenH);
    EXPECT_FLOAT_EQ(root.ContentScaleFactor(), c.scale) << c.screenW << "x" << c.screenH;
    EXPECT_FLOAT_EQ(root.width(), c.rootW) << c.screenW << "x" << c.screenH;
    EXPECT_FLOAT_EQ(root.height(), c.rootH) << c.screenW << "x" << c.screenH;
  }
}

TEST_F(UiTest, PackagesBuildAFreshTreeEachTimeAndAnswerNullForUnknownNames) {
  // Registers the function, not a tree; each CreateObject() call below yields an object of its
  // own.
  UIPackage::Register("pkg", "Dialog", &Dialog);
  const auto a = UIPackage::CreateObject("pkg", "Dialog");
  const auto b = UIPackage::CreateObject("pkg", "Dialog");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetChild<GComponent>("box")->GetChild<GButton>("ok")->title, "OK");
  EXPECT_EQ(UIPackage::CreateObject("pkg", "Other"), nullptr);
  EXPECT_EQ(UIPackage::CreateObject("other", "Dialog"), nullptr);
}

TEST_F(UiTest, AChildAddedElsewhereLeavesItsOldParent) {
  auto a = std::make_shared<GComponent>("a");
  auto b = std::make_shared<GComponent>("b");
  auto child = a->Add<GLabel>("x");
  // Adding moves the child: it leaves the list of its old parent, so it is not held by two parents
  // at once.
  b->AddChild(child);
  EXPECT_TRUE(a->Children().empty());
  EXPECT_EQ(child->Parent(), b);
  b->RemoveChild(child);
  // The test still holds the child, so it outlives its removal and can be asked for its parent.
  EXPECT_EQ(child->Parent(), nullptr);
}

}  // namespace
}  // namespace engine::ui
