/*
 * Checks the promises of the test fixture with the fixture itself: bounded waiting, a clean start
 * state and a hand-driven clock. Each test gets its own EngineTest object, so frame counts and
 * clock values start at zero and can be compared exactly.
 */
#include "testing/engine_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/object.h"
#include "engine/time.h"

namespace {

class HarnessTest : public testing_support::EngineTest {};

TEST_F(HarnessTest, RunUntilStopsAtItsBoundWithAClearFailure) {
  // The expected failure is caught here and matched by its text, so it does not fail this test.
  EXPECT_NONFATAL_FAILURE(RunUntil([] { return false; }, 5), "condition not reached within 5 frames");
  EXPECT_EQ(engine::Time::FrameCount(), 5);
  int frames = 0;
  // The condition is false on calls 1 to 3 and true on the 4th, after three more frames.
  EXPECT_TRUE(RunUntil([&] { return ++frames > 3; }));
}

TEST_F(HarnessTest, EveryTestStartsFromTheStartState) {
  EXPECT_EQ(engine::Time::FrameCount(), 0);
  EXPECT_FALSE(engine::GameObject::Find("left-over"));
  EXPECT_FALSE(engine::Application::QuitRequested());
  // Leaves an object, a quit request and a frame count behind, then resets within the same test,
  // so the check does not depend on the order in which tests run.
  engine::GameObject::Create("left-over");
  engine::Application::Quit(3);
  EXPECT_EQ(engine::Application::ExitCode(), 3);
  RunFrames(2);
  testing_support::ResetAll();
  EXPECT_EQ(engine::Time::FrameCount(), 0);
  EXPECT_FALSE(engine::GameObject::Find("left-over"));
  EXPECT_FALSE(engine::Application::QuitRequested());
}

TEST_F(HarnessTest, ManualClockDrivesRealTime) {
  RunFrames(3, 0.5f);
  EXPECT_DOUBLE_EQ(engine::Time::RealtimeSinceStartup(), 1.5);
  Clock() += 10;
  // No frame runs after the clock is moved: 3 * 0.5 + 10 = 11.5 is read straight from it.
  EXPECT_DOUBLE_EQ(engine::Time::RealtimeSinceStartup(), 11.5);
}

}  // namespace
