// The JSON form of a sequence through SerializerExtensions, over game classes of its own.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "sequencer/action_clip.h"
#include "sequencer/framework_types.h"
#include "sequencer/sequence.h"
#include "sequencer/serializer_extensions.h"

namespace SeqJsonGame {

using namespace Ostrel::ActionSequencer;

// Asset is registered as abstract, so the tests need a concrete class to build, and its registered
// name ends up in the root's $type.
class Sequence : public Asset {};

// A group's list is typed by the base Track, so a CameraTrack needs a $type in the text to come
// back as itself. Its own field is written ahead of the inherited ones.
class CameraTrack : public Track {
 public:
  float shake = 0.5f;
};

// ActionClip persists just startTime and name, so a clip with a length stores it in a field of its
// own and answers the virtual Length pair from it.
class Move : public ActionClip {
 public:
  float Length() const override { return length; }
  void SetLength(float value) override { length = value; }
  float length = 2;
};

// Two levels below the clip base, with a field of its own.
class FastMove : public Move {
 public:
  float speed = 3;
};

}  // namespace SeqJsonGame

ENGINE_DECLARE_TYPE(SeqJsonGame::Sequence, "SeqJsonGame.Sequence", Ostrel::ActionSequencer::Asset);
ENGINE_DECLARE_TYPE(SeqJsonGame::CameraTrack, "SeqJsonGame.CameraTrack", Ostrel::ActionSequencer::Track);
ENGINE_DECLARE_TYPE(SeqJsonGame::Move, "SeqJsonGame.Move", Ostrel::ActionSequencer::ActionClip);
ENGINE_DECLARE_TYPE(SeqJsonGame::FastMove, "SeqJsonGame.FastMove", SeqJsonGame::Move);

namespace {

using namespace SeqJsonGame;
using Ostrel::ActionSequencer::SerializerExtensions;

// SetUp calls this before each test, but the local static runs the lambda once per process.
// FrameworkModule comes first because the classes below name framework types as their bases.
void RegisterGame() {
  static const bool registered = [] {
    FrameworkModule();
    engine::TypeRegistry::RegisterModule("SeqJsonGame", [](engine::ModuleBuilder& m) {
      m.Class<Sequence>("SeqJsonGame.Sequence").Base<Asset>();
      m.Class<CameraTrack>("SeqJsonGame.CameraTrack").Base<Track>().Field("shake", &CameraTrack::shake);
      auto move = m.Class<Move>("SeqJsonGame.Move").Base<ActionClip>();
      // The field is marked private and persisted although the C++ member is public. The text
      // holds this "length" alone; the "Length" property on the next line adds no second entry.
      move.Field("length", &Move::length).Private().Persisted();
      move.Property("Length", &Move::Length, &Move::SetLength);
      m.Class<FastMove>("SeqJsonGame.FastMove").Base<Move>().Field("speed", &FastMove::speed);
    });
    return true;
  }();
  (void)registered;
}

// A plain group holding a base track with a Move and a derived track with a FastMove.
std::shared_ptr<Sequence> SmallSequence() {
  auto asset = std::make_shared<Sequence>();
  auto group = std::make_shared<Group>();
  group->SetName("G");
  // This track and its clip stay unnamed, so the text also covers null names.
  auto track = std::make_shared<Track>();
  auto move = std::make_shared<Move>();
  // 0.1 has no exact float form; the expected text wants the short "0.1", not the digits of the
  // value widened to double.
  move->SetStartTime(0.1f);
  track->clips().push_back(move);
  auto camera = std::make_shared<CameraTrack>();
  camera->SetName("cam");
  camera->SetIsActive(false);
  auto fast = std::make_shared<FastMove>();
  fast->SetStartTime(1.5f);
  fast->SetName("fast");
  camera->clips().push_back(fast);
  group->Tracks() = {track, camera};
  // The lists are filled without calling Validate, so the expected text also shows that
  // serializing needs no parent or root links.
  asset->groups.push_back(group);
  return asset;
}

// The tag comes last in its object and appears where the class can't be told from the list's type:
// on the root, on both clips (their base is abstract) and on the CameraTrack. The group and the
// plain Track have none. Fields run from the most derived class to the base, so FastMove gives
// speed, then length, then startTime and name.
constexpr const char* kSmallCompressed =
    R"({"groups":[{"name":"G","tracks":[{"actionClips":[{"length":2.0,"startTime":0.1,"name":null,)"
    R"("$type":"SeqJsonGame.Move"}],"name":null,"active":true,"isLocked":false,)"
    R"("color":{"r":1.0,"g":1.0,"b":1.0,"a":1.0}},{"shake":0.5,"actionClips":[{"speed":3.0,"length":2.0,)"
    R"("startTime":1.5,"name":"fast","$type":"SeqJsonGame.FastMove"}],"name":"cam","active":false,)"
    R"("isLocked":false,"color":{"r":1.0,"g":1.0,"b":1.0,"a":1.0},"$type":"SeqJsonGame.CameraTrack"}],)"
    R"("isCollapsed":false,"active":true,"isLocked":false}],"ver":"1.0.0","length":5.0,"viewTimeMin":0.0,)"
    R"("viewTimeMax":5.0,"$type":"SeqJsonGame.Sequence"})";

class SequenceJsonTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterGame(); }
};

TEST_F(SequenceJsonTest, GoldenTexts) {
  EXPECT_EQ(SerializerExtensions::Serialize(std::make_shared<Sequence>(), true),
            R"({"groups":[],"ver":"1.0.0","length":5.0,"viewTimeMin":0.0,"viewTimeMax":5.0,)"
            R"("$type":"SeqJsonGame.Sequence"})");
  const auto asset = SmallSequence();
  EXPECT_EQ(SerializerExtensions::Serialize(asset, true), kSmallCompressed);
  // The second argument switches between compact and indented text. Both forms keep the same
  // members in the same order, with four spaces for each level here.
  EXPECT_EQ(SerializerExtensions::Serialize(asset, false), R"({
    "groups": [
        {
            "name": "G",
            "tracks": [
                {
                    "actionClips": [
                        {
                            "length": 2.0,
                            "startTime": 0.1,
                            "name": null,
                            "$type": "SeqJsonGame.Move"
                        }
                    ],
                    "name": null,
                    "active": true,
                    "isLocked": false,
                    "color": {
                        "r": 1.0,
                        "g": 1.0,
                        "b": 1.0,
                        "a": 1.0
                    }
                },
                {
                    "shake": 0.5,
                    "actionClips": [
                        {
                            "speed": 3.0,
                            "length": 2.0,
                            "startTime": 1.5,
                            "name": "fast",
                            "$type": "SeqJsonGame.FastMove"
                        }
                    ],
                    "name": "cam",
                    "active": false,
                    "isLocked": false,
                    "color": {
                        "r": 1.0,
                        "g": 1.0,
                        "b": 1.0,
                        "a": 1.0
                    },
                    "$type": "SeqJsonGame.CameraTrack"
                }
            ],
            "isCollapsed": false,
            "active": true,
            "isLocked": false
        }
    ],
    "ver": "1.0.0",
    "length": 5.0,
    "viewTimeMin": 0.0,
    "viewTimeMax": 5.0,
    "$type": "SeqJsonGame.Sequence"
})");
}

TEST_F(SequenceJsonTest, RoundTripRebuildsParentsAfterValidate) {
  const std::string text = SerializerExtensions::Serialize(SmallSequence(), true);
  // Requested as the abstract base: the root's tag picks the game's class.
  auto loaded = std::dynamic_pointer_cast<Sequence>(SerializerExtensions::Deserialize<Asset>(text));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->directables().empty());  // links wait for the owner's Validate
  loaded->Validate();
  ASSERT_EQ(loaded->groups.size(), 1u);
  const auto& group = loaded->groups[0];
  ASSERT_EQ(group->Tracks().size(), 2u);
  const auto camera = std::dynamic_pointer_cast<CameraTrack>(group->Tracks()[1]);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->parent(), group);
  // A track without a parent also reads inactive, so this tells something about the loaded flag
  // because the link to an active group was checked just above.
  EXPECT_FALSE(camera->IsActive());
  const auto fast = std::dynamic_pointer_cast<FastMove>(camera->clips().at(0));
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->parent(), camera);
  EXPECT_EQ(fast->root(), loaded);
  // One group, two tracks and two clips make five; the sequence itself is not in its own list.
  EXPECT_EQ(loaded->directables().size(), 5u);
  // Writing again after Validate must give the same text, which shows that parent links and the
  // element list stay out of the JSON.
  EXPECT_EQ(SerializerExtensions::Serialize(loaded, true), text);
}

TEST_F(SequenceJsonTest, LoadingChecksEveryElementAndAcceptsNulls) {
  // Each error starts with the path to the bad element, counted from zero: actionClips[2] is the
  // third clip, after two that load. An error on the root object has no path. The 1e39 case
  // exceeds the largest float, about 3.4e38.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"groups":[{"tracks":[{"actionClips":[{"startTime":1}]}]}]})",
       "groups[0].tracks[0].actionClips[0]: 'Ostrel.ActionSequencer.ActionClip' is abstract: the object needs a "
       "$type"},
      {R"({"groups":[{},{"tracks":[{"actionClips":[{"$type":"SeqJsonGame.Move"},{"$type":"SeqJsonGame.Move"},)"
       R"({"$type":"Game.Foo"}]}]}]})",
       "groups[1].tracks[0].actionClips[2]: unknown $type 'Game.Foo'"},
      {R"({"groups":[{"tracks":[{"$type":"SeqJsonGame.Move"}]}]})",
       "groups[0].tracks[0]: $type 'SeqJsonGame.Move' is not a 'Ostrel.ActionSequencer.Track'"},
      {R"({"$type":"Ostrel.ActionSequencer.Group"})",
       "$type 'Ostrel.ActionSequencer.Group' is not a 'SeqJsonGame.Sequence'"},
      {R"({"length":1e39})", "length: 1e+39 is outside the range of 'System.Single'"},
  };
  for (const auto& c : cases) {
    try {
      SerializerExtensions::Deserialize<Sequence>(c.text);
      // Without this line a text that loads without an error would let the case pass unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const engine::SerializationError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  // The root needs no $type because the requested class is concrete. The text mixes nulls, an
  // unknown member and an integer for a float field, and all of them must load.
  auto asset = SerializerExtensions::Deserialize<Sequence>(
      R"({"groups":[{"name":null,"tracks":null,"extra":1}],"ver":null,"viewTimeMax":9})");
  ASSERT_EQ(asset->groups.size(), 1u);
  EXPECT_FALSE(asset->groups[0]->Name().has_value());
  EXPECT_TRUE(asset->groups[0]->Tracks().empty());
  EXPECT_FALSE(asset->ver.has_value());
  // The loaded 9 stays although the sequence is 5 long, so loading doesn't cut the view to the
  // length.
  EXPECT_EQ(asset->ViewTimeMax(), 9.0f);
  EXPECT_EQ(asset->Length(), 5.0f);  // absent: the constructor's value
  EXPECT_TRUE(SerializerExtensions::Deserialize<Sequence>(R"({"groups":null})")->groups.empty());
}

TEST_F(SequenceJsonTest, SerializeGivesEmptyTextForAValueJsonCannotHold) {
  auto asset = SmallSequence();
  // The cast result is used unchecked and relies on SmallSequence putting a Move first. The NaN
  // sits deep in the tree, yet the result is an empty string with no partial text and no
  // exception.
  std::dynamic_pointer_cast<Move>(asset->groups[0]->Tracks()[0]->clips()[0])->length = std::nanf("");
  EXPECT_EQ(SerializerExtensions::Serialize(asset, true), "");
}

}  // namespace
