/*
 * Drives provider counting, status and deferred destruction frame by frame, with a scripted
 * provider in place of real loading. Run adds a reference and queues on the provider runner, Pass
 * pumps the runners and then the recycler, and the loader's counters show how often a step reached
 * it. A release to 0 lists the provider with the recycler, whose Destroy call writes the name into
 * the fixture's trace, so the order of names is the order of destruction. Results that a request
 * or release only prepares show up after the next pump.
 */
#include "assets/providers/provider_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/providers/recycler.h"
#include "assets/task_runner.h"
#include "testing/engine_harness.h"

namespace {

using Ostrel::TaskStatus;
using Ostrel::Asset::ProviderBase;
using Ostrel::Asset::Recycler;
using Ostrel::Asset::TaskRunner;

// A provider over a scripted loader: its update reports `outcome` at the `finishAt`-th
// call; its wait reports at once unless `waitFinishes` is false. Destroying it records its
// name and releases its `deps` (as an asset provider releases its bundle providers).
class TestProvider final : public ProviderBase {
 public:
  struct Loader {
    TestProvider* provider = nullptr;
    int finishAt = 1;
    bool waitFinishes = true;
    TaskStatus outcome = TaskStatus::Success;
    int updates = 0;
    int waits = 0;
    void Update() {
      // Counts first, then compares with >=: at finishAt 3, updates 1 and 2 leave the status alone
      // and the third sets it.
      if (++updates >= finishAt) provider->SetStatus(outcome, outcome == TaskStatus::Fail ? "failed" : "");
    }
    void WaitForAsyncComplete() {
      ++waits;
      if (waitFinishes) provider->SetStatus(outcome, "");
    }
  };

  TestProvider(std::string name, std::vector<std::string>& trace) : _name(std::move(name)), _trace(trace) {
    loader.provider = this;
  }

  // The name is recorded before the dependencies are released, so an asset stands ahead of its
  // bundles in the trace. The dependency list is not cleared: a second Destroy would record the
  // name and release them again.
  void Destroy() override {
    ProviderBase::Destroy();
    _trace.push_back(_name);
    for (const auto& d : deps) d->Release();
  }
  bool WaitFlag() const { return IsWaitForAsyncComplete(); }

  Loader loader;
  int starts = 0;
  std::vector<std::shared_ptr<TestProvider>> deps;

 protected:
  void OnStart() override { ++starts; }
  TaskStatus OnProcess() override { return ProcessLoader(&loader); }

 private:
  std::string _name;
  // Refers to the fixture's vector, which must outlive the last Destroy.
  std::vector<std::string>& _trace;
};

class ProviderBaseTest : public testing_support::EngineTest {
 protected:
  std::shared_ptr<TestProvider> Make(const std::string& name, int finishAt = 1) {
    auto p = std::make_shared<TestProvider>(name, destroyed);
    p->loader.finishAt = finishAt;
    return p;
  }
  // One frame of the asset pump: the three runners, then the recycler.
  void Pass(int count = 1) {
    for (int i = 0; i < count; ++i) TaskRunner::Pump();
  }
  std::vector<std::string> destroyed;
};

}  // namespace

TEST_F(ProviderBaseTest, RunCountsAndQueuesOnlyAFreshProvider) {
  auto p = Make("p");
  p->Run();
  EXPECT_EQ(p->RefCount(), 1);
  // Run only queues; the status moves when the pump takes the provider up.
  EXPECT_EQ(p->Status(), TaskStatus::None);
  EXPECT_EQ(TaskRunner::ProviderRunner.NeedRunTaskNum(), 1);
  Pass();
  EXPECT_EQ(p->Status(), TaskStatus::Success);
  EXPECT_EQ(p->ErrorMsg(), std::optional<std::string>(""));
  EXPECT_EQ(p->Progress(), 1.0f);
  p->Run();
  EXPECT_EQ(p->RefCount(), 2);
  EXPECT_EQ(TaskRunner::ProviderRunner.NeedRunTaskNum(), 0) << "a done provider is not queued again";
  p->Retain();
  EXPECT_EQ(p->RefCount(), 3);
}

TEST_F(ProviderBaseTest, ReleaseCountScenarios) {
  struct Case {
    const char* what;
    int requests;
    std::vector<bool> releases;  // each entry one Release(force)
    bool requestAgainBeforePass;
    int countAfter;
    int destroyedAfter;
  };
  // In the third row the count goes 2, 1, 0, and only the last step makes the provider
  // destroyable. In the last row it reaches 0 at the first release and stays there.
  const std::vector<Case> cases = {
      {"release at 1", 1, {false}, false, 0, 1},
      {"forced release at 5", 5, {true}, false, 0, 1},
      {"two releases from 2", 2, {false, false}, false, 0, 1},
      {"one release from 2", 2, {false}, false, 1, 0},
      {"requested again before the pass", 1, {false}, true, 1, 0},
      {"released more often than requested", 1, {false, false, false}, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The trace and the recycler are shared by the cases. The provider that is requested again
    // stays listed after its case, but its count of 1 keeps it out of the next case's trace.
    destroyed.clear();
    auto p = Make(c.what);
    for (int i = 0; i < c.requests; ++i) p->Run();
    Pass();
    ASSERT_TRUE(p->IsDone());
    for (bool force : c.releases) p->Release(force);
    if (c.requestAgainBeforePass) p->Run();
    // One pass is enough to destroy; the two further ones would show a second destruction.
    Pass(3);
    EXPECT_EQ(p->RefCount(), c.countAfter);
    EXPECT_EQ(static_cast<int>(destroyed.size()), c.destroyedAfter);
    EXPECT_EQ(p->IsDestroyed(), c.destroyedAfter > 0);
  }
}

TEST_F(ProviderBaseTest, ExtraReleaseNeverLeavesAHeldProviderDestroyable) {
  auto p = Make("p");
  p->Run();
  Pass();
  p->Release();
  p->Release();  // one more than requested: the count stays 0
  EXPECT_EQ(p->RefCount(), 0);
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Warning, "released more often"));
  // The count must have stopped at 0 for this to give 1. Had the extra release taken it to -1,
  // this request would give 0 and a held provider would look destroyable.
  p->Run();  // a new holder
  EXPECT_EQ(p->RefCount(), 1);
  EXPECT_FALSE(p->CanDestroy());
  // The entry from the earlier release is still listed; the recycler passes over it while the
  // count is 1.
  Pass(3);
  EXPECT_FALSE(p->IsDestroyed()) << "held providers are never destroyed";
  p->Release();
  Pass();
  EXPECT_EQ(destroyed, std::vector<std::string>{"p"});
  p->Release(true);  // a forced release of a destroyed provider lists it; it is not destroyed again
  Pass(2);
  EXPECT_EQ(destroyed.size(), 1u);
}

TEST_F(ProviderBaseTest, DestroysInReleaseOrderOnlyWhenNoProviderRuns) {
  auto a = Make("a");
  auto b = Make("b");
  // Takes one update per pass: the first pass below makes update 1, the next two make 2 and 3, and
  // the last makes 4 and finishes it.
  auto slow = Make("slow", 4);
  for (auto* p : {&a, &b, &slow}) (*p)->Run();
  Pass();
  // Released against the order of creation, so the trace tells which of the two orders the
  // recycler follows.
  b->Release();
  a->Release();
  ASSERT_TRUE(slow->IsRunning());
  Pass(2);
  EXPECT_TRUE(destroyed.empty()) << "nothing is destroyed while a provider runs";
  Pass();  // slow finishes in this pass's runner step, so the recycler runs after it
  EXPECT_EQ(destroyed, (std::vector<std::string>{"b", "a"}));
}

TEST_F(ProviderBaseTest, HeldEntriesKeepTheirPlaceBetweenDestroyableOnes) {
  auto a = Make("a"), h1 = Make("h1"), b = Make("b"), h2 = Make("h2"), c = Make("c");
  for (auto* p : {&a, &h1, &b, &h2, &c}) (*p)->Run();
  Pass();
  // Lists h1, a, h2, b, c, so each held entry stands in front of a destroyable one.
  for (auto* p : {&h1, &a, &h2, &b, &c}) (*p)->Release();
  h1->Run();  // requested again: listed, but no longer destroyable
  h2->Run();
  Pass();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b", "c"}));
  h2->Release();  // listed a second time, behind its first entry
  h1->Release();
  // The list is now h1, h2, h2, h1. The first two entries destroy their providers; the repeated
  // ones find them destroyed already and are skipped.
  Pass();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b", "c", "h1", "h2"}))
      << "the entries kept from the first pass come first, in release order";
}

TEST_F(ProviderBaseTest, QueuedProviderDoesNotBlockThePass) {
  auto a = Make("a");
  a->Run();
  Pass();
  a->Release();
  auto queued = Make("queued");
  queued->Run();  // queued after this frame's provider pass would take it
  // Called directly because a full pump would run the provider runner first and take the queued
  // provider into its running list, which would block the recycler.
  Recycler::Update();
  EXPECT_EQ(TaskRunner::ProviderRunner.RunningTaskNum(), 0);
  EXPECT_EQ(destroyed, std::vector<std::string>{"a"});
}

TEST_F(ProviderBaseTest, ReleasedBeforeDoneIsDestroyedAtTheFirstQuietPassAfterItIsDone) {
  auto p = Make("p", 3);
  p->Run();
  // The count falls to 0 before the first step, yet the provider is still stepped: it is listed at
  // once and becomes destroyable only when it is done.
  p->Release();
  Pass(2);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_TRUE(p->IsRunning());
  // The third update finishes the provider in the runner step, and the recycler, last in the same
  // pump, destroys it.
  Pass();
  EXPECT_TRUE(p->IsDone());
  EXPECT_EQ(destroyed, std::vector<std::string>{"p"});
}

TEST_F(ProviderBaseTest, FreedDependenciesWaitForALaterPass) {
  auto bundle = Make("bundle");
  auto depBundle = Make("depBundle");
  auto asset = Make("asset");
  // The single reference each bundle gets here stands for the asset's hold on it, which the
  // asset's Destroy gives back.
  for (auto* p : {&bundle, &depBundle, &asset}) (*p)->Run();
  asset->deps = {bundle, depBundle};
  Pass();
  asset->Release();
  // The recycler has taken its batch before it destroys the asset, so the two bundles listed by
  // that destruction are not in it.
  Pass();
  EXPECT_EQ(destroyed, std::vector<std::string>{"asset"});
  EXPECT_FALSE(bundle->IsDestroyed()) << "released by the destruction, destroyed by a later pass";
  Pass();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"asset", "bundle", "depBundle"}));
}

TEST_F(ProviderBaseTest, SecondRequestOfAQueuedProviderQueuesItTwice) {
  auto p = Make("p", 4);
  p->Run();
  // The status is still None, so this request queues a second entry for the same provider.
  p->Run();
  EXPECT_EQ(p->RefCount(), 2);
  EXPECT_EQ(TaskRunner::ProviderRunner.NeedRunTaskNum(), 2);
  Pass();
  EXPECT_EQ(p->loader.updates, 2) << "stepped twice per pass";
  EXPECT_EQ(p->starts, 1);
  // The second entry's step makes update 4 and finishes the provider.
  Pass();
  EXPECT_TRUE(p->IsDone());
  EXPECT_EQ(p->loader.updates, 4);
  Pass();
  EXPECT_EQ(TaskRunner::ProviderRunner.RunningTaskNum(), 0);
  EXPECT_EQ(p->loader.updates, 4) << "a done provider keeps its status without its loader";
}

TEST_F(ProviderBaseTest, WaitForAsyncCompleteStartsAndWaitsAndTheFlagStays) {
  // At finishAt 100 no update in this test could finish the provider, so success has to come from
  // the wait.
  auto p = Make("p", 100);
  p->Run();
  p->WaitForAsyncComplete();
  EXPECT_TRUE(p->WaitFlag());
  EXPECT_EQ(p->starts, 1);
  EXPECT_EQ(p->loader.waits, 1);
  EXPECT_EQ(p->Status(), TaskStatus::Success);

  auto slow = Make("slow", 100);
  slow->loader.waitFinishes = false;
  slow->Run();
  slow->WaitForAsyncComplete();
  EXPECT_TRUE(slow->IsRunning()) << "a wait that cannot finish leaves the provider running";
  // Adds one wait per pass to the one made in the call, 3 in all. The flag set by the call stays,
  // so these steps take the loader's wait and not its update.
  Pass(2);
  EXPECT_EQ(slow->loader.waits, 3) << "later steps keep running the bounded wait";
  EXPECT_EQ(slow->loader.updates, 0);
}

TEST_F(ProviderBaseTest, WaitOnADoneProviderKeepsItsStatusAndCallsListenersAgain) {
  auto p = Make("p");
  p->loader.outcome = TaskStatus::Fail;
  int updates = 0;
  int completes = 0;
  p->OnUpdated([&](Ostrel::ITask&) { ++updates; });
  p->OnCompleted([&](Ostrel::ITask&) { ++completes; });
  p->Run();
  Pass();
  ASSERT_EQ(p->Status(), TaskStatus::Fail);
  EXPECT_EQ(p->ErrorMsg(), std::optional<std::string>("failed"));
  // The pass has called each listener once; this wait calls each once more, without reaching the
  // loader.
  p->WaitForAsyncComplete();
  EXPECT_EQ(p->Status(), TaskStatus::Fail);
  EXPECT_EQ(p->loader.waits, 0);
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(completes, 2);
}

TEST_F(ProviderBaseTest, CancelRemovesTheFirstEntryOnly) {
  auto p = Make("p");
  p->Run();
  p->Run();
  Pass();
  p->Release(true);
  // The count is already 0, so only the missing entry keeps the next pass from destroying the
  // provider.
  Recycler::Cancel(*p);
  Pass();
  EXPECT_TRUE(destroyed.empty());
  Recycler::Add(p);
  Recycler::Add(p);
  // One of the two entries stays and is enough to destroy the provider; a Cancel that removed both
  // would leave the trace empty.
  Recycler::Cancel(*p);
  Pass();
  EXPECT_EQ(destroyed, std::vector<std::string>{"p"});
}
