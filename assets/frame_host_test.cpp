/*
 * Drives real engine frames and checks which subscribers ran, and in what order. The plain actions
 * append their number to a vector through a shared pointer, so each expected vector reads as a
 * call log. Clearing that log between frames separates one frame's calls from the next.
 */
#include "assets/frame_host.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/object.h"
#include "testing/engine_harness.h"

namespace Ostrel::Asset {
namespace {

class FrameHostTest : public testing_support::EngineTest {
 protected:
  engine::Handle<engine::GameObject> MakeHost(const char* name = "Assets") {
    auto object = engine::GameObject::Create(name);
    object->AddComponent<FrameHost>();
    return object;
  }
};

// Points at the running test's local vector, so a test must set it before a frame runs ActionA or
// ActionB.
std::vector<int>* g_calls = nullptr;
void ActionA() { g_calls->push_back(1); }
void ActionB() { g_calls->push_back(2); }

TEST_F(FrameHostTest, SubscribersRunOncePerFrameInOrder) {
  std::vector<int> calls;
  g_calls = &calls;
  MakeHost();
  FrameHost::AddUpdate(&ActionA);
  FrameHost::AddUpdate(&ActionB);
  FrameHost::AddUpdate(&ActionA);
  RunFrames(1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
  calls.clear();
  // The list is A, B, A. Dropping the last A leaves 1, 2, whereas dropping the first would leave
  // 2, 1, so the order checked below tells the two apart.
  FrameHost::RemoveUpdate(&ActionA);  // the most recent subscription
  FrameHost::RemoveUpdate([] {});     // not subscribed: nothing changes
  RunFrames(1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(FrameHostTest, SubscriptionChangesDuringTheInvocationTakeEffectNextFrame) {
  std::vector<int> calls;
  g_calls = &calls;
  MakeHost();
  // Declared before the lambda is assigned, so that the lambda can capture it by reference and
  // remove its own subscription.
  FrameHost::Action self;
  self = FrameHost::Action([&] {
    calls.push_back(0);
    FrameHost::RemoveUpdate(self);
    FrameHost::AddUpdate(&ActionB);
  });
  FrameHost::AddUpdate(self);
  FrameHost::AddUpdate(&ActionA);
  RunFrames(1);
  // Removing the first entry mid-call does not make the frame skip ActionA, and the new ActionB
  // has to wait. The list is then A, B, which gives 1, 2 in the next frame.
  EXPECT_EQ(calls, (std::vector<int>{0, 1}));
  calls.clear();
  RunFrames(1);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(FrameHostTest, SecondHostDestroysItsOwnObjectAtOnce) {
  std::vector<int> calls;
  g_calls = &calls;
  auto first = MakeHost();
  FrameHost* instance = FrameHost::Instance();
  FrameHost::AddUpdate(&ActionA);
  auto second = MakeHost("Second");
  EXPECT_FALSE(second);  // destroyed immediately, not at the end of the frame
  EXPECT_EQ(FrameHost::Instance(), instance);
  EXPECT_TRUE(first);
  EXPECT_TRUE(first->SurvivesSceneLoads());
  RunFrames(1);
  // A single 1 shows that the subscription made before the second host appeared is still held, and
  // not doubled.
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST_F(FrameHostTest, SubscribingWithoutALiveHostIsAnError) {
  EXPECT_THROW(FrameHost::AddUpdate(&ActionA), std::logic_error);
  EXPECT_THROW(FrameHost::RemoveUpdate(&ActionA), std::logic_error);
  auto host = MakeHost();
  engine::DestroyImmediate(host);
  EXPECT_EQ(FrameHost::Instance(), nullptr);
  EXPECT_THROW(FrameHost::AddUpdate(&ActionA), std::logic_error);
  MakeHost();  // a destroyed host counts as none: a new one takes its place
  EXPECT_NE(FrameHost::Instance(), nullptr);
}

TEST_F(FrameHostTest, ThrowingSubscriberEndsThatFramesInvocationOnly) {
  std::vector<int> calls;
  g_calls = &calls;
  MakeHost();
  // The first call sees 1, throws and leaves 0; the second frame's call sees 0 and passes, so
  // ActionA is reached.
  int throws = 1;
  FrameHost::AddUpdate([&] {
    if (throws-- > 0) throw std::runtime_error("pump failed");
  });
  FrameHost::AddUpdate(&ActionA);
  RunFrames(1);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Exception, "pump failed"));
  RunFrames(1);
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

}  // namespace
}  // namespace Ostrel::Asset
