/*
 * Pins down the life of a single task: the order of hooks and listeners within a step, what
 * Stop(), Reset() and Run() keep or clear, argument slots, and waiting from a coroutine. Most
 * tests call Process() directly on a ScriptedTask and read its counters and journal. The last
 * section lets a component step a Runner once per frame while a coroutine awaits the task, and a
 * shared flag tells whether the routine resumed inside the runner's pass.
 */
#include "tasks/task.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/object.h"
#include "engine/player.h"
#include "engine/time.h"
#include "tasks/runner.h"
#include "tasks/task_test_support.h"
#include "testing/engine_harness.h"

namespace Ostrel {
namespace {

using testing_tasks::Journal;
using testing_tasks::Record;
using testing_tasks::ScriptedTask;

TEST(TaskTest, NewTaskIsEmpty) {
  auto t = std::make_shared<ScriptedTask>();
  EXPECT_EQ(t->Status(), TaskStatus::None);
  EXPECT_EQ(t->Progress(), 0.0f);
  EXPECT_FALSE(t->ErrorMsg().has_value());
  EXPECT_FALSE(t->Info().has_value());
  EXPECT_FALSE(t->GetArg("time").has_value());
  EXPECT_FALSE(t->IsRunning());
  EXPECT_FALSE(t->IsDone());
}

TEST(TaskTest, FirstStepWithBaseHooksStartsAndKeepsRunning) {
  Journal j;
  // Without a script the step hook just returns the current status, so the task stays Running for
  // as long as it is stepped.
  auto t = std::make_shared<ScriptedTask>("t", &j);
  t->OnStarted(Record(j, "started")).OnUpdated(Record(j, "updated")).OnCompleted(Record(j, "completed"));
  EXPECT_EQ(t->Process(), TaskStatus::Running);
  EXPECT_EQ(j, (Journal{"t:start", "started", "t:step", "updated"}));
  EXPECT_TRUE(t->IsRunning());
  EXPECT_EQ(t->Progress(), 0.0f);
}

TEST(TaskTest, FinishingInTheFirstStepFiresStartUpdateCompleteInOrder) {
  Journal j;
  auto t = ScriptedTask::Steps("t", 1, &j);
  t->SetProgressField(0.3f);
  // Registered in the reverse of the firing order, so the journal can only match if the task
  // itself sets the order.
  t->OnCompleted(Record(j, "completed")).OnUpdated(Record(j, "updated")).OnStarted(Record(j, "started"));
  EXPECT_EQ(t->Process(), TaskStatus::Success);
  EXPECT_EQ(j, (Journal{"t:start", "started", "t:step", "updated", "completed"}));
  EXPECT_EQ(t->Progress(), 1.0f);
}

TEST(TaskTest, ProcessingADoneTaskFiresUpdateAndCompleteAgain) {
  Journal j;
  auto t = ScriptedTask::Failing("t", "broken", 1, &j);
  t->OnUpdated(Record(j, "updated")).OnCompleted(Record(j, "completed"));
  ASSERT_EQ(t->Process(), TaskStatus::Fail);
  j.clear();
  // A done task is not restarted: the step hook and the update and completion listeners run again,
  // but the start hook does not.
  EXPECT_EQ(t->Process(), TaskStatus::Fail);
  EXPECT_EQ(j, (Journal{"t:step", "updated", "completed"}));
  EXPECT_EQ(t->starts, 1);
}

TEST(TaskTest, HookThatLeavesStatusNoneRestartsTheTaskNextStep) {
  // Once from the start hook, once from the step hook.
  for (bool fromStart : {true, false}) {
    SCOPED_TRACE(fromStart ? "OnStart sets None" : "OnProcess returns None");
    Journal j;
    auto t = std::make_shared<ScriptedTask>("t", &j);
    // The scripted step then returns the current status, so the None set here is also what
    // Process() returns.
    if (fromStart) t->onStart = [](ScriptedTask& self) { self.SetStatus(TaskStatus::None); };
    else t->onProcess = [](ScriptedTask&) { return TaskStatus::None; };
    t->OnStarted(Record(j, "started"));
    EXPECT_EQ(t->Process(), TaskStatus::None);
    EXPECT_EQ(t->Process(), TaskStatus::None);
    EXPECT_EQ(t->starts, 2);
    // Each start resets the task first, so two starts bring two resets without any call to Reset()
    // from the test.
    EXPECT_EQ(t->resets, 2);
    EXPECT_EQ(j, (Journal{"t:start", "started", "t:step", "t:start", "started", "t:step"}));
  }
}

TEST(TaskTest, FinishInsideOnStartStillAsksOnProcess) {
  Journal j;
  auto t = std::make_shared<ScriptedTask>("t", &j);
  // Finishing here does not skip the step hook, which returns the Success already set; completion
  // is still announced just once.
  t->onStart = [](ScriptedTask& self) { self.Finish(); };
  t->OnCompleted(Record(j, "completed"));
  EXPECT_EQ(t->Process(), TaskStatus::Success);
  EXPECT_EQ(j, (Journal{"t:start", "t:step", "completed"}));
}

TEST(TaskTest, ListenerRegistrationCoverAndRemoval) {
  Journal j;
  auto t = std::make_shared<ScriptedTask>("t", &j);
  const auto a = Record(j, "a");
  const auto b = Record(j, "b");
  // Fires the completion listeners directly, without a step, and returns a copy of what they
  // wrote, so each check sees a single round.
  auto complete = [&] {
    j.clear();
    t->CallCompleteListener(TaskStatus::Success);
    return j;
  };
  t->OnCompleted(a).OnCompleted(b).OnCompleted(a);
  EXPECT_EQ(complete(), (Journal{"a", "b", "a"}));
  t->RemoveCompleteListener(a);  // the most recent registration
  EXPECT_EQ(complete(), (Journal{"a", "b"}));
  // A null callback without the cover flag changes nothing; with the flag, further down, it
  // empties the list.
  t->OnCompleted(nullptr, false);
  EXPECT_EQ(complete(), (Journal{"a", "b"}));
  t->OnCompleted(b, true);
  EXPECT_EQ(complete(), (Journal{"b"}));
  t->OnCompleted(nullptr, true);
  EXPECT_EQ(complete(), Journal{});
}

TEST(TaskTest, ListenerMayReplaceItsOwnListWhileRunning) {
  Journal j;
  auto t = ScriptedTask::Steps("t", 1);
  t->OnCompleted([&](ITask& self) {
    j.push_back("first");
    self.OnCompleted(Record(j, "replacement"), true);
  });
  t->OnCompleted(Record(j, "second"));
  t->Process();
  EXPECT_EQ(j, (Journal{"first", "second"}));  // the list at entry runs to its end
  // Stepping a done task fires completion again, and this time only the replacement is registered.
  t->Process();
  EXPECT_EQ(j, (Journal{"first", "second", "replacement"}));
}

TEST(TaskTest, ThrowingUpdateListenerLeavesStatusButSkipsCompletion) {
  Journal j;
  auto t = std::make_shared<ScriptedTask>("t", &j);
  t->onProcess = [](ScriptedTask&) { return TaskStatus::Success; };  // without Finish: progress stays 0
  t->OnUpdated([](ITask&) { throw std::runtime_error("listener"); });
  t->OnCompleted(Record(j, "completed"));
  // The exception leaves Process() after the status was stored but before completion fires, so the
  // task is done although its completion listeners never heard of it.
  EXPECT_THROW(t->Process(), std::runtime_error);
  EXPECT_EQ(t->Status(), TaskStatus::Success);
  EXPECT_EQ(t->Progress(), 0.0f);
  EXPECT_EQ(j, (Journal{"t:start", "t:step"}));
}

TEST(TaskTest, StopAndResetOnlyChangeTheStatus) {
  auto t = ScriptedTask::Failing("t", "old error");
  t->SetArg("key", 5);
  t->Process();
  t->Stop();
  EXPECT_EQ(t->Status(), TaskStatus::None);
  EXPECT_FALSE(t->IsDone());
  // Progress and error text outlive the stop, so they describe the current run only when read
  // together with the status.
  EXPECT_EQ(t->Progress(), 1.0f);
  EXPECT_EQ(t->ErrorMsg(), "old error");
  t->Reset();
  EXPECT_EQ(std::any_cast<int>(t->GetArg("key")), 5);
}

TEST(TaskTest, RerunKeepsTheOldErrorTextWhileRunning) {
  auto t = ScriptedTask::Failing("t", "first failure", 2);
  Runner runner;
  t->Run(runner);
  runner.Process();
  runner.Process();
  ASSERT_EQ(t->Status(), TaskStatus::Fail);
  t->failWith = "second failure";
  t->Run(runner);
  runner.Process();
  EXPECT_EQ(t->Status(), TaskStatus::Running);
  EXPECT_EQ(t->Progress(), 0.0f);
  // Starting again sets progress back to 0 but keeps the old text until the next failure replaces
  // it, so an error text alone does not mean the task has failed.
  EXPECT_EQ(t->ErrorMsg(), "first failure");
  runner.Process();
  EXPECT_EQ(t->ErrorMsg(), "second failure");
}

TEST(TaskTest, RunWithoutRunnerOnlyResets) {
  auto t = ScriptedTask::Steps("t", 1);
  t->Process();
  t->Run(nullptr);
  EXPECT_EQ(t->Status(), TaskStatus::None);
  EXPECT_EQ(t->steps, 1);
  // One reset comes from the start inside Process(), the other from Run().
  EXPECT_EQ(t->resets, 2);
}

TEST(TaskTest, RunningATaskNotOwnedBySharedPtrIsRefused) {
  ScriptedTask onStack;
  Runner runner;
  EXPECT_THROW(onStack.Run(runner), std::logic_error);
  // The refusal comes before the task is queued, so the runner holds no pointer to an object on
  // the stack.
  EXPECT_EQ(runner.NeedRunTaskNum(), 0);
  EXPECT_EQ(onStack.Process(), TaskStatus::Running);  // stepping directly still works
}

TEST(TaskTest, ArgumentSlots) {
  auto t = std::make_shared<ScriptedTask>();
  t->SetArg("text", "1.5");
  // A string literal is stored as std::string, so readers must cast to that type and not to const
  // char*.
  ASSERT_EQ(t->GetArg("text").type(), typeid(std::string));
  EXPECT_EQ(std::any_cast<std::string>(t->GetArg("text")), "1.5");
  t->SetArg("text", 2.5f);
  EXPECT_EQ(std::any_cast<float>(t->GetArg("text")), 2.5f);
  // A null text pointer leaves the slot empty instead of being turned into a string.
  t->SetArg("null", static_cast<const char*>(nullptr));
  EXPECT_FALSE(t->GetArg("null").has_value());
  // Writing null clears the slot: it reads as never written.
  t->SetArg("text", nullptr);
  EXPECT_FALSE(t->GetArg("text").has_value());
}

TEST(TaskTest, EnumeratorFaceAnswersWithoutStepping) {
  auto t = ScriptedTask::Steps("t", 2);
  engine::IEnumerator& e = *t;
  EXPECT_TRUE(e.MoveNext());
  // Asking twice gives the same answer, because MoveNext() only reports whether the task is not
  // yet done; someone else has to step it.
  EXPECT_TRUE(e.MoveNext());
  EXPECT_EQ(t->steps, 0);
  EXPECT_EQ(e.Current(), nullptr);
  t->Process();
  t->Process();
  EXPECT_FALSE(e.MoveNext());
  e.Reset();
  EXPECT_EQ(t->Status(), TaskStatus::None);
  EXPECT_TRUE(e.MoveNext());
}

TEST(TaskTest, ListenerDroppingTheLastReferenceDuringTheStepIsSafe) {
  // The update listener owns this holder and the holder owns the task, so the two keep each other
  // alive until the listener resets the holder.
  auto holder = std::make_shared<std::shared_ptr<ScriptedTask>>(ScriptedTask::Steps("t", 1));
  std::weak_ptr<ScriptedTask> weak = *holder;
  (*holder)->OnUpdated([holder](ITask&) { holder->reset(); });
  // A raw pointer, so that the test adds no owner of its own. The task is gone once Process()
  // returns, and raw must not be used after that.
  ITask* raw = holder->get();
  EXPECT_EQ(raw->Process(), TaskStatus::Success);
  EXPECT_TRUE(weak.expired());
}

// ---- Waiting from a routine --------------------------------------------------------

struct PassFlags {
  // True only while RunnerHost is inside runner.Process().
  bool inPass = false;
};

// Steps a runner once per frame from its Update, as the asset system's frame host does.
class RunnerHost : public engine::Component {
 public:
  Runner runner;
  // Update() uses this without a check, so it must be set before the first frame;
  // TaskWaitTest::SetUp() does that.
  PassFlags* flags = nullptr;

 protected:
  void Update() override {
    flags->inPass = true;
    runner.Process();
    flags->inPass = false;
  }
};

struct WaitRecord {
  bool resumed = false;
  bool resumedInPass = false;
  // Stays at -1 until the routine has resumed.
  long long frame = -1;
  TaskStatus seen = TaskStatus::None;
};

// The task is taken by value, so the suspended routine keeps it alive. The flags and the record
// are plain pointers and must outlive the routine.
engine::Coroutine WaitFor(std::shared_ptr<ITask> task, const PassFlags* flags, WaitRecord* record) {
  co_await task;
  record->resumed = true;
  // Read right after resuming, so it shows whether the routine was woken from within the runner's
  // pass.
  record->resumedInPass = flags->inPass;
  record->frame = engine::Time::FrameCount();
  record->seen = task->Status();
}

// A frame host stepping its runner, and the flag that tells whether a pass is under way.
class TaskWaitTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    // The engine fixture has to be set up before any game object is created.
    EngineTest::SetUp();
    object = engine::GameObject::Create("host");
    host = object->AddComponent<RunnerHost>();
    host->flags = &flags;
  }

  PassFlags flags;
  engine::Handle<engine::GameObject> object;
  engine::Handle<RunnerHost> host;
};

TEST_F(TaskWaitTest, RoutineResumesInTheRoutinePhaseAfterTheRunnerFinishedTheTask) {
  auto task = ScriptedTask::Steps("t", 3);
  WaitRecord record;
  host->StartCoroutine(WaitFor(task, &flags, &record));
  task->Run(host->runner);

  RunFrames(3);  // steps 1..3: done in the Update of frame 3
  EXPECT_EQ(task->Status(), TaskStatus::Success);
  // The task is done in frame 3, but the waiting routine is not woken in that same frame.
  EXPECT_FALSE(record.resumed);
  EXPECT_EQ(task->steps, 3);
  RunFrames(1);
  EXPECT_TRUE(record.resumed);
  EXPECT_FALSE(record.resumedInPass);
  EXPECT_EQ(record.frame, 4);
  EXPECT_EQ(record.seen, TaskStatus::Success);
  EXPECT_EQ(task->steps, 3);  // waiting never stepped it
}

TEST_F(TaskWaitTest, WaitingNeverStepsATaskThatNobodyRuns) {
  auto task = ScriptedTask::Steps("t", 1);
  WaitRecord record;
  host->StartCoroutine(WaitFor(task, &flags, &record));
  // Five frames pass with the runner being stepped, yet the task was never given to it, so neither
  // the runner nor the waiting routine moves it on.
  RunFrames(5);
  EXPECT_FALSE(record.resumed);
  EXPECT_EQ(task->steps, 0);
}

TEST_F(TaskWaitTest, AlreadyDoneTaskDoesNotSuspend) {
  auto task = ScriptedTask::Steps("t", 1);
  task->Process();
  WaitRecord record;
  host->StartCoroutine(WaitFor(task, &flags, &record));
  // No frame has run since StartCoroutine(), so the routine must have passed the co_await and
  // reached its end within that call.
  EXPECT_TRUE(record.resumed);
  EXPECT_EQ(record.seen, TaskStatus::Success);
}

}  // namespace
}  // namespace Ostrel
