/*
 * Checks how a sequence keeps its groups, tracks and clips linked, using small game classes whose
 * hooks count calls or throw. Most tests build a tree by hand, run Validate and then read the flat
 * element list, the parent and root links and the values derived from them. Until that pass has
 * run, elements have no links and read as inactive or zero. Later tests cover the static selection
 * and copy buffer of DirectorUtility, and the fields that the type registry reports as persisted.
 */
#include "sequencer/sequence.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/json_serializer.h"
#include "sequencer/director_utility.h"
#include "sequencer/sequence_test_support.h"
#include "testing/engine_harness.h"

namespace {

using namespace SeqGame;

class SequenceTest : public testing_support::EngineTest {
 protected:
  // The harness is set up before the types are registered. Registration happens once per process,
  // so repeating the call for each test costs nothing.
  void SetUp() override {
    EngineTest::SetUp();
    RegisterTestTypes();
  }

  // The list is taken by value and moved on, so callers can pass a braced list. The group's tracks
  // get no links here; that is left to Validate.
  static std::shared_ptr<Group> NamedGroup(const char* name, std::vector<std::shared_ptr<Track>> tracks) {
    auto group = std::make_shared<Group>();
    group->SetName(name);
    group->SetTracks(std::move(tracks));
    return group;
  }
  template <class T = Track>
  static std::shared_ptr<T> NamedTrack(const char* name, std::vector<std::shared_ptr<ActionClip>> clips = {}) {
    auto track = std::make_shared<T>();
    track->SetName(name);
    track->SetClips(std::move(clips));
    return track;
  }
  // Turns an element list into names so that order can be compared at a glance. An unnamed element
  // shows as "?" instead of failing on an empty optional.
  static std::vector<std::string> Names(const std::vector<std::shared_ptr<IDirectable>>& list) {
    std::vector<std::string> names;
    for (const auto& element : list) names.push_back(element->Name().value_or("?"));
    return names;
  }
  // Tells an exception that was caught and logged from one that left the call: the first raises
  // this count, the second doesn't.
  std::size_t ExceptionEntries() const { return Log().Texts(engine::LogLevel::Exception).size(); }
};

TEST_F(SequenceTest, DefaultsAndSetters) {
  auto asset = std::make_shared<Sequence>();
  EXPECT_TRUE(asset->groups.empty());
  EXPECT_EQ(asset->ver, "1.0.0");
  EXPECT_EQ(asset->Length(), 5.0f);
  EXPECT_EQ(asset->ViewTimeMin(), 0.0f);
  EXPECT_EQ(asset->ViewTimeMax(), 5.0f);
  EXPECT_TRUE(asset->directables().empty());

  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  enum Which { Length, ViewMin, ViewMax };
  struct Case {
    const char* what;
    float viewMin, viewMax;  // set first (through the setters)
    Which which;
    float value;
    float expected;
  };
  // Length is held at 0.1 or more, and NaN or infinity leaves the old value. The view bounds stay
  // 0.25 apart: a minimum of 10 with maximum 5 becomes 5 - 0.25 = 4.75, and a maximum of 0.1 with
  // minimum 0 becomes 0.25. The maximum also stops at 0, so -3 with minimum -1 gives 0 and not
  // -0.75. With the maximum at 0, writing -2 leaves the minimum at -1.
  const Case cases[] = {
      {"length 0.05", 0, 5, Length, 0.05f, 0.1f},
      {"length -3", 0, 5, Length, -3, 0.1f},
      {"length NaN", 0, 5, Length, kNaN, 5},
      {"length inf", 0, 5, Length, kInf, 5},
      {"view min above max", 0, 5, ViewMin, 10, 4.75f},
      {"view min with max 0", -1, 0, ViewMin, -2, -1},
      {"view min -inf", 0, 5, ViewMin, -kInf, 0},
      {"view max below min", 0, 5, ViewMax, 0.1f, 0.25f},
      {"view max below 0", -1, 5, ViewMax, -3, 0},
      {"view max NaN", 0, 5, ViewMax, kNaN, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = std::make_shared<Sequence>();
    // The minimum goes first. In the row with bounds -1 and 0, setting the maximum while the
    // minimum is still 0 would lift it to 0.25.
    a->SetViewTimeMin(c.viewMin);
    a->SetViewTimeMax(c.viewMax);
    // The setters adjust their input, so the starting state is asserted before the write under
    // test; otherwise a row could check something else than it says.
    ASSERT_EQ(a->ViewTimeMax(), c.viewMax);
    ASSERT_EQ(a->ViewTimeMin(), c.viewMin);
    switch (c.which) {
      case Length:
        a->SetLength(c.value);
        EXPECT_EQ(a->Length(), c.expected);
        break;
      case ViewMin:
        a->SetViewTimeMin(c.value);
        EXPECT_EQ(a->ViewTimeMin(), c.expected);
        break;
      case ViewMax:
        a->SetViewTimeMax(c.value);
        EXPECT_EQ(a->ViewTimeMax(), c.expected);
        break;
    }
  }
}

TEST_F(SequenceTest, ValidationOrderWithAThrowingTrackHook) {
  // MakeClip's second argument is a length, which PlainClip has no place for, so the zeros here
  // have no effect.
  auto t1 = NamedTrack("T1", {MakeClip<PlainClip>(0, 0, "a"), MakeClip<PlainClip>(1, 0, "b")});
  auto t2 = NamedTrack<HookTrack>("T2");
  // T2 is visited before T1, so a throw from its hook shows whether the rest of the walk still
  // happens.
  t2->onAfterValidate = [](HookTrack&) { throw std::runtime_error("hook failed"); };
  auto g1 = NamedGroup("G1", {t1, t2});
  auto g2 = NamedGroup("G2", {NamedTrack("T3", {MakeClip<PlainClip>(0, 0, "c")})});
  auto asset = std::make_shared<Sequence>();
  asset->groups = {g1, g2};
  asset->Validate();

  // Groups and tracks are walked from last to first, but clips in list order. So G2 and its
  // content precede G1, T2 precedes T1, and "a" precedes "b".
  EXPECT_EQ(Names(asset->directables()), (std::vector<std::string>{"G2", "T3", "c", "G1", "T2", "T1", "a", "b"}));
  EXPECT_EQ(ExceptionEntries(), 1u);
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Exception, "hook failed"));
  // Links: every element after the thrower knows its parent and root.
  EXPECT_EQ(t2->parent(), g1);
  EXPECT_EQ(t1->parent(), g1);
  EXPECT_EQ(t1->clips()[1]->parent(), t1);
  EXPECT_EQ(t1->clips()[1]->root(), asset);
  EXPECT_EQ(g1->root(), asset);
  // A linked group ends where the sequence does, here at the default length of 5. The value is
  // read through the interface.
  EXPECT_EQ(static_cast<IDirectable&>(*g1).EndTime(), 5.0f);
}

// Unlike a throw from a track's OnAfterValidate, one from OnAfterDeserialize is not caught: it
// reaches the caller and ends the pass.
TEST_F(SequenceTest, AThrowingOnAfterDeserializeLeavesValidate) {
  auto first = std::make_shared<HookGroup>();
  auto second = std::make_shared<HookGroup>();
  auto third = std::make_shared<HookGroup>();
  second->onAfterDeserialize = [] { throw std::runtime_error("load hook failed"); };
  auto asset = std::make_shared<Sequence>();
  asset->groups = {third, second, first};  // validated last first
  EXPECT_THROW(asset->Validate(), std::runtime_error);
  EXPECT_EQ(first->afterDeserialize, 1);
  // HookGroup counts before it calls its hook, so the thrower itself shows 1, while the group
  // after it in the walk stays at 0.
  EXPECT_EQ(second->afterDeserialize, 1);
  EXPECT_EQ(third->afterDeserialize, 0);
  // All three groups are in the list although the last one's hook never ran, so the list is no
  // proof that a pass was completed.
  EXPECT_EQ(asset->directables().size(), 3u);
  EXPECT_EQ(ExceptionEntries(), 0u);
}

TEST_F(SequenceTest, EmptyEntriesAreSkippedAndUnvalidatedElementsReadDefaults) {
  // Null entries are put first, last and between real ones at the different levels, so neither the
  // backward nor the forward walk may rely on a valid end element.
  auto track = NamedTrack("T", {nullptr, MakeClip<PlainClip>(0, 0, "a"), nullptr});
  auto group = NamedGroup("G", {nullptr, track});
  auto asset = std::make_shared<Sequence>();
  asset->groups = {nullptr, group, nullptr};
  asset->Validate();
  EXPECT_EQ(Names(asset->directables()), (std::vector<std::string>{"G", "T", "a"}));

  // Never validated: no root, no parent.
  auto loose = std::make_shared<Group>();
  const IDirectable& element = *loose;
  EXPECT_EQ(element.EndTime(), 0.0f);
  EXPECT_EQ(element.root(), nullptr);
  auto lonelyTrack = std::make_shared<Track>();
  // The track's own flag starts as true, yet without a parent it reads inactive. Code that looks
  // at a track before Validate must expect this.
  EXPECT_FALSE(lonelyTrack->IsActive());
  EXPECT_FALSE(lonelyTrack->IsLocked());
  EXPECT_EQ(lonelyTrack->EndTime(), 0.0f);
  EXPECT_EQ(lonelyTrack->root(), nullptr);
}

TEST_F(SequenceTest, TracksInheritActiveLockedAndCollapsedState) {
  auto track = NamedTrack("T");
  auto group = NamedGroup("G", {track});
  auto asset = std::make_shared<Sequence>();
  asset->groups = {group};
  asset->Validate();
  EXPECT_TRUE(track->IsActive());
  EXPECT_FALSE(track->IsLocked());

  // A track is active when both its own flag and its group's are set, and locked when either is.
  // Each flag is put back before the next is tried, so one cause is tested at a time.
  group->SetIsActive(false);
  EXPECT_FALSE(track->IsActive());
  group->SetIsActive(true);
  track->SetIsActive(false);
  EXPECT_FALSE(track->IsActive());
  track->SetIsActive(true);

  group->SetIsLocked(true);
  EXPECT_TRUE(track->IsLocked());
  group->SetIsLocked(false);
  track->SetIsLocked(true);
  EXPECT_TRUE(track->IsLocked());

  // The group's flag alone is set here, and the track follows it.
  group->SetIsCollapsed(true);
  EXPECT_TRUE(track->IsCollapsed());
  // Times follow the group: the whole sequence; writes do nothing.
  track->SetStartTime(2);
  track->SetEndTime(3);
  EXPECT_EQ(track->StartTime(), 0.0f);
  EXPECT_EQ(track->EndTime(), 5.0f);
}

TEST_F(SequenceTest, TrackColourBelowOrAtAlphaOneTenthReadsWhite) {
  struct Case {
    float alpha;
    engine::Color expected;
  };
  // The limit of 0.1 itself still counts as too transparent and reads as opaque white; 0.11 gives
  // back the stored colour with its alpha unchanged.
  const Case cases[] = {{0.1f, {1, 1, 1, 1}}, {0.11f, {0.2f, 0.3f, 0.4f, 0.11f}}, {0, {1, 1, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    Track track;
    track.SetColor({0.2f, 0.3f, 0.4f, c.alpha});
    EXPECT_EQ(track.Color(), c.expected);
  }
  EXPECT_EQ(Track().Color(), (engine::Color{1, 1, 1, 1}));
}

TEST_F(SequenceTest, RevalidationTriggers) {
  // The group's hook counter serves as a count of validation passes, since each pass calls
  // OnAfterDeserialize once on a group in the list.
  auto group = std::make_shared<HookGroup>();
  auto track = NamedTrack("T");
  group->SetTracks({track});
  auto asset = std::make_shared<Sequence>();
  asset->groups = {group};
  // Init runs a full pass, which also links the track and group to the root. The setters below
  // need those links to start another pass.
  asset->Init();
  ASSERT_EQ(group->afterDeserialize, 1);

  group->SetIsActive(true);  // unchanged
  EXPECT_EQ(group->afterDeserialize, 1);
  group->SetIsActive(false);
  EXPECT_EQ(group->afterDeserialize, 2);
  track->SetIsActive(true);  // unchanged
  EXPECT_EQ(group->afterDeserialize, 2);
  // A change on the track reaches the asset through its links and validates the whole tree, so the
  // group's counter rises too.
  track->SetIsActive(false);
  EXPECT_EQ(group->afterDeserialize, 3);

  // Edits of lists, names, locks and collapse do not revalidate.
  track->clips().push_back(MakeClip<PlainClip>(1));
  group->SetName("renamed");
  group->SetIsLocked(true);
  group->SetIsCollapsed(true);
  track->SetIsLocked(true);
  EXPECT_EQ(group->afterDeserialize, 3);

  asset->DeleteGroup(std::make_shared<Group>());  // absent: the list stays, still revalidates
  EXPECT_EQ(asset->groups.size(), 1u);
  EXPECT_EQ(group->afterDeserialize, 4);
  // This validates as well, but the group is already out of the list, so its counter stays at 4.
  asset->DeleteGroup(group);
  EXPECT_TRUE(asset->groups.empty());
  EXPECT_TRUE(asset->directables().empty());
  EXPECT_EQ(group->afterDeserialize, 4);

  // A group that is not linked to a root changes without revalidating anything.
  group->SetIsActive(true);
  // The write above is a real change, since the group was last set inactive; the count stays
  // because the removed group no longer leads to the asset.
  EXPECT_EQ(group->afterDeserialize, 4);
}

TEST_F(SequenceTest, HooksThatEditListsOrValidateAgainDuringAPass) {
  // A hook that appends clips to its own track while the track's clips are walked.
  auto track = NamedTrack<HookTrack>("T", {MakeClip<PlainClip>(0, 0, "a")});
  track->onAfterValidate = [](HookTrack& self) {
    // The hook grows the list from 1 clip to 64, and the size check keeps later passes from adding
    // more. Growing a vector can move its storage, so the walk must not hold iterators into it
    // across the hook.
    for (int i = 0; i < 64 && self.clips().size() < 64; ++i) self.clips().push_back(MakeClip<PlainClip>(1, 0, "x"));
  };
  auto group = std::make_shared<HookGroup>();
  group->SetName("G");
  group->SetTracks({track});
  auto asset = std::make_shared<Sequence>();
  asset->groups = {group};
  asset->Validate();
  // The group and the track make 2, and the 63 clips added by the hook are counted along with the
  // first one.
  EXPECT_EQ(asset->directables().size(), 2u + 64u);

  // A load hook that toggles IsActive validates again inside the pass: the nested pass's
  // list replaces the outer one, and the outer pass finishes over the list it started with.
  int nested = 0;
  // Each toggle is a change and starts another pass, so without the counter this would recurse
  // without end. The outer call sees 0 and toggles; the nested call sees 1 and does nothing.
  // Capturing by reference also keeps the group from owning itself through its hook.
  group->onAfterDeserialize = [&] {
    if (nested++ == 0) group->SetIsActive(!group->IsActive());
  };
  track->onAfterValidate = nullptr;
  asset->Validate();
  EXPECT_EQ(nested, 2);  // the outer pass, then the nested one; the outer goes on with the rest
  // The same total as before shows that the outer pass, on finishing, adds no element twice to the
  // list built by the nested one.
  EXPECT_EQ(asset->directables().size(), 2u + 64u);
}

TEST_F(SequenceTest, PostCreateLinksATrackAndCallsItsHook) {
  auto group = NamedGroup("G", {});
  auto asset = std::make_shared<Sequence>();
  asset->groups = {group};
  asset->Validate();
  auto track = std::make_shared<HookTrack>();
  // The track is not in the group's list and no validation follows, so the root it reports below
  // comes from PostCreate, by way of the group linked above.
  track->PostCreate(group);
  EXPECT_EQ(track->created, 1);
  EXPECT_EQ(track->root(), asset);
  EXPECT_EQ(track->info(), "");
}

TEST_F(SequenceTest, AddGroupTwiceSelectsTheSecond) {
  auto asset = std::make_shared<Sequence>();
  std::vector<std::shared_ptr<IDirectable>> seen;
  // The subscription comes before the groups are added so that both selections are recorded.
  DirectorUtility::onSelectionChange() += [&](const std::shared_ptr<IDirectable>& e) { seen.push_back(e); };
  auto first = asset->AddGroup();
  auto second = asset->AddGroup<HookGroup>();
  ASSERT_EQ(asset->groups.size(), 2u);
  EXPECT_EQ(first->Name(), "New Group");
  EXPECT_EQ(second->Name(), "New Group");
  // AddGroup leaves the new group linked and listed, so the caller has no need to run Validate.
  EXPECT_EQ(second->root(), asset);
  EXPECT_EQ(DirectorUtility::selectedObject(), second);
  EXPECT_EQ(seen, (std::vector<std::shared_ptr<IDirectable>>{first, second}));
  EXPECT_EQ(asset->directables().size(), 2u);
}

TEST_F(SequenceTest, SelectionEventOnEveryWrite) {
  auto group = std::make_shared<Group>();
  int raised = 0;
  DirectorUtility::SetSelectedObject(group);  // no subscriber yet
  DirectorUtility::onSelectionChange() += [&](const std::shared_ptr<IDirectable>& e) {
    EXPECT_EQ(e, group);
    ++raised;
  };
  DirectorUtility::SetSelectedObject(group);
  DirectorUtility::SetSelectedObject(group);
  // Three writes of the same object give two events: the first came before the subscription, and
  // the later two count although the selection did not change.
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(DirectorUtility::selectedObject(), group);
}

TEST_F(SequenceTest, CopyBuffer) {
  auto clip = MakeClip<ScaledClip>(2, 3, "hit");
  clip->blendIn = 0.1f;
  DirectorUtility::CopyClip(clip);
  // The text carries no $type, so the clip's class is kept beside it and read through GetCopyType.
  // ScaledClip's own fields come before the inherited ones.
  EXPECT_EQ(DirectorUtility::copyJson(),
            R"({"length":3.0,"blendIn":0.1,"blendOut":0.0,"startTime":2.0,"name":"hit"})");
  EXPECT_EQ(DirectorUtility::GetCopyType(), &engine::TypeRegistry::Of<ScaledClip>());
  // The buffer is filled, but this track belongs to no group or sequence, and the paste gives null
  // instead of a clip.
  EXPECT_EQ(DirectorUtility::PasteClip(std::make_shared<Track>(), 1), nullptr);

  // The clip has no parent to be removed from; cutting still replaces both the text and the type
  // in the buffer.
  DirectorUtility::CutClip(MakeClip<PlainClip>(1));
  EXPECT_EQ(DirectorUtility::copyJson(), R"({"startTime":1.0,"name":null})");
  EXPECT_EQ(DirectorUtility::GetCopyType(), &engine::TypeRegistry::Of<PlainClip>());

  // A value JSON cannot hold leaves the buffer as it was.
  auto bad = MakeClip<ScaledClip>(0, std::numeric_limits<float>::infinity());
  // CopyClip lets the error out, unlike SerializerExtensions::Serialize, which answers with empty
  // text. The type check after the two failures shows the earlier PlainClip is still held.
  EXPECT_THROW(DirectorUtility::CopyClip(bad), engine::SerializationError);
  EXPECT_THROW(DirectorUtility::CopyClip(nullptr), std::invalid_argument);
  EXPECT_EQ(DirectorUtility::GetCopyType(), &engine::TypeRegistry::Of<PlainClip>());

  DirectorUtility::FlushCopy();
  EXPECT_EQ(DirectorUtility::GetCopyType(), nullptr);
  // An empty buffer is an absent value, not an empty string.
  EXPECT_EQ(DirectorUtility::copyJson(), std::nullopt);
}

TEST_F(SequenceTest, ContainerAssetIsMadeAgainOnceDestroyed) {
  auto asset = DirectorUtility::CurrentDirectorAsset();
  ASSERT_TRUE(asset);
  EXPECT_EQ(DirectorUtility::CurrentDirectorAsset(), asset);

  engine::DestroyImmediate(asset);
  // The handle itself turns false once its object is destroyed, although the variable was not
  // assigned.
  EXPECT_FALSE(asset);
  auto second = DirectorUtility::CurrentDirectorAsset();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second == asset);

  // Destroy waits for the end of the frame, so the same object is still returned until
  // RunFrames(1) has passed; DestroyImmediate above took effect at once.
  engine::Destroy(second);
  EXPECT_EQ(DirectorUtility::CurrentDirectorAsset(), second);  // until the frame ends
  RunFrames(1);
  EXPECT_FALSE(second);
  auto third = DirectorUtility::CurrentDirectorAsset();
  EXPECT_TRUE(third);
  EXPECT_FALSE(third == second);
}

TEST_F(SequenceTest, RegisteredPersistedFieldsInDeclarationOrder) {
  // Lists the declared fields that are not excluded and are either public or marked persisted.
  // Inherited fields are not included, and the order is the one in which they were registered,
  // which is also their order in the JSON.
  const auto persisted = [](const engine::TypeInfo& type) {
    std::vector<std::string> names;
    for (const auto& field : type.DeclaredFields())
      if (!field->IsExcluded() && (field->IsPublic() || field->IsPersisted())) names.push_back(field->Name());
    return names;
  };
  using engine::TypeRegistry;
  EXPECT_EQ(persisted(TypeRegistry::Of<Asset>()),
            (std::vector<std::string>{"groups", "ver", "length", "viewTimeMin", "viewTimeMax"}));
  EXPECT_EQ(persisted(TypeRegistry::Of<Group>()),
            (std::vector<std::string>{"name", "tracks", "isCollapsed", "active", "isLocked"}));
  EXPECT_EQ(persisted(TypeRegistry::Of<Track>()),
            (std::vector<std::string>{"actionClips", "name", "active", "isLocked", "color"}));
  EXPECT_EQ(persisted(TypeRegistry::Of<ActionClip>()), (std::vector<std::string>{"startTime", "name"}));
  // The abstract flags matter for loading: an object typed by an abstract class can't be made
  // without a $type, while a Track can.
  EXPECT_TRUE(TypeRegistry::Of<ActionClip>().IsAbstract());
  EXPECT_TRUE(TypeRegistry::Of<Asset>().IsAbstract());
  EXPECT_TRUE(TypeRegistry::Of<Track>().CanCreateInstance());

  // A track through the serializer: its colour as an object, its clips as a tagged list.
  auto track = std::make_shared<Track>();
  track->SetClips({MakeClip<PlainClip>(0.5f)});
  // As the top value the track gets a $type, though a plain Track inside a group's list is written
  // without one.
  EXPECT_EQ(engine::JsonSerializer::ToText(engine::Box::From(track), true),
            R"({"actionClips":[{"startTime":0.5,"name":null,"$type":"SeqGame.PlainClip"}],"name":null,"active":true,)"
            R"("isLocked":false,"color":{"r":1.0,"g":1.0,"b":1.0,"a":1.0},"$type":"Ostrel.ActionSequencer.Track"})");
}

}  // namespace
