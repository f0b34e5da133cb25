/*
 * Steps sequence, parallel and timeline collections with Process(), directly or through a Runner,
 * and compares the resulting status with the counters and journal entries that ScriptedTask
 * children leave behind. Behaviour the kinds share is tested in loops over factory tables, with a
 * newly made collection for each pass, and each kind's own rules follow in separate sections.
 * Tests that need engine time use a fixture that runs one frame before each collection step. The
 * exact step in which a child starts, finishes or fails is part of the expected result, so the
 * order of Process() calls matters throughout.
 */
#include "tasks/task_collection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/object.h"
#include "tasks/parallel_task_collection.h"
#include "tasks/runner.h"
#include "tasks/sequence_task_collection.h"
#include "tasks/task_chain_extension.h"
#include "tasks/task_test_support.h"
#include "tasks/timeline_task_collection.h"
#include "testing/engine_harness.h"

namespace Ostrel {
namespace {

using testing_tasks::Journal;
using testing_tasks::Record;
using testing_tasks::ScriptedTask;

using Factory = std::function<std::shared_ptr<TaskCollection>()>;

// Pairs a trace label with a factory that returns the base type, so one test body can drive any
// collection kind.
struct Kind {
  const char* name;
  Factory make;
};

// The kinds that run children without a "time" argument. Tests over this table never set one, and
// a timeline child without it would not start.
const Kind kSequenceAndParallel[] = {
    {"sequence", [] { return std::make_shared<SequenceTaskCollection>(); }},
    {"parallel", [] { return std::make_shared<ParallelTaskCollection>(); }},
};

// Copies the first two entries from the table above, so it has to stay below it.
const Kind kEveryKind[] = {
    kSequenceAndParallel[0],
    kSequenceAndParallel[1],
    {"timeline", [] { return std::make_shared<TimelineTaskCollection>(); }},
};

// ---- Common behaviour ----------------------------------------------------------------

TEST(TaskCollectionTest, EmptyCollectionSucceedsInItsFirstStepWithProgressZeroUntilDone) {
  for (const auto& kind : kEveryKind) {
    SCOPED_TRACE(kind.name);
    auto c = kind.make();
    Journal j;
    std::vector<float> seen;
    // Both listeners sample Progress() while they fire. The samples 0 and 1 show that an empty
    // collection already reports full progress when its update listener runs, before completion is
    // announced.
    c->OnStarted([&](ITask& t) {
      j.push_back("started");
      seen.push_back(t.Progress());
    });
    c->OnUpdated([&](ITask& t) {
      j.push_back("updated");
      seen.push_back(t.Progress());
    });
    c->OnCompleted(Record(j, "completed"));
    // A collection without a running child gives an empty string here, whereas a new ScriptedTask
    // has no info value at all.
    EXPECT_EQ(c->Info(), "");
    EXPECT_EQ(c->Progress(), 0.0f);
    EXPECT_EQ(c->Process(), TaskStatus::Success);
    EXPECT_EQ(j, (Journal{"started", "updated", "completed"}));
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(c->Progress(), 1.0f);
  }
}

TEST(TaskCollectionTest, NullChildNeverCrashesResetStopOrProgress) {
  for (const auto& kind : kEveryKind) {
    SCOPED_TRACE(kind.name);
    auto c = kind.make();
    auto slow = ScriptedTask::Steps("slow", 0);
    // The timeline starts only children that have a start time; 0 makes this one due at once. With
    // a step count of 0 the child never finishes, so the collection still holds it when Stop() is
    // called.
    slow->SetArg("time", 0);
    c->AddTask(nullptr).AddTask(slow).AddTask(nullptr);
    c->Process();
    c->Process();
    const float p = c->Progress();
    // The kinds may report different values here, so only the range is checked. A NaN fails it
    // too, because both comparisons would be false.
    EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;
    c->Stop();
    c->Reset();
    // Steps once more after Stop() and Reset(), so the path that starts over also has to cope with
    // the null entries.
    c->Process();
    EXPECT_TRUE(std::isfinite(c->Progress()));
  }
}

TEST(TaskCollectionTest, NullChildCountsAsAFailedChild) {
  struct Case {
    bool failBreak;
    TaskStatus result;
    int lastSteps;
    std::optional<std::string> error;
  };
  // Without FailBreak the null child's failure is swallowed: the collection succeeds, the last
  // child gets its 1 step and no error text remains. With FailBreak the collection itself fails
  // with kNullTaskError.
  const Case cases[] = {
      {false, TaskStatus::Success, 1, std::nullopt},
      {true, TaskStatus::Fail, 0, kNullTaskError},
  };
  for (const auto& kind : kSequenceAndParallel) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + (c.failBreak ? " with FailBreak" : " without FailBreak"));
      auto coll = kind.make();
      coll->SetFailBreak(c.failBreak);
      auto first = ScriptedTask::Steps("first", 1), last = ScriptedTask::Steps("last", 1);
      coll->AddTask(first).AddTask(nullptr).AddTask(last);
      // One call settles every case, because the real children finish in their first step and a
      // null child takes no step of its own.
      EXPECT_EQ(coll->Process(), c.result);
      EXPECT_EQ(coll->ErrorMsg(), c.error);
      EXPECT_EQ(first->steps, 1);
      // A parallel collection steps the last child before it reaches the null one only
      // when the null one does not break; the sequence never reaches it with FailBreak.
      if (std::string(kind.name) == "sequence") {
        EXPECT_EQ(last->steps, c.lastSteps);
      }
    }
  }
}

TEST(TaskCollectionTest, ClearThenAddRunsOnlyTheNewChildren) {
  for (const auto& kind : kSequenceAndParallel) {
    SCOPED_TRACE(kind.name);
    auto c = kind.make();
    auto old1 = ScriptedTask::Steps("old1", 1), old2 = ScriptedTask::Steps("old2", 1);
    c->AddTask(old1).AddTask(old2);
    c->Clear();
    EXPECT_EQ(c->Status(), TaskStatus::None);
    auto fresh = ScriptedTask::Steps("new", 1);
    c->AddTask(fresh);
    Runner runner;
    c->Run(runner);
    runner.Process();
    EXPECT_EQ(c->Status(), TaskStatus::Success);
    EXPECT_EQ(fresh->steps, 1);
    // Both counters can only grow, so a sum of 0 proves that neither cleared child was stepped.
    EXPECT_EQ(old1->steps + old2->steps, 0);
  }
}

TEST(TaskCollectionTest, RerunAndStopStartOverWithResetChildren) {
  for (const auto& kind : kSequenceAndParallel) {
    SCOPED_TRACE(kind.name);
    auto c = kind.make();
    auto a = ScriptedTask::Steps("a", 1), b = ScriptedTask::Steps("b", 2);
    c->AddTask(a).AddTask(b);
    Runner runner;
    c->Run(runner);
    runner.Process();
    runner.Process();
    // Child b needs two steps, so two passes are the least that can finish the run; a third is
    // made only if the collection is not done by then.
    if (c->Status() != TaskStatus::Success) runner.Process();
    ASSERT_EQ(c->Status(), TaskStatus::Success);
    // ScriptedTask::Reset() clears stepsThisRun but not steps, so the second run is measured
    // against this saved total.
    const int aSteps = a->steps;

    c->Run(runner);  // run again: every child is reset and runs again
    runner.Process();
    EXPECT_EQ(a->steps, aSteps + 1);
    // One pass finishes a but gives b only the first of its two steps, which leaves a child
    // running for the stop below.
    EXPECT_EQ(c->Status(), TaskStatus::Running);

    // Stopped while running: the running child is stopped; the next step starts over.
    runner.StopTask(c);
    EXPECT_EQ(c->Status(), TaskStatus::None);
    EXPECT_GE(b->stops + a->stops, 1);
    EXPECT_EQ(c->Progress(), 0.0f);
    EXPECT_EQ(c->Process(), TaskStatus::Running);
    EXPECT_EQ(a->Status(), TaskStatus::Success);
    // The three starts are the first run, the rerun and the step after the stop.
    EXPECT_EQ(a->starts, 3);
  }
}

TEST(TaskCollectionTest, ProgressCountsFinishedAndRunningChildren) {
  auto c = std::make_shared<SequenceTaskCollection>();
  auto running = ScriptedTask::Steps("running", 0);
  running->reportedProgress = 0.5f;
  c->AddTask(ScriptedTask::Steps("done", 1)).AddTask(running);
  c->AddTask(ScriptedTask::Steps("c", 1)).AddTask(ScriptedTask::Steps("d", 1));
  // This single step finishes "done" and goes on to start "running", which never ends, so "c" and
  // "d" are not reached.
  c->Process();
  // The finished child counts 1, the running one 0.5 and the two waiting ones 0: 1.5 / 4 = 0.375.
  EXPECT_FLOAT_EQ(c->Progress(), 0.375f);
}

TEST(TaskCollectionTest, ProgressStaysWithinZeroAndOne) {
  // Children that report nonsense, and children running after their list was cleared.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 7.0f, -3.0f}) {
    SCOPED_TRACE(bad);
    auto c = std::make_shared<ParallelTaskCollection>();
    auto weird = ScriptedTask::Steps("weird", 0);
    weird->reportedProgress = bad;
    c->AddTask(weird).AddTask(ScriptedTask::Steps("slow", 0));
    c->Process();
    const float p = c->Progress();
    // With two children and "slow" reporting 0, the odd value may add at most one whole child, so
    // the upper bound is 1 / 2 = 0.5. NaN fails the check as well.
    EXPECT_TRUE(p >= 0.0f && p <= 0.5f) << p;
    c->Clear();  // the running children stay in CurRunTask, RawList is empty
    c->Process();
    const float q = c->Progress();
    EXPECT_TRUE(q >= 0.0f && q <= 1.0f) << q;
  }
}

TEST(TaskCollectionTest, ChainExtensionMakesNewEmptyCollections) {
  struct Receiver : engine::Component {};
  Receiver receiver;
  auto s1 = Extensions::TaskChainExtension::Sequence(receiver);
  auto s2 = Extensions::TaskChainExtension::Sequence(receiver);
  auto p = Extensions::TaskChainExtension::Parallel(receiver);
  // Compares pointers: two calls on the same receiver must not share a collection.
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1->Count(), 0);
  // This default is the limit that the twelve-children test below relies on without setting it.
  EXPECT_EQ(p->ParallelNum, 9);
}

// ---- Sequence ------------------------------------------------------------------------

TEST(SequenceTaskCollectionTest, ChildrenFinishingAtOnceAllFinishInOneStep) {
  Journal j;
  auto c = std::make_shared<SequenceTaskCollection>();
  for (const char* name : {"a", "b", "c"}) {
    auto t = ScriptedTask::Steps(name, 1, &j);
    t->OnCompleted(Record(j, std::string(name) + ":done"));
    c->AddTask(t);
  }
  EXPECT_EQ(c->Process(), TaskStatus::Success);
  // Each child's completion listener fires before the next child starts, although all of it
  // happens inside one Process() call.
  EXPECT_EQ(j, (Journal{"a:start", "a:step", "a:done", "b:start", "b:step", "b:done", "c:start", "c:step", "c:done"}));

  j.clear();
  EXPECT_EQ(c->Process(), TaskStatus::Success);  // stepped again without a reset: no child
  EXPECT_TRUE(j.empty());
}

TEST(SequenceTaskCollectionTest, FailingSecondChildWithAndWithoutFailBreak) {
  struct Case {
    bool failBreak;
    TaskStatus result;
    int thirdSteps;
    std::optional<std::string> error;
  };
  for (const auto& c : {Case{false, TaskStatus::Success, 1, std::nullopt}, Case{true, TaskStatus::Fail, 0, "second broke"}}) {
    SCOPED_TRACE(c.failBreak);
    auto seq = std::make_shared<SequenceTaskCollection>();
    seq->SetFailBreak(c.failBreak);
    auto third = ScriptedTask::Steps("third", 1);
    // The second child fails only in its second step. Step 1 finishes "first" and leaves "second"
    // running; step 2 meets the failure and, without FailBreak, goes on to run "third" and succeed
    // in that same step.
    seq->AddTask(ScriptedTask::Steps("first", 1)).AddTask(ScriptedTask::Failing("second", "second broke", 2)).AddTask(third);
    EXPECT_EQ(seq->Process(), TaskStatus::Running);
    EXPECT_EQ(seq->Process(), c.result);
    EXPECT_EQ(third->steps, c.thirdSteps);
    EXPECT_EQ(seq->ErrorMsg(), c.error);
    // With FailBreak, CurrentTask() still gives access to the child that caused the failure;
    // otherwise the list is empty once the sequence is done.
    EXPECT_EQ(seq->CurrentTask().size(), c.failBreak ? 1u : 0u);  // the failing child stays
  }
}

TEST(SequenceTaskCollectionTest, InfoFollowsTheRunningChild) {
  auto seq = std::make_shared<SequenceTaskCollection>();
  auto child = ScriptedTask::Steps("child", 0);
  child->SetInfo("copying");
  seq->AddTask(child);
  EXPECT_EQ(seq->Info(), "");
  seq->Process();
  EXPECT_EQ(seq->Info(), "copying");
}

// ---- Parallel ------------------------------------------------------------------------

TEST(ParallelTaskCollectionTest, TwelveChildrenNineAtATimeWithAndWithoutFailBreak) {
  for (bool failBreak : {false, true}) {
    SCOPED_TRACE(failBreak);
    auto par = std::make_shared<ParallelTaskCollection>();
    par->SetFailBreak(failBreak);
    std::vector<std::shared_ptr<ScriptedTask>> kids;
    for (int i = 0; i < 12; ++i) {
      // Child 0 finishes in its first step, child 1 fails in its second, the rest take 3.
      auto t = i == 0   ? ScriptedTask::Steps("k0", 1)
               : i == 1 ? ScriptedTask::Failing("k1", "k1 broke", 2)
                        : ScriptedTask::Steps("k" + std::to_string(i), 3);
      kids.push_back(t);
      par->AddTask(t);
    }
    EXPECT_EQ(par->Process(), TaskStatus::Running);
    // Nine slots are filled in the first step, so children 0 to 8 have one step each and 9 to 11
    // are still waiting.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(kids[i]->steps, i < 9 ? 1 : 0) << i;

    // Step 2: the slot child 0 freed goes to child 9, at the end of the running list;
    // child 1 fails in this step.
    const TaskStatus second = par->Process();
    // Child 9 sits behind child 1 in the running list, so with FailBreak the step ends before
    // reaching it.
    EXPECT_EQ(kids[9]->steps, failBreak ? 0 : 1);
    EXPECT_EQ(kids[10]->steps, 0);
    if (failBreak) {
      EXPECT_EQ(second, TaskStatus::Fail);
      EXPECT_EQ(par->ErrorMsg(), "k1 broke");
      for (int i = 2; i < 9; ++i) EXPECT_EQ(kids[i]->steps, 1) << i;  // behind the failure: not stepped
      // Failing the collection does not call Stop() on the children that were still running.
      for (const auto& k : kids) EXPECT_EQ(k->stops, 0);
      continue;
    }
    EXPECT_EQ(second, TaskStatus::Running);
    for (int i = 2; i < 9; ++i) EXPECT_EQ(kids[i]->steps, 2) << i;
    EXPECT_EQ(par->Process(), TaskStatus::Running);
    EXPECT_EQ(kids[10]->steps, 1);  // child 1's slot, filled at the start of the next step
    // Children 2 to 8 finish during this third step, so their slots are not refilled until the
    // fourth and child 11 waits.
    EXPECT_EQ(kids[11]->steps, 0);
    // Children 9, 10 and 11 finish in steps 4, 5 and 6, so the loop normally ends after three
    // calls. The guard turns a collection that never finishes into a failed test instead of a
    // hang.
    int guard = 0;
    while (par->Process() == TaskStatus::Running && ++guard < 20) {
    }
    EXPECT_EQ(par->Status(), TaskStatus::Success);
    EXPECT_FALSE(par->ErrorMsg().has_value());
    // IsDone() also holds for child 1, which ended in Fail; without FailBreak that leaves the
    // collection successful and without an error text.
    for (const auto& k : kids) EXPECT_TRUE(k->IsDone());
  }
}

TEST(ParallelTaskCollectionTest, ParallelNumLimitsTheRunningChildren) {
  auto par = std::make_shared<ParallelTaskCollection>();
  par->ParallelNum = 2;
  std::vector<std::shared_ptr<ScriptedTask>> kids;
  for (int i = 0; i < 5; ++i) {
    kids.push_back(ScriptedTask::Steps("k", 1));
    par->AddTask(kids.back());
  }
  std::vector<TaskStatus> results;
  for (int i = 0; i < 3; ++i) results.push_back(par->Process());
  // Five one-step children with two slots run as 2, 2 and 1, and the step that finishes the last
  // child already returns Success.
  EXPECT_EQ(results, (std::vector<TaskStatus>{TaskStatus::Running, TaskStatus::Running, TaskStatus::Success}));
}

// ---- Timeline ------------------------------------------------------------------------

class TimelineTaskCollectionTest : public testing_support::EngineTest {
 protected:
  // One frame of `dt` seconds, then one step of the collection.
  TaskStatus Step(TaskCollection& c, float dt = 0.5f) {
    // The frame runs before the step, so engine time has moved on by dt when the collection is
    // processed.
    RunFrames(1, dt);
    return c.Process();
  }
};

TEST_F(TimelineTaskCollectionTest, ChildrenStartByTheirTimeArgument) {
  struct Case {
    const char* name;
    std::any time;
    int firstSteppedAt;  // collection step (0: never)
  };
  // At half a second per step, a start time of 1 is first stepped in step 3, 1.5 in step 4 and 2
  // in step 5, while 0 gives step 2. Values of another type and unreadable text count as 0, text
  // may have spaces around the number, and a missing argument keeps the child from starting.
  const Case cases[] = {
      {"float 1.5f", 1.5f, 4},         {"int 1", std::int32_t{1}, 3},   {"double 1.5 (other type: 0)", 1.5, 2},
      {"text \"1.5\"", std::string("1.5"), 4}, {"text \"abc\"", std::string("abc"), 2}, {"int 0", 0, 2},
      {"text \" 2 \"", std::string(" 2 "), 5}, {"missing", std::any(), 0},
  };
  auto timeline = std::make_shared<TimelineTaskCollection>();
  std::vector<std::shared_ptr<ScriptedTask>> kids;
  for (const auto& c : cases) {
    kids.push_back(ScriptedTask::Steps(c.name, 0));
    if (c.time.has_value()) kids.back()->SetArg("time", c.time);
    timeline->AddTask(kids.back());
  }
  // 0 means not stepped so far, which matches the "never" value in the case table.
  std::vector<int> firstStepped(kids.size(), 0);
  // Eight steps go well past the latest expected start in step 5, so a child without a time would
  // show up if it did start.
  for (int step = 1; step <= 8; ++step) {
    EXPECT_EQ(Step(*timeline), TaskStatus::Running);
    for (std::size_t i = 0; i < kids.size(); ++i)
      if (firstStepped[i] == 0 && kids[i]->steps > 0) firstStepped[i] = step;
  }
  for (std::size_t i = 0; i < kids.size(); ++i) EXPECT_EQ(firstStepped[i], cases[i].firstSteppedAt) << cases[i].name;
}

TEST_F(TimelineTaskCollectionTest, FailingChildNeverFailsTheTimeline) {
  auto timeline = std::make_shared<TimelineTaskCollection>();
  timeline->SetFailBreak(true);
  auto bad = ScriptedTask::Failing("bad", "broken", 1);
  bad->SetArg("time", 0);
  timeline->AddTask(bad);
  // The first step only starts the child. Its failure comes in the second, which still ends in
  // Success although FailBreak is set.
  EXPECT_EQ(Step(*timeline), TaskStatus::Running);
  EXPECT_EQ(Step(*timeline), TaskStatus::Success);
  EXPECT_EQ(bad->Status(), TaskStatus::Fail);
  EXPECT_FALSE(timeline->ErrorMsg().has_value());
}

TEST_F(TimelineTaskCollectionTest, ProgressCountsStartedChildren) {
  auto timeline = std::make_shared<TimelineTaskCollection>();
  auto a = ScriptedTask::Steps("a", 0), b = ScriptedTask::Steps("b", 1);
  a->reportedProgress = 0.5f;
  a->SetArg("time", 0);
  b->SetArg("time", 0);
  timeline->AddTask(a).AddTask(b);
  Step(*timeline);  // both start: RawList is now empty
  // Child a reports its 0.5 only while its status is Running, so 0 shows that neither child has
  // been stepped yet.
  EXPECT_EQ(timeline->Progress(), 0.0f);
  Step(*timeline);  // b finished, a half way
  // The finished b counts 1 and the running a 0.5: 1.5 / 2 = 0.75.
  EXPECT_FLOAT_EQ(timeline->Progress(), 0.75f);
}

TEST_F(TimelineTaskCollectionTest, RerunHoldsOnlyChildrenThatNeverStarted) {
  auto timeline = std::make_shared<TimelineTaskCollection>();
  auto early = ScriptedTask::Steps("early", 1);
  early->SetArg("time", 0);
  timeline->AddTask(early);
  Step(*timeline);
  EXPECT_EQ(Step(*timeline), TaskStatus::Success);

  Runner runner;
  timeline->Run(runner);
  RunFrames(1);
  runner.Process();
  EXPECT_EQ(timeline->Status(), TaskStatus::Success);  // nothing left to start
  // The count is still the one from the first run. Unlike the sequence and parallel kinds, a rerun
  // timeline does not take back children it has already started.
  EXPECT_EQ(early->steps, 1);
}

TEST(TimelineStartTimeTest, Conversions) {
  // No value is kept apart from 0: a child without a time never starts, while an unreadable time
  // makes it due at once.
  EXPECT_EQ(TimelineTaskCollection::StartTimeOf(std::any()), std::nullopt);
  EXPECT_EQ(TimelineTaskCollection::StartTimeOf(std::string("-1.25")), -1.25f);
  EXPECT_EQ(TimelineTaskCollection::StartTimeOf(std::string("+3")), 3.0f);
  // Trailing text spoils the whole number; the leading 1.5 is not used.
  EXPECT_EQ(TimelineTaskCollection::StartTimeOf(std::string("1.5abc")), 0.0f);
  EXPECT_EQ(TimelineTaskCollection::StartTimeOf(std::string("nan")), 0.0f);
  EXPECT_EQ(TimelineTaskCollection::StartTimeOf(std::string("")), 0.0f);
  // The integer type has to match as well: a long gives 0, although an int start time is accepted.
  EXPECT_EQ(TimelineTaskCollection::StartTimeOf(7L), 0.0f);
}

}  // namespace
}  // namespace Ostrel
