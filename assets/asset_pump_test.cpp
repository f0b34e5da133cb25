/*
 * Checks in which frame, and in what order, the three asset runners step their tasks once a frame
 * host pumps them. The fixture subscribes TaskRunner::Pump to the host; the tests queue scripted
 * tasks, advance whole frames and then read frame numbers or step counts. The order download,
 * provider, default decides the results: work queued during a pump is reached in that frame only
 * by a runner still to come. The last tests cover a coroutine waiting on a task and the reset of
 * the runners.
 */
#include "assets/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "assets/frame_host.h"
#include "engine/object.h"
#include "engine/time.h"
#include "tasks/task_test_support.h"
#include "testing/engine_harness.h"

namespace Ostrel::Asset {
namespace {

using testing_tasks::ScriptedTask;

enum class Which { Download, Provider, Def };

// Returns a reference to the shared static runner, so a task queued through it is one the pump
// steps. The throw is reached only by a value outside the enum.
Ostrel::Runner& RunnerOf(Which w) {
  switch (w) {
    case Which::Download: return TaskRunner::DownloadRunner;
    case Which::Provider: return TaskRunner::ProviderRunner;
    case Which::Def: return TaskRunner::Def;
  }
  throw std::logic_error("unknown runner");
}

const char* NameOf(Which w) {
  switch (w) {
    case Which::Download: return "download";
    case Which::Provider: return "provider";
    case Which::Def: return "default";
  }
  return "?";
}

class AssetPumpTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::GameObject::Create("Assets")->AddComponent<FrameHost>();
    FrameHost::AddUpdate(&TaskRunner::Pump);
    RunFrames(1);  // the frame host's first frame: it starts, then pumps from now on
  }

  // A task that notes the frame of its first step.
  static std::shared_ptr<ScriptedTask> Noting(long long* firstFrame, int steps = 1) {
    auto t = ScriptedTask::Steps("noting", steps);
    t->onStart = [firstFrame](ScriptedTask&) { *firstFrame = engine::Time::FrameCount(); };
    return t;
  }
};

// The expected delay is 0 only when the target runner comes after the source's: provider to
// default gives 0, default to provider gives 1. A task queued on the runner that is being stepped
// also waits for the next frame.
TEST_F(AssetPumpTest, TaskQueuedFromAnotherRunnersStepIsSteppedThisFrameOnlyWhenItsRunnerComesLater) {
  struct Case {
    Which from;
    bool onCompletion;  // queued by the source's complete listener rather than its first step
    Which to;
    int framesLater;
  };
  const Case cases[] = {
      {Which::Def, false, Which::Provider, 1},      // a provider requested by a default task
      {Which::Download, true, Which::Def, 0},       // a default task queued by a finished download
      {Which::Provider, false, Which::Provider, 1}, // a bundle provider obtained by a starting provider
      {Which::Provider, false, Which::Download, 1}, // a download started by a provider
      {Which::Provider, false, Which::Def, 0},
      {Which::Download, false, Which::Provider, 0},
      {Which::Def, false, Which::Download, 1},
      {Which::Def, false, Which::Def, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.from)) + " -> " + NameOf(c.to));
    long long targetFirst = -1, sourceFirst = -1;
    auto target = Noting(&targetFirst);
    auto source = Noting(&sourceFirst);
    auto queue = [&, to = c.to](ITask&) { target->Run(RunnerOf(to)); };
    if (c.onCompletion) source->OnCompleted(queue);
    else source->OnStarted(queue);
    source->Run(RunnerOf(c.from));
    // Three frames are enough: the source starts in the first and the largest expected delay is 1,
    // so the target has started by the second.
    RunFrames(3);
    ASSERT_GT(sourceFirst, 0);
    EXPECT_EQ(targetFirst - sourceFirst, c.framesLater);
  }
}

TEST_F(AssetPumpTest, TaskQueuedBetweenFramesIsSteppedInTheNextFrameOnEveryRunner) {
  for (Which w : {Which::Download, Which::Provider, Which::Def}) {
    SCOPED_TRACE(NameOf(w));
    long long first = -1;
    auto t = Noting(&first);
    const long long now = engine::Time::FrameCount();
    t->Run(RunnerOf(w));
    RunFrames(1);
    EXPECT_EQ(first, now + 1);
    EXPECT_EQ(RunnerOf(w).RunningTaskNum(), 0);
  }
}

TEST_F(AssetPumpTest, RunnersAreSteppedInDownloadProviderDefaultOrder) {
  std::vector<std::string> order;
  // Queued in the reverse of the expected order, so the result can't come from the order of
  // queueing. Two steps each show the order repeating in the second frame.
  for (Which w : {Which::Def, Which::Provider, Which::Download}) {
    auto t = ScriptedTask::Steps(NameOf(w), 2);
    t->OnUpdated([&order, name = std::string(NameOf(w))](ITask&) { order.push_back(name); });
    t->Run(RunnerOf(w));
  }
  RunFrames(2);
  EXPECT_EQ(order, (std::vector<std::string>{"download", "provider", "default", "download", "provider", "default"}));
}

TEST_F(AssetPumpTest, ThrowingTaskEndsThatFramesPumpAndIsSteppedAgainNextFrame) {
  auto thrower = ScriptedTask::Steps("thrower", 0);
  int throws = 1;
  // Throws on the first step only, as the counter goes from 1 to 0. A task scripted with 0 steps
  // doesn't finish by itself, which is why the provider runner still counts it at the end.
  thrower->onProcess = [&](ScriptedTask& self) {
    if (throws-- > 0) throw std::runtime_error("provider step failed");
    return self.Status();
  };
  auto later = ScriptedTask::Steps("later", 0);
  thrower->Run(TaskRunner::ProviderRunner);
  later->Run(TaskRunner::Def);
  RunFrames(1);
  EXPECT_EQ(thrower->steps, 1);
  EXPECT_EQ(later->steps, 0);  // the default runner's pass did not run in that frame
  EXPECT_TRUE(Log().ContainsFragment(engine::LogLevel::Exception, "provider step failed"));
  RunFrames(1);
  EXPECT_EQ(thrower->steps, 2);
  EXPECT_EQ(later->steps, 1);
  EXPECT_EQ(TaskRunner::ProviderRunner.RunningTaskNum(), 1);
}

struct RoutineHost : engine::Component {};

struct WaitRecord {
  bool resumed = false;
  bool resumedInPump = false;
  long long frame = -1;
};

bool g_inPump = false;

void MarkedPump() {
  g_inPump = true;
  TaskRunner::Pump();
  g_inPump = false;
}

// The record is written through a plain pointer after the wait, so it must still exist when the
// routine resumes. The task is kept alive by the coroutine's own copy of the shared pointer.
engine::Coroutine WaitForTask(std::shared_ptr<ITask> task, WaitRecord* record) {
  co_await task;
  record->resumed = true;
  record->resumedInPump = g_inPump;
  record->frame = engine::Time::FrameCount();
}

TEST_F(AssetPumpTest, RoutineWaitingForADefaultTaskResumesOutsideThePump) {
  // Swaps the plain pump for the marked one. With both subscribed, the task would take its two
  // steps within one frame and one of the passes would go unmarked.
  FrameHost::RemoveUpdate(&TaskRunner::Pump);
  FrameHost::AddUpdate(&MarkedPump);
  auto host = engine::GameObject::Create("routines")->AddComponent<RoutineHost>();
  long long finishedAt = -1;
  auto task = ScriptedTask::Steps("update", 2);
  task->OnCompleted([&](ITask&) { finishedAt = engine::Time::FrameCount(); });
  WaitRecord record;
  host->StartCoroutine(WaitForTask(task, &record));
  task->Run(TaskRunner::Def);
  RunFrames(2);
  ASSERT_GT(finishedAt, 0);
  EXPECT_FALSE(record.resumed);
  RunFrames(1);
  EXPECT_TRUE(record.resumed);
  EXPECT_FALSE(record.resumedInPump);
  EXPECT_EQ(record.frame, finishedAt + 1);  // the routine phase of the next frame
  EXPECT_EQ(task->steps, 2);
}

TEST_F(AssetPumpTest, ResetForgetsQueuedAndRunningTasks) {
  auto running = ScriptedTask::Steps("running", 0), queued = ScriptedTask::Steps("queued", 0);
  running->Run(TaskRunner::DownloadRunner);
  RunFrames(1);
  // Queued after the last frame, so it is still waiting while the other task is already running:
  // the reset has to clear both kinds. The running task is dropped without being stopped, hence 0
  // stops.
  queued->Run(TaskRunner::Def);
  testing_support::ResetAll();
  EXPECT_EQ(TaskRunner::DownloadRunner.RunningTaskNum(), 0);
  EXPECT_EQ(TaskRunner::Def.NeedRunTaskNum(), 0);
  EXPECT_EQ(running->stops, 0);
  EXPECT_EQ(FrameHost::Instance(), nullptr);
}

}  // namespace
}  // namespace Ostrel::Asset
