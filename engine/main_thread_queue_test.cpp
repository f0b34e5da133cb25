/*
 * Exercises the queue through whole frames instead of calling Drain: work is posted, RunFrames
 * lets the frame driver drain it, and the recorded results are compared. The items write to locals
 * captured by reference, so each test has its items run or dropped before it returns.
 */
#include "engine/main_thread_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/player.h"
#include "engine/reset.h"
#include "engine/time.h"
#include "testing/engine_harness.h"

namespace {

using engine::MainThreadQueue;

class MainThreadQueueTest : public testing_support::EngineTest {};

TEST_F(MainThreadQueueTest, PostsFromOtherThreadsRunOnTheMainThreadAtTheNextFrameStart) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::string> ran;
  bool allOnMain = true;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(MainThreadQueue::Post([&, t, i] {
          // These captures need no lock: the items run one after another during the frame, after
          // the posting threads have been joined.
          allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
          ran.push_back(std::to_string(t) + ":" + std::to_string(i));
        }));
    });
  // Joining first means that all 4 * 50 = 200 items are queued before the frame starts, so a
  // single drain must run them all.
  for (auto& p : posters) p.join();
  EXPECT_TRUE(ran.empty()) << "nothing runs before a frame";

  long long frameSeen = -1;
  MainThreadQueue::Post([&] { frameSeen = engine::Time::FrameCount(); });
  RunFrames(1);
  ASSERT_EQ(ran.size(), 200u);
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(frameSeen, 1) << "drained within the first frame";
  // Each thread's posts keep their order.
  for (int t = 0; t < 4; ++t) {
    int next = 0;
    // The threads interleave in no fixed order, so only the entries of one thread are compared.
    // rfind at position 0 is a prefix test: for t = 2 it picks "2:0", "2:1" and so on.
    for (const auto& r : ran) {
      if (r.rfind(std::to_string(t) + ":", 0) == 0) {
        EXPECT_EQ(r, std::to_string(t) + ":" + std::to_string(next++));
      }
    }
  }
}

TEST_F(MainThreadQueueTest, ItemsPostedWhileDrainingWaitAndAThrowingItemSpoilsNothing) {
  std::vector<std::string> ran;
  MainThreadQueue::Post([&] {
    ran.push_back("first");
    // Drain has already swapped the queued items out, so this post lands in the emptied queue and
    // waits for the second frame.
    MainThreadQueue::Post([&] { ran.push_back("posted while draining"); });
  });
  MainThreadQueue::Post([] { throw std::runtime_error("item failed"); });
  MainThreadQueue::Post([&] { ran.push_back("after the thrower"); });
  EXPECT_FALSE(MainThreadQueue::Post(nullptr)) << "an empty item is not queued";

  RunFrames(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "after the thrower"}));
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Exception, "item failed"));
  RunFrames(1);
  EXPECT_EQ(ran.back(), "posted while draining");
}

TEST_F(MainThreadQueueTest, QuitAndResetDropWhatIsQueuedAndWhatComesLate) {
  int ran = 0;
  const auto count = [&] { ++ran; };

  // A reset drops the queue and every ticket taken before it.
  const auto before = MainThreadQueue::CurrentTicket();
  // This item is accepted but still queued at the reset, which destroys it; had it survived, the
  // count below would be 2.
  ASSERT_TRUE(MainThreadQueue::Post(before, count));
  engine::ResetForTests();
  engine::SetLogSink(&Log());
  EXPECT_FALSE(MainThreadQueue::Post(before, count)) << "a ticket from before the reset";
  const auto after = MainThreadQueue::CurrentTicket();
  EXPECT_NE(after, before);
  EXPECT_TRUE(MainThreadQueue::Post(after, count));
  RunFrames(1);
  EXPECT_EQ(ran, 1) << "only the post with the new ticket ran";

  // Quit drops what is queued and refuses every later post, whatever the ticket.
  ASSERT_TRUE(MainThreadQueue::Post(count));
  engine::Player::Quit();
  EXPECT_FALSE(MainThreadQueue::Post(count));
  // Closing leaves the ticket number alone, so `after` still matches the current one and it is the
  // closed flag that refuses this post.
  EXPECT_FALSE(MainThreadQueue::Post(after, count));
  std::thread late([&] { EXPECT_FALSE(MainThreadQueue::Post(count)); });
  late.join();
  RunFrames(1);
  EXPECT_EQ(ran, 1);
}

}  // namespace
