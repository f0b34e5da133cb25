/*
 * Tests the engine from outside: frames are stepped by hand through the harness and the resulting
 * state is compared. The frame and lifecycle tests share one mechanism: Recorder components and
 * pumps append to the vector behind gTrace, and the test compares the whole list, so order,
 * omissions and repeats all count. EngineFixture owns that vector and sets the pointer for the
 * length of one test. The remaining tests check routines, delegates, preferences written to disk,
 * and type names directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/coroutine.h"
#include "engine/delegate.h"
#include "engine/file_util.h"
#include "engine/object.h"
#include "engine/player.h"
#include "engine/player_prefs.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/type.h"
#include "testing/engine_harness.h"

namespace {

using engine::GameObject;
using engine::Player;

// Null outside a running EngineFixture test; Trace then drops what it is given.
std::vector<std::string>* gTrace = nullptr;

void Trace(const std::string& s) {
  if (gTrace) gTrace->push_back(s);
}

// Writes one "tag.Hook" entry for each hook that runs. The tag tells components apart in the
// shared trace, so the order across objects can be checked as well as the order within one.
class Recorder : public engine::Component {
 public:
  explicit Recorder(std::string tag) : _tag(std::move(tag)) {}
  bool throwInUpdate = false;

 protected:
  void Awake() override { Trace(_tag + ".Awake"); }
  void Start() override { Trace(_tag + ".Start"); }
  void Update() override {
    // Recorded before the throw, so an Update that fails still shows up as having run.
    Trace(_tag + ".Update");
    if (throwInUpdate) throw std::runtime_error("boom");
  }
  void LateUpdate() override { Trace(_tag + ".LateUpdate"); }
  void FixedUpdate() override { Trace(_tag + ".FixedUpdate"); }
  void OnApplicationPause(bool p) override { Trace(_tag + (p ? ".Pause" : ".Resume")); }
  void OnApplicationQuit() override { Trace(_tag + ".Quit"); }
  void OnDestroy() override { Trace(_tag + ".Destroy"); }

 private:
  std::string _tag;
};

class EngineFixture : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gTrace = &trace;
  }
  void TearDown() override {
    // The base tears down while gTrace still points at `trace`, so a hook that runs there writes
    // into a live vector. The pointer is cleared before the fixture, and the vector with it, goes
    // away.
    EngineTest::TearDown();
    gTrace = nullptr;
  }
  std::vector<std::string> trace;
};

TEST_F(EngineFixture, FrameRunsItsPhasesInTheDocumentedOrder) {
  engine::Time::SetFixedDeltaTime(0.02f);
  auto go = GameObject::Create("a");
  go->AddComponent<Recorder>("A");
  engine::Player::AddPump([] { Trace("pump"); });
  engine::Player::AddEndOfFramePump([] { Trace("end pump"); });
  // Awake runs inside AddComponent, before any frame; the pumps are only registered so far.
  EXPECT_EQ(trace, (std::vector<std::string>{"A.Awake"}));
  trace.clear();

  // 0.05 s holds two fixed steps of 0.02 s.
  RunFrames(1, 0.05f);
  // Start waits for the first frame and is missing from the second list because it runs once.
  // FixedUpdate comes after LateUpdate.
  EXPECT_EQ(trace, (std::vector<std::string>{"pump", "A.Start", "A.Update", "A.LateUpdate", "A.FixedUpdate",
                                             "A.FixedUpdate", "end pump"}));
  trace.clear();
  // The remaining 0.01 s plus 0.01 s makes one more step.
  RunFrames(1, 0.01f);
  EXPECT_EQ(trace, (std::vector<std::string>{"pump", "A.Update", "A.LateUpdate", "A.FixedUpdate", "end pump"}));
}

TEST_F(EngineFixture, ThrowingHookIsLoggedAndTheFrameGoesOn) {
  // A fixed step of one second is longer than these frames add up to, which keeps FixedUpdate out
  // of the expected list.
  engine::Time::SetFixedDeltaTime(1.0f);
  auto a = GameObject::Create("a")->AddComponent<Recorder>("A");
  GameObject::Create("b")->AddComponent<Recorder>("B");
  a->throwInUpdate = true;
  // Gets Start out of the way, so that the second frame's trace holds the repeating hooks alone.
  RunFrames(1);
  trace.clear();
  RunFrames(1);
  // A's exception costs it neither its own LateUpdate nor anything of B's in the same frame.
  EXPECT_EQ(trace, (std::vector<std::string>{"A.Update", "B.Update", "A.LateUpdate", "B.LateUpdate"}));
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Exception, "boom"));
}

TEST_F(EngineFixture, DestroyedObjectsReadAsNull) {
  auto go = GameObject::Create("a");
  auto c = go->AddComponent<Recorder>("A");
  engine::Destroy(go);
  EXPECT_TRUE(go);  // deferred to the end of the frame
  RunFrames(1);
  EXPECT_FALSE(go);
  EXPECT_FALSE(c);
  // WasSet stays true after the object is gone, although the handle itself now reads as null.
  EXPECT_TRUE(c.WasSet());
  EXPECT_EQ(trace.back(), "A.Destroy");

  auto other = GameObject::Create("b");
  // Needs no frame: the handle and the lookup by name both come up empty right afterwards.
  engine::DestroyImmediate(other);
  EXPECT_FALSE(other);
  EXPECT_FALSE(GameObject::Find("b"));
}

// Destroys the other object when it is destroyed itself.
class DestroysOnDestroy : public engine::Component {
 public:
  engine::Handle<GameObject> other;

 protected:
  void OnDestroy() override { engine::Destroy(other); }
};

TEST_F(EngineFixture, DestroyDuringTheEndOfFrameTakesEffectAtTheNextFrameEnd) {
  auto first = GameObject::Create("first");
  auto second = GameObject::Create("second");
  first->AddComponent<DestroysOnDestroy>()->other = second;
  RunFrames(2);
  EXPECT_TRUE(first);  // nothing marked: the frames leave both alone
  engine::Destroy(first);
  // At this frame's end the OnDestroy of `first` marks `second`, which is too late for the
  // destroys already running; a chain of two therefore takes two frames.
  RunFrames(1);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);  // marked while the frame's destroys ran
  RunFrames(1);
  EXPECT_FALSE(second);
}

TEST_F(EngineFixture, SingleSceneLoadKeepsOnlySurvivors) {
  auto keep = GameObject::Create("keep");
  auto drop = GameObject::Create("drop");
  engine::DontDestroyOnLoad(keep.Get());
  const int before = engine::SceneManager::SceneCount();
  // Takes effect within the call: the checks follow with no frame in between. Single replaces the
  // one open scene, so the count stays 1; Additive then raises it to 2.
  engine::SceneManager::OpenScene("Next", engine::LoadSceneMode::Single);
  EXPECT_TRUE(keep);
  EXPECT_FALSE(drop);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(engine::SceneManager::SceneCount(), 1);
  EXPECT_EQ(engine::SceneManager::GetSceneAt(0).name, "Next");
  engine::SceneManager::OpenScene("Extra", engine::LoadSceneMode::Additive);
  EXPECT_EQ(engine::SceneManager::SceneCount(), 2);
}

TEST_F(EngineFixture, PauseAndQuitReachEveryComponent) {
  GameObject::Create("a")->AddComponent<Recorder>("A");
  trace.clear();
  Player::Pause(true);
  Player::Pause(false);
  Player::Quit();
  Player::Quit();
  // The second Quit adds nothing: Quit and Destroy each appear once. Start is absent because no
  // frame has run.
  EXPECT_EQ(trace, (std::vector<std::string>{"A.Pause", "A.Resume", "A.Quit", "A.Destroy"}));
}

// Asking changes `asked` but never `left`, so the wait ends only when the test sets `left` to 0.
// That lets the test count the polls separately from the progress of the work.
struct Countdown : engine::IEnumerator {
  int left;
  int asked = 0;
  explicit Countdown(int n) : left(n) {}
  bool MoveNext() override {
    ++asked;
    return left > 0;
  }
  const void* Current() const override { return nullptr; }
  void Reset() override {}
};

class Host : public engine::Component {};

// Started at frame 0 it records 0, resumes at 1 after NextFrame, and at 3 after waiting two more.
// `frames` is a reference held across the waits, so the vector must outlive the routine.
engine::Coroutine WaitTwoFrames(std::vector<long long>& frames) {
  frames.push_back(engine::Time::FrameCount());
  co_await engine::NextFrame();
  frames.push_back(engine::Time::FrameCount());
  co_await engine::WaitFrames(2);
  frames.push_back(engine::Time::FrameCount());
}

// `work` is taken by value, so the coroutine frame holds its own share of it while suspended.
// `done` is a reference and must outlive the routine.
engine::Coroutine WaitFor(std::shared_ptr<Countdown> work, bool& done) {
  co_await work;
  done = true;
}

TEST_F(EngineFixture, RoutinesWaitForFramesAndEnumerators) {
  auto host = GameObject::Create("host")->AddComponent<Host>();
  std::vector<long long> frames;
  host->StartCoroutine(WaitTwoFrames(frames));
  // StartCoroutine runs the body up to its first wait at once, before any frame.
  EXPECT_EQ(frames, std::vector<long long>{0});
  RunFrames(3);
  EXPECT_EQ(frames, (std::vector<long long>{0, 1, 3}));

  auto work = std::make_shared<Countdown>(1);
  bool done = false;
  auto routine = host->StartCoroutine(WaitFor(work, done));
  RunFrames(2);
  EXPECT_FALSE(done);
  EXPECT_EQ(work->asked, 3);  // once at the wait, then once per frame
  work->left = 0;
  // The next poll answers false, and the routine resumes and finishes within that same frame.
  RunFrames(1);
  EXPECT_TRUE(done);
  EXPECT_FALSE(routine.IsRunning());
}

// The loop has no exit, so the routine can only be ended from outside, here through its host.
engine::Coroutine Forever(int& resumed) {
  for (;;) {
    co_await engine::NextFrame();
    ++resumed;
  }
}

TEST_F(EngineFixture, RoutineEndsWithItsHost) {
  auto host = GameObject::Create("host")->AddComponent<Host>();
  int resumed = 0;
  auto routine = host->StartCoroutine(Forever(resumed));
  RunFrames(2);
  EXPECT_EQ(resumed, 2);
  // Destroys the object that carries the host component. The routine stops at once, and the two
  // later frames leave the count at 2.
  engine::DestroyImmediate(host.Get()->Owner());
  EXPECT_FALSE(routine.IsRunning());
  RunFrames(2);
  EXPECT_EQ(resumed, 2);
}

TEST(Delegate, IdentityAndRemovalOfTheMostRecent) {
  struct Target {
    int hits = 0;
    void Hit() { ++hits; }
  } t;
  using D = engine::Delegate<void()>;
  // Two separate Bind calls give equal delegates: both hold the address of `t` and the same
  // per-method tag as their key. Equal delegates must also hash alike.
  const D a = D::Bind<&Target::Hit>(&t);
  const D a2 = D::Bind<&Target::Hit>(&t);
  EXPECT_EQ(a, a2);
  EXPECT_EQ(a.Hash(), a2.Hash());
  std::vector<std::string> order;
  const D lambdaB = [&] { order.push_back("B"); };
  const D lambdaC = [&] { order.push_back("C"); };
  EXPECT_FALSE(lambdaB == lambdaC);

  engine::MulticastEvent<> event;
  // The key is the address of the literal, not its text. The test reuses markA instead of calling
  // Keyed again, since two equal literals need not share an address.
  const D markA = D::Keyed(&t, "A", [&] { order.push_back("A"); });
  event += markA;
  event += lambdaB;
  event += markA;
  event -= markA;  // removes the most recent A
  event.Invoke();
  // The list was A, B, A and the search runs from the back, leaving A, B. Removing the first match
  // would have left B, A.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
}

TEST_F(EngineFixture, PreferencesSurviveARestart) {
  engine::PlayerPrefs::SetInt("level", 7);
  engine::PlayerPrefs::SetFloat("volume", 0.5f);
  engine::PlayerPrefs::SetString("token", "abc");
  // Stands in for the restart: the values must come back from the file, though nothing here asks
  // for a save.
  engine::PlayerPrefs::Reload();
  EXPECT_EQ(engine::PlayerPrefs::GetInt("level"), 7);
  EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("volume"), 0.5f);
  EXPECT_EQ(engine::PlayerPrefs::GetString("token"), "abc");
  EXPECT_EQ(engine::PlayerPrefs::GetString("level", "none"), "none");  // wrong type
  engine::PlayerPrefs::DeleteKey("level");
  engine::PlayerPrefs::Reload();
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("level"));
}

TEST_F(EngineFixture, PreferencesRefuseTextThatIsNotUtf8AndKeepEarlierChangesSaved) {
  engine::PlayerPrefs::SetString("name", "Ωmega");
  // Each entry is malformed UTF-8 in a different way. The loop tries it as a value and as a key,
  // and HasKey shows that a refused call stored nothing.
  const std::string bad[] = {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  for (const std::string& text : bad) {
    EXPECT_THROW(engine::PlayerPrefs::SetString("name", text), std::invalid_argument) << text;
    EXPECT_THROW(engine::PlayerPrefs::SetString(text, "x"), std::invalid_argument) << text;
    EXPECT_THROW(engine::PlayerPrefs::SetInt(text, 1), std::invalid_argument) << text;
    EXPECT_THROW(engine::PlayerPrefs::SetFloat(text, 1), std::invalid_argument) << text;
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(text));
  }
  EXPECT_EQ(engine::PlayerPrefs::GetString("name"), "Ωmega");
  engine::PlayerPrefs::SetInt("level", 3);  // a later change still reaches the file
  engine::PlayerPrefs::Reload();
  EXPECT_EQ(engine::PlayerPrefs::GetString("name"), "Ωmega");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("level"), 3);
  EXPECT_TRUE(Log().Texts(engine::LogLevel::Error).empty());
}

TEST_F(EngineFixture, PreferencesFromTheFileOutsideTheirTypeRangeAreSkipped) {
  // Written as raw JSON because the setters take int and float, so numbers beyond those types can
  // only come in through the file.
  ASSERT_TRUE(engine::WriteFileAtomic(engine::PlayerPrefs::FilePath(),
                                      R"({"max":2147483647,"min":-2147483648,"over":2147483648,"under":-2147483649,)"
                                      R"("huge":18446744073709551615,"f":1.5,"fhuge":1e39,"fneg":-1e300,"s":"ok"})"));
  engine::PlayerPrefs::Reload();
  EXPECT_EQ(engine::PlayerPrefs::GetInt("max"), 2147483647);
  // Spelled as a subtraction because 2147483648 does not fit an int, and the minus sign is applied
  // after the literal is read.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("min"), -2147483647 - 1);
  EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat("f"), 1.5f);
  EXPECT_EQ(engine::PlayerPrefs::GetString("s"), "ok");
  for (const char* key : {"over", "under", "huge", "fhuge", "fneg"}) {
    // Out-of-range numbers are dropped, not clamped: the key is absent and the caller's fallback
    // of -1 comes back.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(key)) << key;
    EXPECT_EQ(engine::PlayerPrefs::GetInt(key, -1), -1) << key;
  }
  // One warning for each of the five skipped keys.
  EXPECT_EQ(Log().Texts(engine::LogLevel::Warning).size(), 5u);
}

struct BaseThing {};
struct DerivedThing : BaseThing {};
}  // namespace

// The third argument names the base type, void where there is none. The unnamed namespace is
// closed around these two lines, so they stand at global scope.
ENGINE_DECLARE_TYPE(BaseThing, "Sample.BaseThing", void);
ENGINE_DECLARE_TYPE(DerivedThing, "Sample.DerivedThing", BaseThing);

namespace {
TEST(Type, NamesAndAssignability) {
  const auto& base = engine::TypeOf<BaseThing>();
  const auto& derived = engine::TypeOf<DerivedThing>();
  EXPECT_EQ(derived.FullName(), "Sample.DerivedThing");
  EXPECT_EQ(derived.Name(), "DerivedThing");
  EXPECT_TRUE(base.IsAssignableFrom(derived));
  EXPECT_FALSE(derived.IsAssignableFrom(base));
  // No declaration is given for this type here, yet its name must begin with "std.vector", with a
  // dot in place of the C++ "::".
  EXPECT_EQ(engine::TypeOf<std::vector<int>>().FullName().find("std.vector"), 0u);
}
}  // namespace
