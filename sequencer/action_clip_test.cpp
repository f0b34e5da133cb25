/*
 * Checks clip timing, blend weights, capabilities, sibling lookup and sub-clip loop matching
 * against small hand-computed tables. The fixture registers the test classes before each test, and
 * its Linked helper builds a validated sequence around the given clips for the cases that need a
 * parent. Other cases use loose clips, since times, weights and loop lengths depend on the clip
 * alone. Table rows build fresh clips where a call changes them, so one row cannot affect the
 * next.
 */
#include "sequencer/action_clip.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "sequencer/sequence_test_support.h"
#include "testing/engine_harness.h"

namespace {

using namespace SeqGame;
using X = IDirectableExtensions;

// Overrides the members in C++ (through ScaledClip) but is not registered.
class UnregisteredClip : public ScaledClip {};

class ActionClipTest : public testing_support::EngineTest {
 protected:
  // The capability checks and info() look classes up in the registry, so the test classes must be
  // registered before a test body runs.
  void SetUp() override {
    EngineTest::SetUp();
    RegisterTestTypes();
  }

  // A validated sequence with one track holding `clips`.
  std::shared_ptr<Track> Linked(std::vector<std::shared_ptr<ActionClip>> clips) {
    auto track = std::make_shared<Track>();
    track->SetClips(std::move(clips));
    auto group = std::make_shared<Group>();
    group->SetTracks({track});
    _asset = std::make_shared<Sequence>();
    _asset->groups = {group};
    // Validation hands the clips their parent; without it they would have no siblings, no root and
    // no active state.
    _asset->Validate();
    return track;
  }

  // Owns the sequence, and through it the group and track, for the rest of the test. Clips hold
  // their parent weakly, so tests that drop the track returned by Linked still depend on this. A
  // second Linked call replaces the earlier sequence.
  std::shared_ptr<Sequence> _asset;
};

// The clip at start 2 with Length 3, BlendIn 1, BlendOut 0.5.
std::shared_ptr<ScaledClip> PartClip(float blendIn = 1) {
  // Covers sequence time 2 to 5. In local time the default blend-in ends at 1 and blend-out begins
  // at 2.5.
  auto clip = MakeClip<ScaledClip>(2, 3);
  clip->blendIn = blendIn;
  clip->blendOut = 0.5f;
  return clip;
}

TEST_F(ActionClipTest, LocalTimeAndWeight) {
  auto clip = PartClip();
  struct LocalCase {
    float time, local, unclamped;
  };
  // Time 1 is before the start, so it clamps to 0 but reads -1 unclamped; time 6 is 4 after the
  // start and clamps to the length, 3.
  for (const LocalCase& c : {LocalCase{1, 0, -1}, LocalCase{2.5f, 0.5f, 0.5f}, LocalCase{6, 3, 4}}) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(X::ToLocalTime(clip.get(), c.time), c.local);
    EXPECT_EQ(X::ToLocalTimeUnclamped(clip.get(), c.time), c.unclamped);
  }
  EXPECT_EQ(X::GetLength(clip.get()), 3.0f);
  EXPECT_EQ(clip->EndTime(), 5.0f);

  struct WeightCase {
    float blendIn, local, weight;
  };
  // Length is 3 and blend-out 0.5 throughout. Local 0.5 is halfway up a blend-in of 1, and 2.75 is
  // halfway down the blend-out. Times outside the clip, -1 and 4, take the end cases. With
  // blend-in 0 or -1 the clip has full weight from local 0.
  const WeightCase cases[] = {
      {1, 0, 0}, {1, 0.5f, 0.5f}, {1, 1.5f, 1}, {1, 2.75f, 0.5f}, {1, 3, 0}, {1, -1, 0}, {1, 4, 0},
      {0, 0, 1}, {-1, 0, 1},      {0, 0.1f, 1},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "in " << c.blendIn << " at " << c.local);
    auto weighted = PartClip(c.blendIn);
    EXPECT_FLOAT_EQ(weighted->GetClipWeight(c.local), c.weight);
    EXPECT_FLOAT_EQ(X::GetWeight(weighted.get(), c.local), c.weight);
  }
  // One value for both sides, and explicit sides; len 0 gives the end case for any t > 0.
  EXPECT_FLOAT_EQ(clip->GetClipWeight(2.75f, 1), 0.25f);
  // Inside the clip the explicit blend-in applies, 0.25 / 0.5; at time 3, the full length, only
  // blend-out matters, and 0 there means full weight.
  EXPECT_FLOAT_EQ(clip->GetClipWeight(0.25f, 0.5f, 0), 0.5f);
  EXPECT_FLOAT_EQ(clip->GetClipWeight(3, 0.5f, 0), 1);
  // PlainClip has length 0, so 0.5 is already past its end and blend-out alone decides the result.
  auto empty = MakeClip<PlainClip>(1);
  EXPECT_EQ(X::GetWeight(empty.get(), 0.5f, 0, 1), 0.0f);
  EXPECT_EQ(X::GetWeight(empty.get(), 0.5f, 0, 0), 1.0f);
}

TEST_F(ActionClipTest, StartAndEndSetters) {
  struct Case {
    const char* what;
    float length, blendIn, blendOut;
    bool end;  // set EndTime (to startTime + value) instead of StartTime
    float value;
    float start, expLength, expIn, expOut;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // All clips start at 2. The rows with blends 1 and 0.5 at length 1, and 1 and 1 cut to length
  // 1.5, pin the fitting order: fitting the other side first would give 1 and 0 for the start row,
  // and 0.5 and 1 for the end row. The tolerance, NaN and infinity rows expect every value
  // untouched.
  const Case cases[] = {
      {"start within tolerance", 3, 1, 0.5f, false, 2.00005f, 2, 3, 1, 0.5f},
      {"start -2", 3, 1, 0.5f, false, -2, 0, 3, 1, 0.5f},
      {"start refits blend-in first", 1, 1, 0.5f, false, 4, 4, 1, 0.5f, 0.5f},
      {"start NaN", 3, 1, 0.5f, false, kNaN, 2, 3, 1, 0.5f},
      {"end 1.5", 4, 1, 1, true, 1.5f, 2, 1.5f, 1, 0.5f},
      {"end 1 from blends 1.5/1", 2, 1.5f, 1, true, 1, 2, 1, 1.5f, -0.5f},
      {"end before start", 2, 0.5f, 0.5f, true, -1, 2, 0, 0.5f, -0.5f},
      {"end within tolerance", 3, 1, 0.5f, true, 3.00005f, 2, 3, 1, 0.5f},
      {"end infinite", 3, 1, 0.5f, true, std::numeric_limits<float>::infinity(), 2, 3, 1, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clip = MakeClip<ScaledClip>(2, c.length);
    clip->blendIn = c.blendIn;
    clip->blendOut = c.blendOut;
    if (c.end) {
      // The table gives the end relative to the start, so value 1.5 sets the end to 3.5 and the
      // expected length can be read straight from it.
      clip->SetEndTime(clip->StartTime() + c.value);
    } else {
      clip->SetStartTime(c.value);
    }
    EXPECT_EQ(clip->StartTime(), c.start);
    EXPECT_FLOAT_EQ(clip->Length(), c.expLength);
    EXPECT_FLOAT_EQ(clip->BlendIn(), c.expIn);
    EXPECT_FLOAT_EQ(clip->BlendOut(), c.expOut);
  }
  // A clip whose Length write is ignored keeps its end at its start.
  auto plain = MakeClip<PlainClip>(1);
  plain->SetEndTime(4);
  EXPECT_EQ(plain->EndTime(), 1.0f);
}

TEST_F(ActionClipTest, Capabilities) {
  auto track = Linked({PartClip(), MakeClip<PlainClip>(6), MakeClip<LoopClip>(7, 1)});
  auto group = _asset->groups[0];
  auto minusOne = PartClip();
  minusOne->blendIn = -1;
  // Slightly off -1 on purpose, to show the comparison uses a tolerance.
  minusOne->blendOut = -1.00005f;
  // Its C++ base ScaledClip is registered and scalable, yet the lookup goes by the exact run-time
  // class, so all three answers are false.
  auto unregistered = MakeClip<UnregisteredClip>(0, 1);
  struct Case {
    const char* what;
    const IDirectable* element;
    bool in, out, scale;
  };
  // The elements are raw pointers; the track, the group and the local clips own them for the
  // length of the loop.
  const Case cases[] = {
      {"track", track.get(), true, true, false},
      {"group", group.get(), false, false, false},
      {"clip with its own members", track->clips()[0].get(), true, true, true},
      {"clip without overrides", track->clips()[1].get(), false, false, false},
      {"members declared by a base below ActionClip", track->clips()[2].get(), true, true, true},
      {"blends at -1", minusOne.get(), false, false, true},
      {"clip of a class the registry does not know", unregistered.get(), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(X::CanBlendIn(c.element), c.in);
    EXPECT_EQ(X::CanBlendOut(c.element), c.out);
    EXPECT_EQ(X::CanScale(c.element), c.scale);
  }
}

TEST_F(ActionClipTest, CrossBlendByExactClass) {
  auto a = PartClip();
  auto b = PartClip();
  auto loop = MakeClip<LoopClip>(0, 1);
  a->crossBlend = true;
  // Both a and loop now report cross-blending, so only the class comparison can reject that pair.
  loop->crossBlend = true;
  EXPECT_TRUE(X::CanCrossBlend(a.get(), b.get()));
  EXPECT_TRUE(X::CanCrossBlend(b.get(), a.get()));
  EXPECT_FALSE(X::CanCrossBlend(b.get(), b.get()));  // neither reports it
  EXPECT_FALSE(X::CanCrossBlend(a.get(), loop.get()));  // a subclass is another class
  EXPECT_FALSE(X::CanCrossBlend(a.get(), nullptr));
  EXPECT_FALSE(X::CanCrossBlend(nullptr, a.get()));
}

TEST_F(ActionClipTest, SiblingsFollowListOrderWithStrictStartTimes) {
  auto a = MakeClip<PlainClip>(0, 0, "a");
  auto b = MakeClip<PlainClip>(5, 0, "b");
  auto c = MakeClip<PlainClip>(2, 0, "c");
  auto same = MakeClip<PlainClip>(5, 0, "same");
  // List order and time order differ on purpose: starts run 0, 5, 2, 5, with an empty entry that
  // lookups must pass over. The next sibling of a is therefore b, the first later start in the
  // list, although c starts sooner.
  auto track = Linked({a, nullptr, b, c, same});
  EXPECT_EQ(X::GetNextSibling(a.get()), b);
  EXPECT_EQ(X::GetPreviousSibling(b.get()), c);
  EXPECT_EQ(X::GetNextSibling(b.get()), nullptr);  // "same" starts with b: no sibling
  EXPECT_EQ(X::GetPreviousSibling(a.get()), nullptr);
  EXPECT_EQ(X::GetNextSibling(c.get()), b);
  EXPECT_EQ(a->GetNextClip(), b);
  EXPECT_EQ(X::GetNextSibling(MakeClip<PlainClip>(0).get()), nullptr);  // no parent
  // Tracks of a group share its start: no siblings.
  auto second = std::make_shared<Track>();
  _asset->groups[0]->Tracks().push_back(second);
  // Validating again links the added track to the group; otherwise the lookup would not be testing
  // two linked tracks with equal starts.
  _asset->Validate();
  EXPECT_EQ(X::GetNextSibling(track.get()), nullptr);

  // The typed form: a sibling of another class is a cast error.
  EXPECT_EQ(X::GetNextSibling<PlainClip>(a.get()), b);
  EXPECT_THROW(X::GetNextSibling<ScaledClip>(a.get()), std::bad_cast);
}

// CanCrossBlend is left out because it answers false for null, which the cross-blend test covers.
TEST_F(ActionClipTest, MissingElementsAreArgumentErrors) {
  EXPECT_THROW(X::GetLength(nullptr), std::invalid_argument);
  EXPECT_THROW(X::ToLocalTime(nullptr, 1), std::invalid_argument);
  EXPECT_THROW(X::ToLocalTimeUnclamped(nullptr, 1), std::invalid_argument);
  EXPECT_THROW(X::GetWeight(nullptr, 1), std::invalid_argument);
  EXPECT_THROW(X::GetWeight(nullptr, 1, 0.5f), std::invalid_argument);
  EXPECT_THROW(X::CanBlendIn(nullptr), std::invalid_argument);
  EXPECT_THROW(X::CanBlendOut(nullptr), std::invalid_argument);
  EXPECT_THROW(X::CanScale(nullptr), std::invalid_argument);
  EXPECT_THROW(X::GetPreviousSibling(nullptr), std::invalid_argument);
  EXPECT_THROW(X::GetNextSibling(nullptr), std::invalid_argument);
  EXPECT_THROW(X::GetPreviousLoopLocalTime(nullptr), std::invalid_argument);
  EXPECT_THROW(X::GetNextLoopLocalTime(nullptr), std::invalid_argument);
}

TEST_F(ActionClipTest, SubClipLoops) {
  struct Case {
    float length, speed, offset, previous, next;
  };
  // The sub-clip is 2 long, so the loop is 2 divided by speed. With offset 0.5 and length 5 the
  // remainder is fmod(4.5, 2) = 0.5, giving 4.5 back and 5 + 1.5 = 6.5 forward. Length 6.005
  // leaves 0.005, which counts as a boundary, so both directions move by a whole loop.
  const Case cases[] = {
      {5, 1, 0, 4, 6},      // loop 2
      {6, 1, 0, 4, 8},      // on a boundary: a whole loop either way
      {1.5f, 1, 0, 1.5f, 2},  // not longer than a loop
      {5, 2, 0, 4, 6},      // loop 1: on a boundary
      {5, 1, 0.5f, 4.5f, 6.5f},
      {6.005f, 1, 0, 4.005f, 8.005f},  // within 0.01 of a boundary
      {5, 0, 0, 5, 5},      // speed 0: no loop
      {5, -1, 0, 5, 5},     // negative loop length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " speed " << c.speed << " offset " << c.offset);
    auto clip = MakeClip<LoopClip>(1, c.length);
    clip->speed = c.speed;
    clip->offset = c.offset;
    EXPECT_FLOAT_EQ(X::GetPreviousLoopLocalTime(clip.get()), c.previous);
    EXPECT_FLOAT_EQ(X::GetNextLoopLocalTime(clip.get()), c.next);
    // A separate clip is used because TryMatchPreviousSubClipLoop changes the length the checks
    // above read. In the speed 0 and -1 rows it must leave the length at 5.
    auto matched = MakeClip<LoopClip>(1, c.length);
    matched->speed = c.speed;
    matched->offset = c.offset;
    matched->TryMatchPreviousSubClipLoop();
    EXPECT_FLOAT_EQ(matched->Length(), c.previous);
  }

  auto stopped = MakeClip<LoopClip>(1, 5);
  // Without a usable loop neither call writes, so the length stays 5. At speed 0.5 the loop is 2 /
  // 0.5 = 4, and matching shortens the clip to it.
  stopped->speed = 0;
  stopped->TryMatchSubClipLength();
  stopped->TryMatchNexSubClipLoop();
  EXPECT_EQ(stopped->Length(), 5.0f);
  stopped->speed = 0.5f;
  stopped->TryMatchSubClipLength();
  EXPECT_EQ(stopped->Length(), 4.0f);

  // A clip that is no sub-clip container is left alone.
  auto plain = MakeClip<ScaledClip>(1, 5);
  plain->TryMatchSubClipLength();
  plain->TryMatchPreviousSubClipLoop();
  plain->TryMatchNexSubClipLoop();
  EXPECT_EQ(plain->Length(), 5.0f);
}

TEST_F(ActionClipTest, NextLoopStopsAtTheNextClip) {
  struct Case {
    float nextStart;
    float length;
  };
  // The clip starts at 1 and would grow from 5 to 6, ending at 7. A next clip at 6.5 blocks this
  // and the length stays 5; one at exactly 7 does not, as touching is allowed.
  for (const Case& c : {Case{1 + 5.5f, 5}, Case{1 + 6, 6}}) {
    SCOPED_TRACE(c.nextStart);
    auto clip = MakeClip<LoopClip>(1, 5);
    Linked({clip, MakeClip<PlainClip>(c.nextStart)});
    clip->TryMatchNexSubClipLoop();
    EXPECT_FLOAT_EQ(clip->Length(), c.length);
  }
  auto alone = MakeClip<LoopClip>(1, 5);
  Linked({alone});
  // With no following clip there is nothing to limit the growth.
  alone->TryMatchNexSubClipLoop();
  EXPECT_FLOAT_EQ(alone->Length(), 6);
}

TEST_F(ActionClipTest, StateFollowsTheTrackAndInfoNamesTheClass) {
  auto clip = MakeClip<MoveToTarget>(0);
  // Before linking, state reads as false and the root is empty, because both come from the parent.
  EXPECT_FALSE(clip->IsActive());
  EXPECT_FALSE(clip->IsLocked());
  EXPECT_EQ(clip->root(), nullptr);
  EXPECT_FALSE(clip->children().HasValue());
  EXPECT_TRUE(clip->AnimatedParametersTarget().IsNull());
  EXPECT_FALSE(clip->isValid());
  auto track = Linked({clip});
  EXPECT_TRUE(clip->IsActive());
  EXPECT_EQ(clip->root(), _asset);
  track->SetIsLocked(true);
  EXPECT_TRUE(clip->IsLocked());
  // Deactivating the group, two levels up, must reach the clip, which stores no state of its own
  // and asks its track on each call.
  _asset->groups[0]->SetIsActive(false);
  EXPECT_FALSE(clip->IsActive());

  EXPECT_EQ(clip->info(), "Move To Target");
  // A NameAttribute wins over the class name, also when it sits on a base class; ScaledClip falls
  // back to its split class name.
  EXPECT_EQ(MakeClip<NamedClip>(0)->info(), "Named One");
  EXPECT_EQ(MakeClip<DerivedNamedClip>(0)->info(), "Named One");  // inherited
  EXPECT_EQ(MakeClip<ScaledClip>(0)->info(), "Scaled Clip");
}

}  // namespace
