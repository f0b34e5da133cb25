#pragma once
// The engine harness for tests: every test starts from the process's start state, with its
// own persistent and shipped-content folders, a capturing log sink and a manual real-time
// clock, and drives frames by hand.
//
//   class MyTest : public testing_support::EngineTest {};
//   TEST_F(MyTest, X) { RunFrames(3); ASSERT_TRUE(RunUntil([&] { return done; })); }

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/log.h"
#include "testing/temp_dir.h"

namespace testing_support {

inline constexpr float kFrameDt = 1.0f / 30.0f;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `count` frames of `dt` seconds; the manual clock advances by `dt` per frame.
  void RunFrames(int count, float dt = kFrameDt);
  // Runs frames until `done` holds (checked before each frame). Past `maxFrames` it fails
  // the test with a clear message and returns false.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 1000, float dt = kFrameDt);
  // RunUntil for work on the network: before each frame it waits up to `waitMs` for
  // activity of web requests and of WebSocket connections, so that loopback answers arrive
  // within few frames. It runs at least `maxFrames` frames and at least kNetworkPatience of
  // real time before it fails.
  bool RunUntilNetwork(const std::function<bool()>& done, int maxFrames, float dt, int waitMs = 5);
  static constexpr std::chrono::seconds kNetworkPatience{30};

  // Seconds on the manual real-time clock; tests may move it themselves.
  double& Clock() { return _clock; }
  engine::CapturingLogSink& Log() { return _log; }
  const engine::CapturingLogSink& Log() const { return _log; }
  const TempDir& Dir() const { return _dir; }
  std::string PersistentPath() const;
  std::string StreamingPath() const;

  // When false, the clock follows real time (for tests that wait on the network).
  bool useManualClock = true;

 private:
  // `waitMs` < 0: no wait for the network between frames.
  bool RunFramesUntil(const std::function<bool()>& done, int maxFrames, float dt, int waitMs);

  TempDir _dir;
  engine::CapturingLogSink _log;
  double _clock = 0;
};

// Resets every process-wide state of the system (engine objects, facades, settings).
void ResetAll();

}  // namespace testing_support
