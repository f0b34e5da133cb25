/*
 * Gives each test a freshly reset engine with its own folders, log sink and clock, then lets the
 * test drive frames by hand. SetUp resets before it installs anything, and TearDown resets again
 * before it takes the sink away. Frames go through RunFrames, which moves the manual clock and the
 * player together. RunUntil and RunUntilNetwork share one loop in RunFramesUntil and differ only
 * in the sign of `waitMs`.
 */
#include "testing/engine_harness.h"

#include <chrono>

#include <filesystem>

#include "engine/application.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/time.h"
#include "engine/web_request.h"
#include "engine/web_socket.h"

namespace testing_support {

void ResetAll() { engine::ResetForTests(); }

void EngineTest::SetUp() {
  // Must come first: a reset also clears process-wide settings, such as the paths set below.
  ResetAll();
  std::filesystem::create_directories(PersistentPath());
  std::filesystem::create_directories(StreamingPath());
  engine::Application::SetPersistentDataPath(PersistentPath());
  engine::Application::SetStreamingAssetsPath(StreamingPath());
  engine::SetLogSink(&_log);
  // `_clock` is read at every call, so a change through Clock() shows without a frame.
  // `useManualClock` has to be set before SetUp runs, for example in the constructor of a derived
  // fixture.
  if (useManualClock) engine::Time::SetRealtimeClock([this] { return _clock; });
}

void EngineTest::TearDown() {
  ResetAll();
  // The sink is a member of this fixture, so the engine must not keep the pointer once the test
  // object is gone.
  engine::SetLogSink(nullptr);
}

std::string EngineTest::PersistentPath() const { return _dir / "persistent"; }
std::string EngineTest::StreamingPath() const { return _dir / "StreamingAssets"; }

void EngineTest::RunFrames(int count, float dt) {
  for (int i = 0; i < count; ++i) {
    _clock += dt;
    engine::Player::RunFrame(dt);
  }
}

bool EngineTest::RunUntil(const std::function<bool()>& done, int maxFrames, float dt) {
  // Any negative wait selects the mode without network; 0 would still count as network and bring
  // in the time floor.
  return RunFramesUntil(done, maxFrames, dt, -1);
}

bool EngineTest::RunUntilNetwork(const std::function<bool()>& done, int maxFrames, float dt, int waitMs) {
  return RunFramesUntil(done, maxFrames, dt, waitMs);
}

bool EngineTest::RunFramesUntil(const std::function<bool()>& done, int maxFrames, float dt, int waitMs) {
  // Work on the network also gets a floor of real time: a wait for activity can return at
  // once, so on a loaded machine the frames alone may run out before the peer has answered.
  const bool network = waitMs >= 0;
  const auto deadline = std::chrono::steady_clock::now() + kNetworkPatience;
  // On the network both limits must be used up before the loop ends, so `i` may run well past
  // `maxFrames`.
  for (int i = 0; i < maxFrames || (network && std::chrono::steady_clock::now() < deadline); ++i) {
    if (done()) return true;
    if (network) {
      // The two waits follow one another, so with `waitMs` 5 an idle frame can take about 10 ms.
      engine::WebRequest::WaitForActivity(waitMs);
      engine::WebSocketConnection::WaitForActivity(waitMs);
    }
    RunFrames(1, dt);
  }
  // The loop checks before each frame, so the last frame's effect is seen only here: with
  // `maxFrames` 5, `done` is called up to six times.
  if (done()) return true;
  // This failure is not fatal and the test goes on, hence the returned false for ASSERT_TRUE to
  // act on.
  ADD_FAILURE() << "condition not reached within " << maxFrames << " frames"
                << (network ? " and " + std::to_string(kNetworkPatience.count()) + " s" : std::string());
  return false;
}

}  // namespace testing_support
