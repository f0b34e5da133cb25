/*
 * Drives the hub through the engine harness: scene loads, single frames, pausing and quitting. The
 * tests get a hub from Inst or add one by hand, then check which hub survives or which handlers
 * ran. Handlers append to a vector, so one comparison covers both order and omissions.
 */
#include "core/frame_hub.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/player.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "testing/engine_harness.h"

namespace {

using Ostrel::FrameHub;

class FrameHubTest : public testing_support::EngineTest {};

int CountHubs() {
  int count = 0;
  for (const auto& c : engine::detail::LiveComponents())
    if (dynamic_cast<FrameHub*>(c.get())) ++count;
  return count;
}

TEST_F(FrameHubTest, CreatedOnceAndKeptAcrossSceneLoads) {
  FrameHub* hub = FrameHub::Inst();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(FrameHub::Inst(), hub);
  EXPECT_TRUE(hub->gameObject().SurvivesSceneLoads());
  engine::SceneManager::OpenScene("Level", engine::LoadSceneMode::Single);
  EXPECT_EQ(FrameHub::Inst(), hub);
  EXPECT_EQ(CountHubs(), 1);
}

TEST_F(FrameHubTest, AdoptsAHubAlreadyInTheScene) {
  auto object = engine::GameObject::Create("Existing");
  auto existing = object->AddComponent<FrameHub>();
  // Inst was not called before, so it must return the component added by hand; the count shows
  // that no second hub was made.
  EXPECT_EQ(FrameHub::Inst(), existing.Get());
  EXPECT_EQ(CountHubs(), 1);
}

TEST_F(FrameHubTest, SecondHubDestroysItsOwnObject) {
  FrameHub* first = FrameHub::Inst();
  auto other = engine::GameObject::Create("Other");
  auto second = other->AddComponent<FrameHub>();
  // Awake has already destroyed the whole object when AddComponent returns, so both handles test
  // false.
  EXPECT_FALSE(second);
  EXPECT_FALSE(other);
  EXPECT_EQ(FrameHub::Inst(), first);
}

TEST_F(FrameHubTest, EventsFollowSubscriptionOrderAndRemoveTheMostRecent) {
  engine::Time::SetFixedDeltaTime(1.0f / 30.0f);
  std::vector<std::string> calls;
  FrameHub* hub = FrameHub::Inst();
  const engine::Delegate<void()> a = [&] { calls.push_back("A"); };
  const engine::Delegate<void()> b = [&] { calls.push_back("B"); };
  hub->OnUpdate += a;
  hub->OnUpdate += b;
  hub->OnUpdate += a;
  // A, B, A without its latest A leaves A, B; dropping the first A would leave B, A.
  hub->OnUpdate -= a;
  hub->OnLateUpdate += [&] { calls.push_back("late"); };
  hub->OnFixedUpdate += [&] { calls.push_back("fixed"); };
  // The frame lasts slightly longer than one fixed step of 1/30, so rounding cannot leave the
  // fixed update out.
  RunFrames(1, 1.0f / 30.0f + 1e-4f);
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "late", "fixed"}));

  std::vector<bool> pauses;
  hub->OnAppPauseAction += [&](bool p) { pauses.push_back(p); };
  engine::Player::Pause(true);
  engine::Player::Pause(false);
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
}

TEST_F(FrameHubTest, ThrowingHandlerSkipsOnlyTheRestOfItsEventForThatFrame) {
  std::vector<std::string> calls;
  FrameHub* hub = FrameHub::Inst();
  bool fail = true;
  hub->OnUpdate += [&] {
    calls.push_back("first");
    if (fail) throw std::runtime_error("handler failed");
  };
  hub->OnUpdate += [&] { calls.push_back("second"); };
  hub->OnLateUpdate += [&] { calls.push_back("late"); };
  RunFrames(1);
  // The throw ends OnUpdate before "second"; LateUpdate is a separate callback and still runs in
  // that frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Exception, "handler failed"));
  fail = false;
  calls.clear();
  RunFrames(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "late"}));
}

TEST_F(FrameHubTest, QuitFlagIsSetBeforeQuitHandlersAndNoHubIsMadeAfterwards) {
  FrameHub* hub = FrameHub::Inst();
  bool quittingSeen = false;
  hub->OnAppQuitAction += [&] { quittingSeen = FrameHub::IsQuiting(); };
  EXPECT_FALSE(FrameHub::IsQuiting());
  engine::Player::Quit();
  EXPECT_TRUE(quittingSeen);
  // The flag outlasts the hub, so Inst returns null here instead of creating another.
  EXPECT_EQ(FrameHub::Inst(), nullptr);
  EXPECT_EQ(CountHubs(), 0);
}

}  // namespace
