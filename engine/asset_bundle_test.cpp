/*
 * Builds small bundles in memory, encodes them, damages some of them, and checks what the decoder,
 * the bundle and scene loads and the editor's asset database make of the result. The plain TEST
 * cases work on bytes, names and type descriptors; the BundleTest cases write files into the
 * fixture's folder and step the engine frame by frame, because asynchronous work advances between
 * frames or when its result is asked for. An altered file fails the checksum unless it is
 * resealed, so calling Reseal or not decides which check a case reaches. Loaded bundles, open
 * scenes and the log are engine-wide state, so the counts a case expects depend on the steps
 * before it.
 */
#include "engine/asset_bundle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "engine/asset_database.h"
#include "engine/asset_object.h"
#include "engine/bundle_format.h"
#include "engine/coroutine.h"
#include "engine/file_util.h"
#include "engine/frame_budget.h"
#include "engine/object.h"
#include "engine/scene_loading.h"
#include "engine/time.h"
#include "testing/engine_harness.h"

namespace {

using engine::AssetBundle;
using engine::BundleContent;
using engine::BundleKind;
using engine::LoadSceneMode;
using engine::SceneManager;
using engine::TypeOf;

BundleContent SampleAssets() {
  BundleContent c;
  c.kind = BundleKind::Assets;
  // Two non-text bytes and "hello" make 7 bytes; they show that a payload is carried as raw bytes.
  // The double extension matters too: only ".bytes" goes, so the object is named "Game.dll".
  c.entries.push_back({"Assets/ResRaw/Scripts/Game.dll.bytes", "Engine.TextAsset", std::string("\x01\x02hello", 7), {}});
  // The text sits between the two sprites on purpose: a load by sprite type has to skip it, and a
  // load of everything has to return main, hero_0, note, hero_1 in that order.
  c.entries.push_back({"Assets/UI/Atlas.png",
                       "Engine.Texture2D",
                       "PNGDATA",
                       {{"hero_0", "Engine.Sprite", ""}, {"note", "Engine.TextAsset", "sub text"},
                        {"hero_1", "Engine.Sprite", ""}}});
  // The type here is the base of the other asset types, so a cast of this object to TextAsset must
  // fail although the load itself succeeds.
  c.entries.push_back({"Assets/Data/blob.bin", "Engine.AssetObject", "blob", {}});
  return c;
}

BundleContent SampleScenes() {
  BundleContent c;
  c.kind = BundleKind::Scenes;
  // A scene's payload lists one object name per line. The CR LF and the empty last line test the
  // parsing: later cases look up exactly "Enemy", which a leftover CR would break.
  c.entries.push_back({"Assets/Scenes/Battle.scene", "Engine.Scene", "Hero\nEnemy\r\n\n", {}});
  c.entries.push_back({"Assets/Scenes/Town.scene", "Engine.Scene", "Shop", {}});
  return c;
}

// Rewrites the trailer (length and CRC-32) so that a deliberately altered file passes the
// checksum and reaches the deeper checks.
void Reseal(std::string& file) {
  // Drops the old 16-byte trailer: 8 bytes of length, 4 of CRC-32 and 4 of end mark. The file must
  // hold at least those 16 bytes, or the subtraction wraps around.
  file.resize(file.size() - 16);
  // The length stored is that of the whole file, trailer included, hence the 16 added back. It is
  // written low byte first.
  const std::uint64_t len = file.size() + 16;
  for (int i = 0; i < 8; ++i) file.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
  // Computed after the length was appended and before the rest of the trailer, so the checksum
  // covers the length field but neither itself nor the end mark.
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(file.data()), static_cast<uInt>(file.size())));
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  file += "LDNB";
}

class BundleTest : public testing_support::EngineTest {
 protected:
  // Returns the path of the written file, ready for a load call. Content the format cannot hold
  // makes EncodeBundle throw before anything is written.
  std::string WriteBundle(const std::string& name, const BundleContent& content) {
    return Dir().Write(name, engine::EncodeBundle(content));
  }
  // Counts errors and exceptions but not warnings, because a refused bundle file is meant to log a
  // warning and leave it to the caller to call it an error.
  int ErrorLines() const {
    int n = 0;
    for (const auto& e : Log().Entries())
      if (e.level == engine::LogLevel::Error || e.level == engine::LogLevel::Exception) ++n;
    return n;
  }
};

}  // namespace

// ---- Format --------------------------------------------------------------------------

TEST(BundleFormat, RoundTripKeepsEntriesSubAssetsAndKind) {
  for (const auto& content : {SampleAssets(), SampleScenes()}) {
    std::string error;
    auto back = engine::DecodeBundle(engine::EncodeBundle(content), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->kind, content.kind);
    ASSERT_EQ(back->entries.size(), content.entries.size());
    for (std::size_t i = 0; i < content.entries.size(); ++i) {
      EXPECT_EQ(back->entries[i].name, content.entries[i].name);
      EXPECT_EQ(back->entries[i].type, content.entries[i].type);
      EXPECT_EQ(back->entries[i].bytes, content.entries[i].bytes);
      ASSERT_EQ(back->entries[i].subAssets.size(), content.entries[i].subAssets.size());
      for (std::size_t j = 0; j < content.entries[i].subAssets.size(); ++j)
        EXPECT_EQ(back->entries[i].subAssets[j].name, content.entries[i].subAssets[j].name);
    }
  }
  // A bundle without entries is a valid file: a header and a trailer with nothing between them
  // must decode.
  EXPECT_TRUE(engine::DecodeBundle(engine::EncodeBundle(BundleContent{})));
}

TEST(BundleFormat, RefusesTruncatedCorruptedAndForeignFiles) {
  const std::string good = engine::EncodeBundle(SampleAssets());
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  std::string flipped = good;
  // Not resealed, so the stale checksum is what refuses it.
  flipped[good.size() / 2] ^= 0x20;
  std::string foreign = good;
  // Not resealed either, yet the expected reason is the magic: the decoder has to look at it
  // before the checksum, so that a file of another kind is not reported as a damaged bundle.
  foreign[0] = 'X';
  std::string version = good;
  version[8] = 2;
  // Without a fresh trailer this file would stop at the checksum and the version check would go
  // untested. The same holds for the two altered files below.
  Reseal(version);
  std::string badIndex = good;
  // Changes the low byte of the offset from 0 to 127. Offsets count from the start of the payload
  // area, and the sample's payloads add up to 26 bytes (7 + 7 + 8 + 4, the sprites being empty),
  // so the record points past them.
  badIndex[24 + 8] = '\x7f';  // first record's payload offset far outside the file
  Reseal(badIndex);
  std::string badCount = good;
  // Sets the two low bytes of the record count, making it at least 65535, far more records than a
  // file this small has room for.
  badCount[16] = '\xff';
  badCount[17] = '\xff';
  Reseal(badCount);
  const std::vector<Case> cases = {
      {"empty", "", "too short"},
      {"header only", good.substr(0, 30), "too short"},
      {"cut short", good.substr(0, good.size() - 1), "truncated"},
      {"cut in half", good.substr(0, good.size() / 2), "truncated"},
      {"extended", good + "x", "truncated"},
      {"byte flipped", flipped, "checksum"},
      {"other magic", foreign, "magic"},
      {"newer version", version, "version"},
      {"offset outside", badIndex, "outside"},
      {"record count too large", badCount, "record count"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(engine::DecodeBundle(c.bytes, &error)) << c.what;
    // Looks for a fragment of the reason, so the wording around it may change, while a file
    // refused by the wrong check still fails the case.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

// Sets the payload offset and size of record `record` in an encoded file (not resealed).
void SetPayload(std::string& file, int record, std::uint64_t offset, std::uint64_t size) {
  // The records start right after the 24-byte header.
  std::size_t at = 24;
  const auto u16 = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(file[i]) |
                                                                        static_cast<unsigned char>(file[i + 1]) << 8); };
  // A record takes 24 fixed bytes plus two variable parts, whose lengths are the 16-bit numbers at
  // its offsets 4 and 6. Records therefore have no fixed stride and must be walked from the first
  // one.
  for (int i = 0; i < record; ++i) at += 24 + u16(at + 4) + u16(at + 6);
  // Overwrites the 8-byte offset at 8 and the 8-byte size at 16, both low byte first. No length in
  // the file changes, so the other records stay where they are.
  for (int i = 0; i < 8; ++i) {
    file[at + 8 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    file[at + 16 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  }
}

// Payloads must follow each other in record order without gap or overlap and fill the area
// exactly. That bounds what a file can unpack to: three records that each claimed the same 12
// bytes would otherwise yield 36 bytes from 12.
TEST(BundleFormat, EachRecordsBytesOnceInRecordOrderCoveringTheArea) {
  BundleContent content;
  for (const char* name : {"Assets/a.txt", "Assets/b.txt", "Assets/c.txt"})
    content.entries.push_back({name, "Engine.TextAsset", "1234", {}});
  const std::string good = engine::EncodeBundle(content);  // payloads at 0, 4 and 8, 4 bytes each
  struct Case {
    const char* what;
    std::vector<std::array<std::uint64_t, 3>> payloads;  // record, offset, size
    std::string tail;                                      // bytes added to the payload area
    const char* reason;
  };
  // Each case breaks one part of the rule. The gap case, for example, moves record 1 to 5 with
  // size 3, so it still ends at 8 where record 2 begins, and only its start is wrong. Cutting
  // record 2 to 3 bytes ends the records at 11 of 12, leaving 1 byte unclaimed.
  const std::vector<Case> cases = {
      {"all records share the whole area", {{0, 0, 12}, {1, 0, 12}, {2, 0, 12}}, "", "out of record order"},
      {"a record repeats the one before", {{1, 0, 4}}, "", "record 1 starts at 0 instead of 4"},
      {"records swapped", {{0, 4, 4}, {1, 0, 4}}, "", "record 0 starts at 4 instead of 0"},
      {"a gap between records", {{1, 5, 3}}, "", "record 1 starts at 5 instead of 4"},
      {"records stop short of the area", {{2, 8, 3}}, "", "1 bytes of no record"},
      {"bytes after the last record", {}, "xyz", "3 bytes of no record"},
  };
  for (const auto& c : cases) {
    std::string file = good;
    // Inserting just before the 16-byte trailer makes the tail the end of the payload area. Reseal
    // must come after this and after the patches, since it recomputes the length and the checksum.
    file.insert(file.size() - 16, c.tail);
    for (const auto& [record, offset, size] : c.payloads) SetPayload(file, static_cast<int>(record), offset, size);
    Reseal(file);
    std::string error;
    EXPECT_FALSE(engine::DecodeBundle(file, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  std::string same = good;
  // Writes the values the records already have (0, 4 and 8, size 4). If this file were refused,
  // the refusals above could come from the patching instead of the rule.
  for (int record = 0; record < 3; ++record) SetPayload(same, record, 4u * record, 4);
  Reseal(same);
  EXPECT_TRUE(engine::DecodeBundle(same));  // the patching itself keeps a good file good
}

// The writer throws instead of producing a file the reader would have to refuse: an entry needs a
// name, and a scene entry cannot have sub-assets.
TEST(BundleFormat, WriterRefusesWhatTheFormatCannotHold) {
  BundleContent c;
  c.entries.push_back({"", "Engine.TextAsset", "x", {}});
  EXPECT_THROW(engine::EncodeBundle(c), std::invalid_argument);
  BundleContent scenes = SampleScenes();
  scenes.entries[0].subAssets.push_back({"s", "Engine.Sprite", ""});
  EXPECT_THROW(engine::EncodeBundle(scenes), std::invalid_argument);
}

// ---- Type descriptors ----------------------------------------------------------------

TEST(AssetTypes, SimpleNamesAndAssignability) {
  EXPECT_EQ(TypeOf<engine::TextAsset>().Name(), "TextAsset");
  EXPECT_EQ(TypeOf<engine::Scene>().Name(), "Scene");
  EXPECT_TRUE(TypeOf<engine::Object>().IsAssignableFrom(TypeOf<engine::Sprite>()));
  EXPECT_TRUE(TypeOf<engine::AssetObject>().IsAssignableFrom(TypeOf<engine::TextAsset>()));
  EXPECT_FALSE(TypeOf<engine::TextAsset>().IsAssignableFrom(TypeOf<engine::Sprite>()));
  // Compares addresses: a type has a single descriptor, found by its simple name as well as by its
  // name with the "Engine." prefix. An unknown name gives nullptr.
  EXPECT_EQ(engine::AssetTypes::Find("Sprite"), &TypeOf<engine::Sprite>());
  EXPECT_EQ(engine::AssetTypes::Find("Engine.TextAsset"), &TypeOf<engine::TextAsset>());
  EXPECT_EQ(engine::AssetTypes::Find("Nope"), nullptr);
}

// ---- Bundles -------------------------------------------------------------------------

TEST_F(BundleTest, RefusedFilesYieldNoBundleWithAReasonAndNoErrorLine) {
  const std::string good = engine::EncodeBundle(SampleAssets());
  std::string corrupt = good;
  // The flipped bit is not followed by a reseal, so the checksum refuses the file before its
  // content matters.
  corrupt[40] ^= 1;
  const std::vector<std::pair<std::string, std::string>> files = {
      {Dir() / "missing.bundle", "cannot read"},
      {Dir().Write("trunc.bundle", good.substr(0, good.size() - 5)), "truncated"},
      {Dir().Write("corrupt.bundle", corrupt), "checksum"},
      {Dir().Write("foreign.bundle", std::string("PK\x03\x04") + std::string(200, 'z')), "magic"},
      {Dir().Write("folder.bundle/inside", ""), "cannot read"},
  };
  // Binds by value because the path is shortened below while the list stays const. Writing
  // "folder.bundle/inside" creates a folder with a bundle's name; cutting the 7 characters of
  // "/inside" leaves the path of that folder, which opens differently from a missing file but must
  // be refused alike.
  for (auto [path, reason] : files) {
    if (path.ends_with("/inside")) path.resize(path.size() - 7);  // the folder itself
    std::string error;
    EXPECT_FALSE(AssetBundle::LoadFromFile(path, &error)) << path;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    // The asynchronous path must give the same reasons. No frame runs here: asking for the bundle
    // finishes the load within the call, and the error is readable after that.
    auto request = AssetBundle::LoadFromFileAsync(path);
    EXPECT_FALSE(request->assetBundle());
    EXPECT_NE(request->error().find(reason), std::string::npos) << request->error();
    EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Warning, path));
  }
  EXPECT_EQ(ErrorLines(), 0);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleTest, LoadsNamedAssetsOfATypeWithSubAssets) {
  auto bundle = AssetBundle::LoadFromFile(WriteBundle("ui.bundle", SampleAssets()));
  ASSERT_TRUE(bundle);
  EXPECT_FALSE(bundle->isStreamedSceneAssetBundle());
  EXPECT_EQ(bundle->GetAllAssetNames().size(), 3u);

  auto text = bundle->LoadAsset<engine::TextAsset>("Assets/ResRaw/Scripts/Game.dll.bytes");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes(), std::string("\x01\x02hello", 7));
  EXPECT_EQ(text->Name(), "Game.dll");
  // The typed load and the untyped one must lead to one object, since an entry's object is made on
  // first load and then shared.
  EXPECT_EQ(bundle->LoadAsset("Assets/ResRaw/Scripts/Game.dll.bytes", nullptr), text) << "same object per entry";
  // The entry exists but neither it nor a sub-asset is a sprite, so the result is null just as for
  // a missing name.
  EXPECT_FALSE(bundle->LoadAsset("Assets/ResRaw/Scripts/Game.dll.bytes", &TypeOf<engine::Sprite>()));
  EXPECT_FALSE(bundle->LoadAsset("Assets/ResRaw/Scripts/missing.bytes", nullptr));

  // A type that only sub-assets have picks the first of them.
  auto sprite = bundle->LoadAsset<engine::Sprite>("Assets/UI/Atlas.png");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->Name(), "hero_0");

  const auto sprites = bundle->LoadAssetWithSubAssets("Assets/UI/Atlas.png", &TypeOf<engine::Sprite>());
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[1]->Name(), "hero_1");
  const auto all = bundle->LoadAssetWithSubAssets("Assets/UI/Atlas.png", nullptr);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_TRUE(engine::HandleCast<engine::Texture2D>(all[0]));
  EXPECT_EQ(engine::HandleCast<engine::TextAsset>(all[2])->text(), "sub text");
  // Object is the base of the loaded types, so filtering by it returns as much as no filter: the
  // main object and three sub-assets.
  EXPECT_EQ(bundle->LoadAssetWithSubAssets("Assets/UI/Atlas.png", &TypeOf<engine::Object>()).size(), 4u);
  EXPECT_TRUE(bundle->LoadAssetWithSubAssets("Assets/UI/None.png", nullptr).empty());

  auto blob = bundle->LoadAsset("Assets/Data/blob.bin", &TypeOf<engine::AssetObject>());
  ASSERT_TRUE(blob);
  EXPECT_FALSE(engine::HandleCast<engine::TextAsset>(blob));
}

TEST_F(BundleTest, AsyncBundleLoadFinishesInALaterFrameOrWhenItsResultIsRead) {
  const std::string path = WriteBundle("ui.bundle", SampleAssets());
  auto request = AssetBundle::LoadFromFileAsync(path);
  // Polling must not advance the load. Otherwise code that spins on MoveNext would do the file
  // work inside its own frame.
  for (int i = 0; i < 999; ++i) EXPECT_TRUE(request->MoveNext());
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->progress(), 0.0f);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty()) << "no file work inside the starting call";
  RunFrames(1);
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->progress(), 1.0f);
  EXPECT_TRUE(request->assetBundle());
  EXPECT_TRUE(request->error().empty());

  // Loads the same path again. Loads are not shared by path, so a second bundle appears beside the
  // first and the count becomes 2.
  auto forced = AssetBundle::LoadFromFileAsync(path);
  auto bundle = forced->assetBundle();
  EXPECT_TRUE(forced->isDone());
  EXPECT_TRUE(bundle);
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 2u);
  // The forced request was already queued for the pump. This frame must notice that it is done;
  // running it again would register a third bundle.
  RunFrames(1);
  EXPECT_EQ(forced->assetBundle(), bundle) << "the pump does not load it a second time";
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 2u);
}

TEST_F(BundleTest, RequestsStillFinishAfterAProcessReset) {
  const std::string path = WriteBundle("ui.bundle", SampleAssets());
  auto before = AssetBundle::LoadFromFileAsync(path);
  // The reset drops the queued work of the first request along with the pumps. A loader that
  // remembered having registered its pump would never register it again, and the second request
  // would hang.
  testing_support::ResetAll();  // clears the engine pumps; loads must register theirs again
  auto after = AssetBundle::LoadFromFileAsync(path);
  RunFrames(1);
  EXPECT_TRUE(after->isDone());
  EXPECT_TRUE(after->assetBundle());
  EXPECT_FALSE(before->isDone()) << "work dropped by the reset stays undone until read";
}

TEST_F(BundleTest, RequestStartedDuringAFrameFinishesInTheNextFrame) {
  const std::string path = WriteBundle("ui.bundle", SampleAssets());
  struct Starter : engine::Component {
    std::string path;
    std::shared_ptr<engine::AssetBundleCreateRequest> request;
    long long doneFrame = -1;
    void Update() override {
      // Starts the load in the first Update; later ones record the first frame that sees it done,
      // with -1 meaning not yet.
      if (!request) request = AssetBundle::LoadFromFileAsync(path);
      else if (request->isDone() && doneFrame < 0) doneFrame = engine::Time::FrameCount();
    }
  };
  auto object = engine::GameObject::Create("starter");
  auto starter = object->AddComponent<Starter>();
  starter->path = path;
  RunFrames(1);
  ASSERT_TRUE(starter->request);
  EXPECT_FALSE(starter->request->isDone());
  RunFrames(1);
  EXPECT_TRUE(starter->request->isDone());
  // The request starts in frame 1, after that frame's pump has run. The pump of frame 2 comes
  // before Update, so the same frame's Update already sees the result.
  EXPECT_EQ(starter->doneFrame, 2);
}

TEST_F(BundleTest, RoutineAwaitsARequest) {
  const std::string path = WriteBundle("ui.bundle", SampleAssets());
  struct Waiter : engine::Component {
    std::string path;
    bool loaded = false;
    engine::Coroutine Load() {
      auto request = AssetBundle::LoadFromFileAsync(path);
      // The local shared pointer lives in the coroutine frame and keeps the request held while the
      // routine is suspended; a request that nobody holds would give no bundle.
      co_await request;
      auto bundle = request->assetBundle();
      auto assetRequest = bundle->LoadAssetAsync("Assets/Data/blob.bin");
      co_await assetRequest;
      loaded = static_cast<bool>(assetRequest->asset());
    }
  };
  auto object = engine::GameObject::Create("waiter");
  auto waiter = object->AddComponent<Waiter>();
  waiter->path = path;
  waiter->StartCoroutine(waiter->Load());
  // The limit turns a routine that is never resumed into a failed test instead of an endless loop.
  EXPECT_TRUE(RunUntil([&] { return waiter->loaded; }, 10));
}

TEST_F(BundleTest, AsyncAssetLoadsAdvanceOnlyBetweenFrames) {
  auto bundle = AssetBundle::LoadFromFile(WriteBundle("ui.bundle", SampleAssets()));
  ASSERT_TRUE(bundle);
  auto plain = bundle->LoadAssetAsync("Assets/ResRaw/Scripts/Game.dll.bytes", &TypeOf<engine::TextAsset>());
  auto withSubs = bundle->LoadAssetWithSubAssetsAsync("Assets/UI/Atlas.png", &TypeOf<engine::Sprite>());
  for (int i = 0; i < 999; ++i) ASSERT_TRUE(plain->MoveNext());
  EXPECT_FALSE(plain->isDone());
  RunFrames(1);
  ASSERT_TRUE(plain->isDone());
  ASSERT_TRUE(withSubs->isDone());
  EXPECT_EQ(engine::HandleCast<engine::TextAsset>(plain->asset())->text(), std::string("\x01\x02hello", 7));
  EXPECT_EQ(withSubs->allAssets().size(), 2u);
  EXPECT_EQ(withSubs->asset()->Name(), "hero_0");

  // Reading the result completes the load without a frame, as it does for bundle requests.
  auto forced = bundle->LoadAssetAsync("Assets/Data/blob.bin");
  EXPECT_TRUE(forced->asset());
  EXPECT_TRUE(forced->isDone());
  // A missing asset is still a finished request. Waiting code must therefore check the object, not
  // just isDone.
  auto missing = bundle->LoadAssetAsync("Assets/nothing");
  RunFrames(1);
  EXPECT_TRUE(missing->isDone());
  EXPECT_FALSE(missing->asset());
  EXPECT_TRUE(missing->allAssets().empty());
}

TEST_F(BundleTest, UnloadWithObjectsDestroysThemWithoutKeepsThem) {
  const std::string path = WriteBundle("ui.bundle", SampleAssets());
  auto first = AssetBundle::LoadFromFile(path);
  auto text = first->LoadAsset("Assets/ResRaw/Scripts/Game.dll.bytes");
  auto subs = first->LoadAssetWithSubAssets("Assets/UI/Atlas.png");
  // Left pending across the unload: the request must still finish, because a routine may be
  // waiting on it, but with no object.
  auto pending = first->LoadAssetAsync("Assets/Data/blob.bin");
  first->Unload(true);
  EXPECT_FALSE(first);
  EXPECT_FALSE(text);
  for (const auto& h : subs) EXPECT_FALSE(h);
  RunFrames(1);
  EXPECT_TRUE(pending->isDone());
  EXPECT_FALSE(pending->asset()) << "a request of an unloaded bundle gives none";
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

  auto second = AssetBundle::LoadFromFile(path);
  auto kept = second->LoadAsset("Assets/ResRaw/Scripts/Game.dll.bytes");
  // A strong pointer is needed to call the bundle again, since its handle reads null after the
  // unload.
  const auto held = second.Lock();
  held->Unload(false);
  EXPECT_FALSE(second);
  ASSERT_TRUE(kept);
  EXPECT_EQ(engine::HandleCast<engine::TextAsset>(kept)->bytes().size(), 7u);
  // The first unload gave up the objects. If the second one still acted on them, `kept` would be
  // destroyed here.
  held->Unload(true);  // a second unload does nothing
  EXPECT_TRUE(kept);
}

// ---- Scenes --------------------------------------------------------------------------

TEST_F(BundleTest, ScenesLoadSingleOrAdditiveAndSurvivorsStayUnlisted) {
  auto scenes = AssetBundle::LoadFromFile(WriteBundle("scenes.bundle", SampleScenes()));
  ASSERT_TRUE(scenes);
  EXPECT_TRUE(scenes->isStreamedSceneAssetBundle());
  EXPECT_EQ(scenes->GetAllScenePaths().size(), 2u);
  // Scene entries cannot be loaded as assets, not even by their exact path.
  EXPECT_FALSE(scenes->LoadAsset("Assets/Scenes/Battle.scene"));

  auto keeper = engine::GameObject::Create("Keeper");
  engine::DontDestroyOnLoad(keeper.Get());
  auto doomed = engine::GameObject::Create("Doomed");

  // Finds the scene by its short name among the loaded bundles. Single mode replaces what is open,
  // so `doomed` goes with the old scene while `keeper`, moved out of it beforehand, stays.
  ASSERT_TRUE(engine::SceneLoading::LoadScene("Battle", LoadSceneMode::Single));
  EXPECT_EQ(SceneManager::SceneCount(), 1);
  EXPECT_EQ(SceneManager::GetSceneAt(0).name, "Battle");
  EXPECT_TRUE(engine::GameObject::Find("Hero"));
  EXPECT_TRUE(engine::GameObject::Find("Enemy"));
  EXPECT_TRUE(keeper);
  EXPECT_FALSE(doomed);

  ASSERT_TRUE(engine::SceneLoading::LoadScene("Assets/Scenes/Town.scene", LoadSceneMode::Additive));
  EXPECT_EQ(SceneManager::SceneCount(), 2);
  EXPECT_EQ(SceneManager::GetSceneAt(SceneManager::SceneCount() - 1).name, "Town");
  EXPECT_TRUE(engine::GameObject::Find("Hero"));
  EXPECT_EQ(engine::GameObject::Find("Shop")->SceneHandle(), SceneManager::GetSceneAt(1).handle);
  // Surviving objects live under a scene handle of their own, which must not show up when callers
  // enumerate the open scenes.
  for (int i = 0; i < SceneManager::SceneCount(); ++i)
    EXPECT_NE(SceneManager::GetSceneAt(i).handle, engine::kSurvivorSceneHandle);

  EXPECT_FALSE(engine::SceneLoading::LoadScene("Nowhere", LoadSceneMode::Additive));
  // An unknown scene is refused at the start: the caller gets a null operation, so it must be
  // checked before it is awaited.
  EXPECT_FALSE(engine::SceneLoading::LoadSceneAsync("Nowhere", LoadSceneMode::Additive));
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Warning, "Nowhere"));
  EXPECT_EQ(SceneManager::SceneCount(), 2);

  scenes->Unload(true);
  EXPECT_EQ(SceneManager::SceneCount(), 2) << "open scenes outlive their bundle";
  EXPECT_TRUE(engine::GameObject::Find("Shop"));
  EXPECT_TRUE(keeper);
}

namespace {
// Unloads a bundle when its object goes, as a scene's own loader script may.
class UnloadsBundleOnDestroy final : public engine::Component {
 public:
  engine::Handle<AssetBundle> bundle;
  void OnDestroy() override {
    // The handle reads null when the bundle is already gone, so the component can outlive it.
    if (auto* b = bundle.Get()) b->Unload(true);
  }
};
}  // namespace

TEST_F(BundleTest, SingleSceneLoadSurvivesTheReplacedSceneUnloadingTheBundle) {
  auto scenes = AssetBundle::LoadFromFile(WriteBundle("scenes.bundle", SampleScenes()));
  ASSERT_TRUE(scenes);
  auto old = engine::GameObject::Create("OldRoot");
  old->AddComponent<UnloadsBundleOnDestroy>()->bundle = scenes;
  scenes = nullptr;  // only the engine holds the bundle now

  // The order inside this call is the point. Opening "Battle" destroys OldRoot, whose OnDestroy
  // unloads the very bundle the scene comes from. The scene entry only views the bundle's file
  // bytes, so the load needs something that keeps them, or its own copy, before it destroys the
  // old scene.
  ASSERT_TRUE(engine::SceneLoading::LoadScene("Battle", LoadSceneMode::Single));
  EXPECT_FALSE(old);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_EQ(SceneManager::SceneCount(), 1);
  EXPECT_TRUE(engine::GameObject::Find("Hero"));
  EXPECT_TRUE(engine::GameObject::Find("Enemy"));
}

TEST_F(BundleTest, AsyncSceneLoadOpensInTheNextFrame) {
  auto scenes = AssetBundle::LoadFromFile(WriteBundle("scenes.bundle", SampleScenes()));
  auto op = engine::SceneLoading::LoadSceneAsync("Town", LoadSceneMode::Additive);
  ASSERT_TRUE(op);
  // The operation must already have what it needs from the bundle: nothing is opened until the
  // next frame, by which time the bundle can no longer be found.
  scenes->Unload(true);  // the load was started while the bundle was there
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(SceneManager::SceneCount(), 1);
  RunFrames(1);
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(SceneManager::SceneCount(), 2);
  EXPECT_EQ(SceneManager::GetSceneAt(1).name, "Town");
  EXPECT_TRUE(engine::GameObject::Find("Shop"));
}

TEST(SceneLoading, SceneNameOfPath) {
  EXPECT_EQ(engine::SceneLoading::SceneNameOf("Assets/Scenes/Battle.scene"), "Battle");
  EXPECT_EQ(engine::SceneLoading::SceneNameOf("Assets/Scenes/Battle"), "Battle");
  // Only the last extension goes, so a dot inside the scene's name is kept.
  EXPECT_EQ(engine::SceneLoading::SceneNameOf("Battle.v2.scene"), "Battle.v2");
}

// ---- Editor asset database -----------------------------------------------------------

TEST_F(BundleTest, AssetDatabaseReadsTheSourceFolderByCataloguePath) {
  Dir().Write("src/Assets/UI/Atlas.png", "PNG");
  // The ".sub" file beside an asset lists its sub-assets, one type and name per line. Short and
  // prefixed type names, both line endings and an empty line have to be accepted; two sprites and
  // the main object make the 3 assets expected below.
  Dir().Write("src/Assets/UI/Atlas.png.sub", "Sprite hero_0\r\nEngine.Sprite hero_1\n\n");
  Dir().Write("src/Assets/Cfg/a.json", "{\"a\":1}");
  Dir().Write("src/Assets/Scenes/Lobby.scene", "Chair\nTable\n");
  // Lies next to the source root, not under it. Because the file really exists, the "../" paths
  // below can only give null if leaving the root is refused, not because nothing is there.
  Dir().Write("secret.txt", "outside");
  engine::AssetDatabase::SetSourceRoot(Dir() / "src");

  auto text = engine::AssetDatabase::LoadAssetAtPath("Assets/Cfg/a.json", &TypeOf<engine::TextAsset>());
  ASSERT_TRUE(text);
  EXPECT_EQ(engine::HandleCast<engine::TextAsset>(text)->text(), "{\"a\":1}");
  EXPECT_EQ(engine::AssetDatabase::LoadAssetAtPath("Assets/Cfg/a.json"), text);
  auto sprite = engine::AssetDatabase::LoadAssetAtPath("Assets/UI/Atlas.png", &TypeOf<engine::Sprite>());
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->Name(), "hero_0");
  EXPECT_EQ(engine::AssetDatabase::LoadAllAssetsAtPath("Assets/UI/Atlas.png").size(), 3u);

  Dir().Write("src/Assets/Folder.txt/inside.txt", "x");  // a folder at an asset's path
  for (const char* bad :
       {"../secret.txt", "Assets/../../secret.txt", "/etc/passwd", "Assets/None.txt", "", "Assets/Folder.txt"})
    EXPECT_FALSE(engine::AssetDatabase::LoadAssetAtPath(bad)) << bad;
  EXPECT_EQ(ErrorLines(), 0);

  EXPECT_TRUE(engine::AssetDatabase::LoadSceneInPlayMode("Assets/Scenes/Lobby.scene", LoadSceneMode::Single));
  EXPECT_EQ(SceneManager::GetSceneAt(0).name, "Lobby");
  EXPECT_TRUE(engine::GameObject::Find("Table"));
  auto op = engine::AssetDatabase::LoadSceneAsyncInPlayMode("Assets/Scenes/Lobby.scene", LoadSceneMode::Additive);
  ASSERT_TRUE(op);
  EXPECT_EQ(SceneManager::SceneCount(), 1);
  RunFrames(1);
  EXPECT_EQ(SceneManager::SceneCount(), 2);
  // The file exists and loads as an asset, but it is not a scene and must not be opened as one.
  EXPECT_FALSE(engine::AssetDatabase::LoadSceneInPlayMode("Assets/Cfg/a.json", LoadSceneMode::Additive));
}

namespace {

// A bundle file read in slices: one piece of 1 MiB per frame here. The checksum computed
// piece by piece refuses a file damaged anywhere, and a request that nobody holds any more
// stops reading and loads nothing.
TEST_F(BundleTest, AnAsyncBundleReadSpansFramesAndIsGivenUpWhenDropped) {
  // Replaces the time budget by a fixed count, so the number of frames no longer depends on the
  // speed of the machine.
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  BundleContent content = SampleAssets();
  // 3 MiB and 77 bytes, plus the index and the small payloads, need a fourth piece of 1 MiB.
  content.entries.push_back({"Assets/Data/big.bin", "Engine.AssetObject", std::string((3 << 20) + 77, 'b'), {}});
  const std::string good = engine::EncodeBundle(content);
  std::string damaged = good;
  // The middle of the file falls into the big payload, in the second piece. Decoding reads the
  // index only, so the checksum alone can notice this damage.
  damaged[good.size() / 2] ^= 0x20;
  struct Case {
    const char* name;
    const std::string* bytes;
    bool loads;
  };
  for (const Case& c : {Case{"good", &good, true}, Case{"damaged in the middle", &damaged, false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Dir().Write(std::string("slices-") + (c.loads ? "good" : "bad") + ".bundle", *c.bytes);
    auto request = AssetBundle::LoadFromFileAsync(path);
    int frames = 0;
    // Bounded at 20 frames so that a read that never ends fails at the check below.
    while (!request->isDone() && frames < 20) {
      RunFrames(1);
      ++frames;
    }
    ASSERT_TRUE(request->isDone());
    EXPECT_GE(frames, 4) << "four pieces, one per frame";
    EXPECT_EQ(static_cast<bool>(request->assetBundle()), c.loads);
    if (!c.loads) {
      EXPECT_EQ(request->error(), "bundle file corrupted (checksum mismatch)");
    }
  }
  // The good bundle above stays loaded, so the dropped read is checked against this count and not
  // against zero.
  const std::size_t loaded = AssetBundle::GetAllLoadedAssetBundles().size();

  // Dropped half-way (a provider unloaded before its bundle came): no bundle is made.
  const std::string path = Dir().Write("dropped.bundle", good);
  std::weak_ptr<engine::AssetBundleCreateRequest> watch;
  {
    auto request = AssetBundle::LoadFromFileAsync(path);
    // A weak pointer watches the request without holding it. Once the block ends, nobody outside
    // the engine keeps it, which is the signal to give up.
    watch = request;
    // Two of the four pieces are read, so the request is dropped in the middle of its work.
    RunFrames(2);
    ASSERT_FALSE(request->isDone());
  }
  RunFrames(5);
  EXPECT_TRUE(watch.expired()) << "the engine lets go of a given-up read";
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), loaded);

  // A request asked for its result half-way reads the rest at once.
  auto early = AssetBundle::LoadFromFileAsync(path);
  RunFrames(2);
  ASSERT_FALSE(early->isDone());
  // The pieces already read and their running checksum are carried on, and the remaining ones are
  // read in this call regardless of the frame's limit.
  EXPECT_TRUE(early->assetBundle());
}

}  // namespace

namespace {

// Finishing operations has its own share of each frame: capped here at two a frame, nine
// asset loads finish two by two, the earliest started first, and a bundle read started
// after them finishes in the frame that has room left after the last of them.
TEST_F(BundleTest, CompletionsSpreadOverFramesInStartOrder) {
  engine::FrameBudget::SetSlicesPerFrameForTests(2);
  auto bundle = AssetBundle::LoadFromFile(WriteBundle("ui.bundle", SampleAssets()));
  ASSERT_TRUE(bundle);
  std::vector<std::shared_ptr<engine::AssetBundleRequest>> loads;
  for (int i = 0; i < 9; ++i) loads.push_back(bundle->LoadAssetAsync("Assets/Data/blob.bin"));
  auto read = AssetBundle::LoadFromFileAsync(WriteBundle("scenes.bundle", SampleScenes()));
  std::vector<std::size_t> finished;
  std::vector<bool> readDone;
  for (int frame = 0; frame < 6; ++frame) {
    RunFrames(1);
    std::size_t done = 0;
    while (done < loads.size() && loads[done]->isDone()) ++done;
    // The count above stops at the first unfinished load. This checks that none behind it is done,
    // which would mean a later load had overtaken an earlier one.
    for (std::size_t i = done; i < loads.size(); ++i) EXPECT_FALSE(loads[i]->isDone()) << "in start order";
    finished.push_back(done);
    readDone.push_back(read->isDone());
  }
  // Nine loads at two a frame end with a single one in the fifth frame. Its free second place goes
  // to the bundle read, which is why that turns true in the fifth entry; the sixth frame shows
  // that nothing changes afterwards.
  EXPECT_EQ(finished, (std::vector<std::size_t>{2, 4, 6, 8, 9, 9}));
  EXPECT_EQ(readDone, (std::vector<bool>{false, false, false, false, true, true}));
  for (const auto& load : loads) EXPECT_TRUE(load->asset());
  EXPECT_TRUE(read->assetBundle());
}

}  // namespace

namespace {

// A big bundle's bytes are given back over the frames after its unload; the objects loaded
// from it own their bytes and keep them.
TEST_F(BundleTest, AnUnloadedBigBundleGivesItsBytesBackOverFramesAndObjectsKeepTheirs) {
  engine::FrameBudget::SetSlicesPerFrameForTests(1);
  BundleContent content;
  // 12 MiB is big enough to have its bytes given back in slices, and the limit of one slice a
  // frame spreads that over several frames.
  const std::string payload(12 << 20, 'p');
  content.entries.push_back({"Assets/Data/big.txt", "Engine.TextAsset", payload, {}});
  auto bundle = AssetBundle::LoadFromFile(WriteBundle("big.bundle", content));
  ASSERT_TRUE(bundle);
  auto text = engine::HandleCast<engine::TextAsset>(bundle->LoadAsset("Assets/Data/big.txt"));
  ASSERT_TRUE(text);
  bundle->Unload(false);
  EXPECT_FALSE(bundle);
  // Lets the release make progress before the text is compared. An object that merely viewed the
  // bundle's bytes would now read memory that was given back.
  RunFrames(5);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes(), payload);
}

}  // namespace
