/*
 * Drives runners pass by pass with scripted tasks and checks which tasks were stepped, in what
 * order, and what is left in the queue and the running list. A scripted task given a step count of
 * n completes at its n-th step, and one given 0 keeps running; its counters and the optional
 * journal record what happened to it. Many cases act from a listener, that is, in the middle of a
 * pass, where the list must stay consistent while tasks are stopped, queued or finished. The last
 * case covers RunnerProcess, which reads the pause and kill flags that Runner::Process ignores.
 */
#include "tasks/runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tasks/runner_process.h"
#include "tasks/task_test_support.h"

namespace Ostrel {
namespace {

using testing_tasks::Journal;
using testing_tasks::Record;
using testing_tasks::ScriptedTask;

TEST(RunnerTest, QueuedTaskIsTakenAndSteppedInTheNextPass) {
  Runner runner;
  Journal j;
  auto t = ScriptedTask::Steps("t", 1, &j);
  t->OnCompleted(Record(j, "completed"));
  t->Run(runner);
  // Run only resets and queues the task; the first step belongs to the pass.
  EXPECT_EQ(t->steps, 0);
  EXPECT_EQ(runner.NeedRunTaskNum(), 1);
  runner.Process();
  EXPECT_EQ(j, (Journal{"t:start", "t:step", "completed"}));
  EXPECT_EQ(runner.RunningTaskNum(), 0);
  EXPECT_EQ(runner.NeedRunTaskNum(), 0);
  // The finished task has left the list, so this pass finds nothing to do and the count stays at
  // 1.
  runner.Process();
  EXPECT_EQ(t->steps, 1);
}

TEST(RunnerTest, TaskReachedThroughItsInterfaceRunsOnARunner) {
  Runner runner;
  std::shared_ptr<ITask> t = ScriptedTask::Steps("t", 1);
  t->Run(runner);
  runner.Process();
  EXPECT_EQ(t->Status(), TaskStatus::Success);
}

TEST(RunnerTest, TasksQueuedInOneFrameAreSteppedInQueueOrder) {
  Runner runner;
  Journal j;
  auto a = ScriptedTask::Steps("a", 0, &j), b = ScriptedTask::Steps("b", 0, &j), c = ScriptedTask::Steps("c", 0, &j);
  // Queued in another order than they were created, so the journal can only match if the queue
  // order decides.
  c->Run(runner);
  a->Run(runner);
  b->Run(runner);
  runner.Process();
  EXPECT_EQ(j, (Journal{"c:start", "c:step", "a:start", "a:step", "b:start", "b:step"}));
  EXPECT_EQ(runner.RunningTaskNum(), 3);
}

TEST(RunnerTest, TaskQueuedDuringAPassWaitsForTheNextPass) {
  Runner runner;
  auto late = ScriptedTask::Steps("late", 1);
  auto first = ScriptedTask::Steps("first", 1);
  // Fires inside the pass, after the ready queue was emptied into the running list, so the new
  // entry stays queued until the next pass takes it in.
  first->OnCompleted([&](ITask&) { late->Run(runner); });
  first->Run(runner);
  runner.Process();
  EXPECT_EQ(late->steps, 0);
  EXPECT_EQ(runner.NeedRunTaskNum(), 1);
  runner.Process();
  EXPECT_EQ(late->Status(), TaskStatus::Success);
}

TEST(RunnerTest, RemovingADoneTaskDoesNotSkipTheNextOne) {
  Runner runner;
  Journal j;
  // Only b, in the middle, finishes in the first pass; c right behind it is the one that would be
  // missed if removal shifted the list under the walk.
  auto a = ScriptedTask::Steps("a", 0, &j), b = ScriptedTask::Steps("b", 1, &j), c = ScriptedTask::Steps("c", 0, &j);
  for (auto& t : {a, b, c}) t->Run(runner);
  runner.Process();
  EXPECT_EQ(j, (Journal{"a:start", "a:step", "b:start", "b:step", "c:start", "c:step"}));
  EXPECT_EQ(runner.RunningTaskNum(), 2);
  runner.Process();
  EXPECT_EQ(a->steps, 2);
  EXPECT_EQ(b->steps, 1);
  EXPECT_EQ(c->steps, 2);
}

TEST(RunnerTest, ATaskRunTwiceIsSteppedTwicePerPass) {
  Runner runner;
  auto t = ScriptedTask::Steps("t", 3);
  t->Run(runner);
  t->Run(runner);
  runner.Process();
  // One step for each entry: the list does not merge duplicates.
  EXPECT_EQ(t->steps, 2);
  EXPECT_EQ(runner.RunningTaskNum(), 2);
  runner.Process();  // third step ends it: the first entry goes, the second is still stepped
  EXPECT_EQ(t->steps, 4);
  // The fourth step finds the task done as well, so the second entry leaves in the same pass as
  // the first.
  EXPECT_EQ(runner.RunningTaskNum(), 0);
}

// A task listed three times among others that finishes at its second entry: each finish
// takes out its first entry still listed, so the third entry keeps its place behind the
// others. Many such tasks in one list, so that the first entries are found by their index.
TEST(RunnerTest, ATaskListedManyTimesLeavesByItsFirstEntries) {
  Runner runner;
  Journal j;
  constexpr int kGroups = 200;
  std::vector<std::shared_ptr<ScriptedTask>> many, others;
  for (int g = 0; g < kGroups; ++g) {
    // Only the first group writes to the journal; the other groups make the list long and are
    // checked by counts and status.
    auto a = ScriptedTask::Steps("a" + std::to_string(g), 2, g == 0 ? &j : nullptr);
    auto b = ScriptedTask::Steps("b" + std::to_string(g), 0, g == 0 ? &j : nullptr);
    auto c = ScriptedTask::Steps("c" + std::to_string(g), 0, g == 0 ? &j : nullptr);
    if (g == 0) a->OnCompleted(testing_tasks::Record(j, "a0:completed"));
    for (auto& t : {a, b, a, c, a}) t->Run(runner);
    many.push_back(a);
    others.push_back(b);
    others.push_back(c);
  }
  runner.Process();
  // The entries are a, b, a, c, a. The second a entry takes a's second step and completes it,
  // which removes the first entry; the third a entry steps it again, completes again and removes
  // the second. What remains is b, c, a.
  EXPECT_EQ(j, (Journal{"a0:start", "a0:step", "b0:start", "b0:step", "a0:step", "a0:completed", "c0:start",
                        "c0:step", "a0:step", "a0:completed"}));
  EXPECT_EQ(runner.RunningTaskNum(), 3 * kGroups) << "b, c and a's last entry";
  j.clear();
  runner.Process();
  // The order shows which entries went: had the finishing entries themselves been removed, a, b, c
  // would remain and a0 would be stepped first.
  EXPECT_EQ(j, (Journal{"b0:step", "c0:step", "a0:step", "a0:completed"})) << "a's entry left is its last one";
  EXPECT_EQ(runner.RunningTaskNum(), 2 * kGroups);
  for (auto& a : many) EXPECT_EQ(a->Status(), TaskStatus::Success);
  for (auto& t : others) EXPECT_EQ(t->steps, 2);
}

TEST(RunnerTest, ListenerStoppingAnEarlierTaskDoesNotSkipTheNextOne) {
  Runner runner;
  auto a = ScriptedTask::Steps("a", 0), b = ScriptedTask::Steps("b", 0), c = ScriptedTask::Steps("c", 0);
  // a sits before b in the list, so the stop hits a slot the walk has already passed; c must still
  // get its step.
  b->OnUpdated([&](ITask&) { runner.StopTask(a); });
  for (auto& t : {a, b, c}) t->Run(runner);
  runner.Process();
  EXPECT_EQ(a->stops, 1);
  EXPECT_EQ(c->steps, 1);
  EXPECT_EQ(b->steps, 1);
  EXPECT_EQ(runner.RunningTaskNum(), 2);
}

TEST(RunnerTest, ListenerStoppingItsOwnTaskDropsOnlyThatTask) {
  Runner runner;
  auto a = ScriptedTask::Steps("a", 0), b = ScriptedTask::Steps("b", 0);
  // The listener receives an ITask&, so this uses the reference overload of StopTask and stops the
  // task while its own step is still under way.
  a->OnUpdated([&](ITask& self) { runner.StopTask(self); });
  a->Run(runner);
  b->Run(runner);
  runner.Process();
  EXPECT_EQ(a->stops, 1);
  EXPECT_EQ(b->steps, 1);
  EXPECT_EQ(runner.RunningTaskNum(), 1);
}

// A runner kept by an object that a task's listener destroys: the pass goes on over the
// tasks it had taken in, and nothing touches the destroyed runner.
TEST(RunnerTest, ListenerMayDestroyTheRunnerDuringItsPass) {
  auto runner = std::make_unique<Runner>();
  auto a = ScriptedTask::Steps("a", 1), b = ScriptedTask::Steps("b", 1), c = ScriptedTask::Steps("c", 0);
  // Destroys the runner while its Process() is on the stack; the pass lives on through the copy of
  // the list pointer that Process() took.
  a->OnCompleted([&](ITask&) { runner.reset(); });
  for (auto& t : {a, b, c}) t->Run(*runner);
  runner->Process();
  EXPECT_EQ(runner, nullptr);
  EXPECT_EQ(b->steps, 1);
  EXPECT_EQ(c->steps, 1);

  // The same for a RunnerProcess built over a runner's lists.
  auto running = std::make_shared<RunningTaskList>();
  auto ready = std::make_shared<TaskQueue>();
  auto process = std::make_unique<RunnerProcess>("p", running, ready, std::make_shared<FlushingOperation>());
  auto d = ScriptedTask::Steps("d", 1), e = ScriptedTask::Steps("e", 0);
  // The local pointer is dropped too, since it would otherwise keep the list alive and hide a pass
  // that holds no reference of its own.
  d->OnCompleted([&](ITask&) { process.reset(); running.reset(); });
  ready->push_back(d);
  ready->push_back(e);
  process->Process();
  EXPECT_EQ(process, nullptr);
  EXPECT_EQ(e->steps, 1);
}

// A pass in which thousands of tasks finish while listeners stop tasks ahead of the walk and
// behind it, queue new ones, and a task listed twice finishes: every task is stepped at most
// once, the stopped ones ahead of the walk never, and the list ends closed up.
TEST(RunnerTest, ThousandsFinishingInOnePassWhileListenersStopAndQueue) {
  Runner runner;
  constexpr int kTasks = 3000;
  std::vector<std::shared_ptr<ScriptedTask>> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(ScriptedTask::Steps("t" + std::to_string(i), 1));
  auto twice = ScriptedTask::Steps("twice", 2);
  // Keeps the tasks made inside the listener reachable, so that their status can be checked after
  // the second pass.
  std::vector<std::shared_ptr<ScriptedTask>> queued;
  tasks[10]->OnCompleted([&](ITask&) {
    for (int i = 20; i < 30; ++i) runner.StopTask(tasks[i]);  // ahead of the walk
    for (int i = 0; i < 5; ++i) {
      queued.push_back(ScriptedTask::Steps("q", 1));
      queued.back()->Run(runner);
    }
  });
  tasks[2000]->OnCompleted([&](ITask&) {
    runner.StopTask(tasks[5]);     // already gone: nothing happens
    runner.StopTask(tasks[2500]);  // ahead
  });
  // Queued before and after all the others, so its two steps fall at the two ends of the same
  // pass.
  twice->Run(runner);
  for (auto& t : tasks) t->Run(runner);
  twice->Run(runner);
  runner.Process();

  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    // Tasks 20 to 29 and 2500 were stopped before the walk reached them: no step and one stop.
    // Task 5 had already finished when it was stopped, so its stop count stays 0.
    const bool stopped = (i >= 20 && i < 30) || i == 2500;
    EXPECT_EQ(tasks[i]->steps, stopped ? 0 : 1);
    EXPECT_EQ(tasks[i]->stops, stopped ? 1 : 0);
  }
  EXPECT_EQ(twice->steps, 2);  // its second step ended it: the first entry leaves, the second stays
  EXPECT_EQ(runner.RunningTaskNum(), 1);
  EXPECT_EQ(runner.NeedRunTaskNum(), 5);
  // The entry left of twice takes its third step, is still done and leaves; the five queued tasks
  // finish in this pass as well.
  runner.Process();
  EXPECT_EQ(twice->steps, 3);
  EXPECT_EQ(runner.RunningTaskNum(), 0);
  for (auto& q : queued) EXPECT_EQ(q->Status(), TaskStatus::Success);
}

TEST(RunnerTest, StopTaskLeavesQueuedTasksAlone) {
  Runner runner;
  auto t = ScriptedTask::Steps("t", 0);
  t->Run(runner);
  // The task is still in the ready queue, which StopTask does not search, so it is neither stopped
  // nor removed and runs in the next pass.
  runner.StopTask(t);
  EXPECT_EQ(t->stops, 0);
  runner.Process();
  EXPECT_EQ(t->steps, 1);
  runner.StopTask(t);
  EXPECT_EQ(t->stops, 1);
  EXPECT_EQ(t->Status(), TaskStatus::None);
  EXPECT_EQ(runner.RunningTaskNum(), 0);
}

TEST(RunnerTest, StopAllTaskDropsTheQueueAndStopsRunningTasks) {
  Runner runner;
  auto queued = ScriptedTask::Steps("q", 0), r1 = ScriptedTask::Steps("r1", 0), r2 = ScriptedTask::Steps("r2", 0);
  r1->Run(runner);
  r2->Run(runner);
  // Moves r1 and r2 to the running list before the third task is queued, so that StopAllTask meets
  // both kinds.
  runner.Process();
  queued->Run(runner);
  runner.StopAllTask();
  EXPECT_EQ(queued->stops, 0);
  EXPECT_EQ(r1->stops, 1);
  EXPECT_EQ(r2->stops, 1);
  EXPECT_EQ(runner.RunningTaskNum(), 0);
  EXPECT_EQ(runner.NeedRunTaskNum(), 0);
}

TEST(RunnerTest, ShutDownKillsButTheRunnerStaysUsable) {
  Runner runner;
  runner.SetIsPaused(true);
  auto running = ScriptedTask::Steps("r", 0);
  running->Run(runner);
  // Takes the task in although the runner is paused, because Runner::Process does not look at the
  // flags.
  runner.Process();
  runner.ShutDown();
  EXPECT_TRUE(runner.IsKilled());
  EXPECT_FALSE(runner.IsPaused());
  EXPECT_EQ(running->stops, 1);
  auto later = ScriptedTask::Steps("later", 1);
  later->Run(runner);
  // The kill flag is still set here, yet the new task is stepped to its end.
  runner.Process();
  EXPECT_EQ(later->Status(), TaskStatus::Success);
}

TEST(RunnerTest, ThrowingTaskEndsThePassAndIsSteppedAgainNextPass) {
  Runner runner;
  auto thrower = ScriptedTask::Steps("x", 0), after = ScriptedTask::Steps("after", 0);
  int throws = 1;
  thrower->onProcess = [&](ScriptedTask& self) {
    // True for the first step only: throws goes from 1 to 0, and later steps return the current
    // status.
    if (throws-- > 0) throw std::runtime_error("step failed");
    return self.Status();
  };
  thrower->Run(runner);
  after->Run(runner);
  EXPECT_THROW(runner.Process(), std::runtime_error);
  EXPECT_EQ(after->steps, 0);
  // The exception leaves the pass before the second task is reached, but both entries stay listed.
  EXPECT_EQ(runner.RunningTaskNum(), 2);
  runner.Process();
  // The step that threw is counted too.
  EXPECT_EQ(thrower->steps, 2);
  EXPECT_EQ(after->steps, 1);
}

TEST(RunnerTest, NullTaskIsRefused) {
  Runner runner;
  EXPECT_THROW(runner.Run(nullptr), std::invalid_argument);
  // The null check comes before the push, so a refused call leaves the queue as it was.
  EXPECT_EQ(runner.NeedRunTaskNum(), 0);
}

// A runner subclass is the one that can reach its own lists to build a RunnerProcess.
class ProcessRunner : public Runner {
 public:
  // Passes on the shared pointers, so the process and the runner work on the same lists and flags.
  RunnerProcess MakeProcess() { return RunnerProcess("p", RunningTasks, ReadyTask, FlushingOperation); }
};

TEST(RunnerTest, RunnerProcessHonoursTheFlags) {
  struct Case {
    const char* name;
    bool paused;
    bool killed;
    TaskStatus result;
    int runningAfter;
    int queuedAfter;
    int steps;
  };
  // In the paused row the tasks still move to the running list, since the queue is taken in before
  // the pause is looked at. In the killed row the step returns first, so both tasks stay queued.
  const Case cases[] = {
      {"plain", false, false, TaskStatus::Running, 2, 0, 1},
      {"paused", true, false, TaskStatus::Running, 2, 0, 0},
      {"killed", false, true, TaskStatus::Success, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRunner runner;
    // Built before anything is queued; it sees the later tasks and flag changes through the shared
    // objects.
    auto process = runner.MakeProcess();
    auto a = ScriptedTask::Steps("a", 0), b = ScriptedTask::Steps("b", 0);
    a->Run(runner);
    b->Run(runner);
    if (c.killed) {
      // Kill without emptying the queue, as a second flag owner would.
      runner.ShutDown();
      // ShutDown has just emptied the queue, so queuing both again gives the 2 expected in the
      // table, not 4.
      a->Run(runner);
      b->Run(runner);
    }
    // Set after ShutDown, which clears the pause flag itself.
    runner.SetIsPaused(c.paused);
    EXPECT_EQ(process.Process(), c.result);
    EXPECT_EQ(runner.RunningTaskNum(), c.runningAfter);
    EXPECT_EQ(runner.NeedRunTaskNum(), c.queuedAfter);
    EXPECT_EQ(a->steps, c.steps);
    EXPECT_EQ(b->steps, c.steps);
  }
}

}  // namespace
}  // namespace Ostrel
