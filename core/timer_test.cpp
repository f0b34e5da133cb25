#include "core/timer.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/frame_hub.h"
#include "engine/log.h"
#include "engine/player.h"
#include "engine/time.h"
#include "testing/engine_harness.h"

namespace {

using Ostrel::Timer;
using Ostrel::TimerCallback;

class TimerTest : public testing_support::EngineTest {
 protected:
  // A callback that records the game time of each call.
  TimerCallback Recorder(std::vector<float>& times) {
    return [&times](const std::any&) { times.push_back(engine::Time::GameTime()); };
  }
  TimerCallback Counter(int& count) {
    return [&count](const std::any&) { ++count; };
  }
  static std::string Counts() { return Timer::Data().ToString(); }

  int owner = 0;
  int otherOwner = 0;
};

struct Ticker {
  std::vector<int> seen;
  void Tick(const std::any& args) { seen.push_back(std::any_cast<int>(args)); }
};

TEST_F(TimerTest, CoverReprogramsTheTimerOtherwiseASecondOneIsAdded) {
  std::vector<float> times;
  const TimerCallback cb = Recorder(times);
  Timer::Once(2, &owner, cb);
  RunFrames(1, 1.0f);
  Timer::Once(5, &owner, cb);  // due at 1 + 5
  EXPECT_EQ(Counts(), "handlers:1pool:0");
  RunFrames(8, 1.0f);
  EXPECT_EQ(times, (std::vector<float>{6.0f}));

  // Without cover there are two timers, and Clear cancels only the newest.
  times.clear();
  Timer::Once(2, &owner, cb);
  Timer::Once(3, &owner, cb, {}, false);
  Timer::Clear(&owner, cb);
  RunFrames(4, 1.0f);
  EXPECT_EQ(times, (std::vector<float>{11.0f}));

  // ClearAll also stops the older timers of the same key.
  times.clear();
  Timer::Once(2, &owner, cb);
  Timer::Once(3, &owner, cb, {}, false);
  Timer::Loop(1, &otherOwner, Recorder(times));
  Timer::ClearAll(nullptr);
  Timer::ClearAll(&owner);
  RunFrames(3, 1.0f);
  EXPECT_EQ(times, (std::vector<float>{14.0f, 15.0f, 16.0f}));  // only otherOwner's loop
}

TEST_F(TimerTest, KeyIsOwnerAndCallbackAndArgsReachTheCallback) {
  Ticker ticker;
  Timer::FrameOnce(1, &owner, TimerCallback::Bind<&Ticker::Tick>(&ticker), 1);
  Timer::FrameOnce(1, &owner, TimerCallback::Bind<&Ticker::Tick>(&ticker), 2);  // same key: reprogrammed
  Timer::FrameOnce(1, &otherOwner, TimerCallback::Bind<&Ticker::Tick>(&ticker), 3);
  EXPECT_EQ(Counts(), "handlers:2pool:0");
  RunFrames(1);
  EXPECT_EQ(ticker.seen, (std::vector<int>{2, 3}));
}

TEST_F(TimerTest, ADelayOfZeroOrLessCallsAtOnceAndStoresNothing) {
  enum class Kind { Once, Loop, FrameOnce, FrameLoop };
  for (const Kind kind : {Kind::Once, Kind::Loop, Kind::FrameOnce, Kind::FrameLoop}) {
    for (const int delay : {0, -1}) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " delay " << delay);
      testing_support::ResetAll();
      int count = 0;
      const TimerCallback cb = Counter(count);
      Timer::Once(2, &owner, cb);  // an earlier timer of the same key keeps running
      switch (kind) {
        case Kind::Once: Timer::Once(static_cast<float>(delay), &owner, cb); break;
        case Kind::Loop: Timer::Loop(static_cast<float>(delay), &owner, cb); break;
        case Kind::FrameOnce: Timer::FrameOnce(delay, &owner, cb); break;
        case Kind::FrameLoop: Timer::FrameLoop(delay, &owner, cb); break;
      }
      EXPECT_EQ(count, 1);
      EXPECT_EQ(Counts(), "handlers:1pool:0");
      RunFrames(1, 1.0f);
      EXPECT_EQ(count, 1);
      RunFrames(1, 1.0f);
      EXPECT_EQ(count, 2);
    }
  }
}

TEST_F(TimerTest, OverdueRepeatingTimerCatchesUpByItsJumpFrameFlag) {
  struct Case {
    bool jumpFrame;
    float frame;  // one pass of this many seconds; the timer was due at 1
    int calls;
    float nextDue;
  };
  const Case cases[] = {
      {false, 3.5f, 1, 4.0f},          // 2.5 periods overdue: one call, missed periods skipped
      {true, 3.5f, 3, 4.0f},           // one call per elapsed period
      {true, 30001.5f, 1, 30002.0f},   // a long gap always takes the single call
      {false, 30001.5f, 1, 30002.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "jumpFrame " << c.jumpFrame << " frame " << c.frame);
    testing_support::ResetAll();
    std::vector<float> times;
    Timer::Loop(1, &owner, Recorder(times), {}, true, c.jumpFrame);
    RunFrames(1, c.frame);
    EXPECT_EQ(static_cast<int>(times.size()), c.calls);
    EXPECT_EQ(Timer::Data().delta(), c.frame);
    // Not called just before the next due point, called at it.
    const float step = (c.nextDue - c.frame) / 2;
    RunFrames(1, step);
    EXPECT_EQ(static_cast<int>(times.size()), c.calls);
    RunFrames(1, step);
    EXPECT_EQ(static_cast<int>(times.size()), c.calls + 1);
  }
}

TEST_F(TimerTest, JumpingTimerOnALargeClockStopsCatchingUpWhenThePeriodNoLongerCounts) {
  Timer::Data();
  RunFrames(1, 2.0e7f);  // from here on a float step is 2 seconds: adding 1 s changes nothing
  int count = 0;
  Timer::Loop(1, &owner, Counter(count), {}, true, true);
  RunFrames(1, 2.0f);
  EXPECT_EQ(count, 1);
  RunFrames(1, 2.0f);
  EXPECT_EQ(count, 2);
}

TEST_F(TimerTest, FrameTimersAddedOutsideOrInsideAPassAreDueInTheNextPass) {
  std::vector<int> frames;
  const TimerCallback inner = [&](const std::any&) { frames.push_back(-Timer::Data().currFrame); };
  const TimerCallback outer = [&](const std::any&) {
    frames.push_back(Timer::Data().currFrame);
    Timer::FrameOnce(1, &owner, inner);
  };
  Timer::FrameOnce(1, &owner, outer);
  Timer::FrameLoop(2, &otherOwner, [&](const std::any&) { frames.push_back(100 + Timer::Data().currFrame); });
  RunFrames(4);
  EXPECT_EQ(frames, (std::vector<int>{1, 102, -2, 104}));  // list order within a pass
}

TEST_F(TimerTest, CallbacksThatRegisterOrClearTheirOwnTimer) {
  // A one-shot re-registering itself: with cover the pass clears the reprogrammed record.
  for (const bool cover : {true, false}) {
    SCOPED_TRACE(testing::Message() << "cover " << cover);
    testing_support::ResetAll();
    int count = 0;
    TimerCallback cb;
    cb = TimerCallback::Keyed(&owner, &count, [&](const std::any&) {
      ++count;
      if (count == 1) Timer::FrameOnce(1, &owner, cb, {}, cover);
    });
    Timer::FrameOnce(1, &owner, cb);
    RunFrames(3);
    EXPECT_EQ(count, cover ? 1 : 2);
  }

  // A repeating timer that clears itself is not called again.
  testing_support::ResetAll();
  int count = 0;
  TimerCallback self;
  self = TimerCallback::Keyed(&owner, &count, [&](const std::any&) {
    ++count;
    Timer::Clear(&owner, self);
  });
  Timer::FrameLoop(1, &owner, self);
  RunFrames(3);
  EXPECT_EQ(count, 1);
}

TEST_F(TimerTest, AClearedTimerStillInTheKeyTableIsRevivedByCover) {
  int count = 0;
  const TimerCallback cb = Counter(count);
  Timer::FrameOnce(1, &owner, cb);
  Timer::Clear(&owner, cb);
  Timer::FrameOnce(2, &owner, cb);
  EXPECT_EQ(Counts(), "handlers:1pool:0");
  RunFrames(1);
  EXPECT_EQ(count, 0);
  RunFrames(1);
  EXPECT_EQ(count, 1);
}

TEST_F(TimerTest, CompactionPoolsDeadRecordsAtItsThresholds) {
  struct Case {
    int dead;
    int passesUntilCompacted;
  };
  for (const Case c : {Case{31, 2}, Case{30, 200}}) {
    SCOPED_TRACE(testing::Message() << c.dead << " dead records");
    testing_support::ResetAll();
    std::vector<int> owners(static_cast<std::size_t>(c.dead));
    int count = 0;
    const TimerCallback cb = Counter(count);
    for (auto& o : owners) Timer::FrameOnce(1, &o, cb);
    RunFrames(1);
    EXPECT_EQ(count, c.dead);
    const std::string before = "handlers:" + std::to_string(c.dead) + "pool:0";
    EXPECT_EQ(Counts(), before);
    RunFrames(c.passesUntilCompacted - 2);
    EXPECT_EQ(Counts(), before);
    RunFrames(1);
    EXPECT_EQ(Counts(), "handlers:0pool:" + std::to_string(c.dead));

    // New timers take their records from the pool.
    Timer::FrameOnce(5, &owner, cb);
    EXPECT_EQ(Counts(), "handlers:1pool:" + std::to_string(c.dead - 1));
  }
}

// A pass in which nothing is known to be due walks nothing: whatever can make a timer due
// sooner must still be seen. Cleared records count towards compaction without a walk.
TEST_F(TimerTest, PassesThatSkipTheWalkStillSeeEveryChange) {
  int far = 0, reprogrammed = 0, nan = 0, revived = 0;
  Timer::Loop(1000, &owner, Counter(far));
  const TimerCallback soon = Counter(reprogrammed);
  Timer::Once(1000, &owner, soon);
  RunFrames(3);
  Timer::Once(0.05f, &owner, soon);  // reprogrammed to an earlier point
  RunFrames(3);
  EXPECT_EQ(reprogrammed, 1);

  Timer::Loop(std::numeric_limits<float>::quiet_NaN(), &otherOwner, Counter(nan));
  RunFrames(3);
  EXPECT_EQ(nan, 3);  // a due point that compares false is due in every pass

  // A dead record revived in place by cover is due again.
  const TimerCallback back = Counter(revived);
  Timer::Once(1000, &owner, back);
  Timer::Clear(&owner, back);
  Timer::Once(0.01f, &owner, back);
  RunFrames(2);
  EXPECT_EQ(revived, 1);

  // 31 records cleared outside a pass: the next pass compacts them though it walks nothing.
  testing_support::ResetAll();
  std::vector<int> owners(31);
  int never = 0;
  const TimerCallback idle = Counter(never);
  for (auto& o : owners) Timer::Loop(1000, &o, idle);
  RunFrames(1);
  for (auto& o : owners) Timer::ClearAll(&o);
  RunFrames(1);
  EXPECT_EQ(Counts(), "handlers:0pool:31");
  EXPECT_EQ(never, 0);
  EXPECT_EQ(far, 0);
}

TEST_F(TimerTest, CompactionDropsDeadRecordsTheKeyTableNoLongerHolds) {
  int count = 0;
  const TimerCallback cb = Counter(count);
  for (int i = 0; i < 32; ++i) Timer::FrameOnce(1, &owner, cb, {}, false);  // one key, 32 records
  RunFrames(2);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(Counts(), "handlers:0pool:1");
}

TEST_F(TimerTest, TimeScaleZeroStallsTimeTimersButNotFrameTimers) {
  int seconds = 0, frames = 0;
  Timer::Once(1, &owner, Counter(seconds));
  Timer::FrameOnce(3, &owner, Counter(frames));
  engine::Time::SetTimeScale(0);
  RunFrames(5, 1.0f);
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(frames, 1);
  engine::Time::SetTimeScale(1);
  RunFrames(1, 1.0f);
  EXPECT_EQ(seconds, 1);
}

TEST_F(TimerTest, ThrowingCallbackLeavesThePassAndTheOneShotRunsAgain) {
  std::vector<std::string> calls;
  Timer::FrameOnce(1, &owner, [&](const std::any&) {
    calls.push_back("thrower");
    if (calls.size() == 1) throw std::runtime_error("tick failed");
  });
  Timer::FrameOnce(1, &otherOwner, [&](const std::any&) { calls.push_back("behind"); });
  RunFrames(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower"}));
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Exception, "tick failed"));
  RunFrames(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "thrower", "behind"}));
  RunFrames(1);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(TimerTest, NullOwnerOrCallbackIsRefused) {
  int count = 0;
  const TimerCallback cb = Counter(count);
  for (const float delay : {1.0f, 0.0f}) {
    SCOPED_TRACE(testing::Message() << "delay " << delay);
    EXPECT_THROW(Timer::Once(delay, nullptr, cb), std::invalid_argument);
    EXPECT_THROW(Timer::Loop(delay, nullptr, cb), std::invalid_argument);
    EXPECT_THROW(Timer::FrameOnce(static_cast<int>(delay), nullptr, cb), std::invalid_argument);
    EXPECT_THROW(Timer::FrameLoop(static_cast<int>(delay), nullptr, cb), std::invalid_argument);
    EXPECT_THROW(Timer::Once(delay, &owner, nullptr), std::invalid_argument);
    EXPECT_THROW(Timer::FrameLoop(static_cast<int>(delay), &owner, nullptr), std::invalid_argument);
  }
  EXPECT_THROW(Timer::Clear(nullptr, cb), std::invalid_argument);
  EXPECT_THROW(Timer::Clear(&owner, nullptr), std::invalid_argument);
  try {
    Timer::Once(1, nullptr, cb);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Timer.Once: caller must not be null");
  }
  EXPECT_NO_THROW(Timer::ClearAll(nullptr));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Counts(), "handlers:0pool:0");
}

void Noop(const std::any&) {}

// An object kept alive only by a timer's argument, whose destructor uses the timers.
struct TimerUser {
  enum class Does { CancelItsTimer, RegistersTimers } does = Does::CancelItsTimer;
  int* destroyed = nullptr;
  ~TimerUser() {
    if (does == Does::CancelItsTimer) {
      Timer::Clear(this, &Noop);
    } else {
      for (int i = 0; i < 8; ++i) Timer::FrameOnce(1, this, [](const std::any&) {}, {}, false);
    }
    ++*destroyed;
  }
};

TEST_F(TimerTest, CancellingMayReleaseAnOwnerThatUsesTheTimers) {
  int destroyed = 0;
  int count = 0;

  // Clear empties the record, which releases the owner, whose destructor clears it again.
  auto user = std::make_shared<TimerUser>();
  user->destroyed = &destroyed;
  TimerUser* const raw = user.get();
  Timer::Once(5, raw, &Noop, std::any(std::move(user)));
  Timer::Clear(raw, &Noop);
  EXPECT_EQ(destroyed, 1);

  // So does reprogramming the record with cover; the destructor cancels the new timer.
  user = std::make_shared<TimerUser>();
  user->destroyed = &destroyed;
  TimerUser* const reprogrammed = user.get();
  Timer::FrameOnce(5, reprogrammed, &Noop, std::any(std::move(user)));
  Timer::FrameOnce(1, reprogrammed, &Noop, 7);
  EXPECT_EQ(destroyed, 2);

  // ClearAll releases an owner whose destructor registers timers while the list is walked.
  for (int i = 0; i < 3; ++i) Timer::FrameOnce(1, &otherOwner, Counter(count), {}, false);
  user = std::make_shared<TimerUser>();
  user->does = TimerUser::Does::RegistersTimers;
  user->destroyed = &destroyed;
  Timer::FrameOnce(1, &owner, &Noop, std::any(std::move(user)));
  Timer::FrameOnce(1, &owner, Counter(count));
  Timer::ClearAll(&owner);
  EXPECT_EQ(destroyed, 3);
  RunFrames(1);
  EXPECT_EQ(count, 3);  // otherOwner's timers; the cleared ones stay cleared
}

TEST_F(TimerTest, FrameCountWrapsAroundAtItsLimit) {
  auto& set = const_cast<Ostrel::TimerData&>(Timer::Data());
  set.currFrame = std::numeric_limits<std::int32_t>::max();
  RunFrames(1);
  EXPECT_EQ(set.currFrame, std::numeric_limits<std::int32_t>::min());
  int count = 0;
  Timer::FrameOnce(1, &owner, Counter(count));
  RunFrames(1);
  EXPECT_EQ(count, 1);
}

TEST_F(TimerTest, FirstUseHooksTheSetToTheFrameHubUnlessTheAppIsQuitting) {
  Timer::Data();
  EXPECT_TRUE(engine::FindObjectOfType<Ostrel::FrameHub>());

  testing_support::ResetAll();
  Ostrel::FrameHub::Create();
  engine::Player::Quit();
  int count = 0;
  Timer::FrameOnce(1, &owner, Counter(count));  // nothing to hook to: the set never runs
  Timer::FrameOnce(0, &owner, Counter(count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Counts(), "handlers:1pool:0");
  EXPECT_EQ(Ostrel::FrameHub::Inst(), nullptr);
}

}  // namespace
