// Per-frame costs of the loops that every frame runs: a runner pass, the pass in which many
// tasks finish, a dispatch to many listeners, registering them, and the timer pass with none
// or all of its timers due. Each row is measured beside its floor, the same work written as
// plainly as C++ allows, in the same run: rows and floors interleaved over several repeats,
// medians and ranges printed with the ratio. A second thread is started first, as a game
// process always has one, so that shared_ptr count changes are atomic as they are there.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/samples.h"
#include "core/event_dispatcher.h"
#include "core/frame_hub.h"
#include "core/timer.h"
#include "engine/player.h"
#include "tasks/runner.h"
#include "tasks/task.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 7;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class F>
double TimeOnce(F&& f) {
  const auto start = Clock::now();
  f();
  return Seconds(Clock::now() - start);
}

using Figures = bench::Samples;

void Print(const char* row, const char* unit, double scale, const Figures& measured, const Figures& floor,
           const char* goal) {
  std::printf("%-44s %8.2f %s [%.2f..%.2f]   floor %8.2f %s [%.2f..%.2f]   ratio %5.2f   goal %s\n", row,
              measured.Median() * scale, unit, measured.Min() * scale, measured.Max() * scale, floor.Median() * scale,
              unit, floor.Min() * scale, floor.Max() * scale, measured.Median() / floor.Median(), goal);
}

// ---- tasks ----

class Endless final : public Ostrel::Task {
 protected:
  Ostrel::TaskStatus OnProcess() override { return Ostrel::TaskStatus::Running; }
};

class OneStep final : public Ostrel::Task {
 protected:
  Ostrel::TaskStatus OnProcess() override { return Ostrel::TaskStatus::Success; }
};

// The floor of a pass: a virtual step through a pointer per task, and a status test.
struct Step {
  virtual ~Step() = default;
  virtual int Process() = 0;
};
struct EndlessStep final : Step {
  int Process() override { return 1; }
};
struct OtherStep final : Step {
  int Process() override { return 2; }
};
// Chosen through a value the compiler cannot see, so the floor's calls stay virtual.
volatile int stepKind = 0;
std::unique_ptr<Step> MakeStep() {
  if (stepKind == 0) return std::make_unique<EndlessStep>();
  return std::make_unique<OtherStep>();
}
volatile int sink = 0;

double RunnerIdlePerTask(int n) {
  Ostrel::Runner runner;
  std::vector<std::shared_ptr<Endless>> tasks;
  for (int i = 0; i < n; ++i) {
    tasks.push_back(std::make_shared<Endless>());
    tasks.back()->Run(runner);
  }
  runner.Process();
  constexpr int kPasses = 50;
  return TimeOnce([&] {
           for (int p = 0; p < kPasses; ++p) runner.Process();
         }) /
         (static_cast<double>(n) * kPasses);
}

double FloorIdlePerTask(int n) {
  std::vector<std::unique_ptr<Step>> steps;
  for (int i = 0; i < n; ++i) steps.push_back(MakeStep());
  constexpr int kPasses = 50;
  int done = 0;
  const double t = TimeOnce([&] {
    for (int p = 0; p < kPasses; ++p)
      for (auto& s : steps) done += s->Process() >= 2;
  });
  sink = done;
  return t / (static_cast<double>(n) * kPasses);
}

// One pass in which every one of n queued tasks is taken in, stepped once and leaves, on a
// runner that has run such a pass before (the asset system's runners live for the whole
// process). The tasks are kept alive outside, so the figure is the runner's own.
double RunnerAllFinishPerTask(Ostrel::Runner& runner, int n) {
  std::vector<std::shared_ptr<OneStep>> tasks;
  for (int i = 0; i < n; ++i) {
    tasks.push_back(std::make_shared<OneStep>());
    tasks.back()->Run(runner);
  }
  const double t = TimeOnce([&] { runner.Process(); });
  if (runner.RunningTaskNum() != 0) std::puts("error: tasks left in the runner");
  return t / n;
}

// ---- dispatcher ----

double DispatchPerListener(int n) {
  Ostrel::EventDispatcher dispatcher;
  std::vector<int> owners(static_cast<std::size_t>(n));
  long calls = 0;
  for (int i = 0; i < n; ++i) dispatcher.On("e", [&calls](Ostrel::EventArgs&) { ++calls; }, &owners[i]);
  constexpr int kDispatches = 20;
  const double t = TimeOnce([&] {
    for (int d = 0; d < kDispatches; ++d) dispatcher.DispatchEventWith("e");
  });
  if (calls != static_cast<long>(n) * kDispatches) std::puts("error: listeners missed");
  return t / (static_cast<double>(n) * kDispatches);
}

double FloorDispatchPerListener(int n) {
  std::vector<std::function<void(Ostrel::EventArgs&)>> listeners;
  long calls = 0;
  for (int i = 0; i < n; ++i) listeners.emplace_back([&calls](Ostrel::EventArgs&) { ++calls; });
  Ostrel::EventArgs ev("e");
  constexpr int kDispatches = 20;
  const double t = TimeOnce([&] {
    for (int d = 0; d < kDispatches; ++d)
      for (auto& l : listeners) l(ev);
  });
  if (calls != static_cast<long>(n) * kDispatches) std::puts("error: listeners missed");
  return t / (static_cast<double>(n) * kDispatches);
}

double RegisterAll(int n) {
  std::vector<int> owners(static_cast<std::size_t>(n));
  auto dispatcher = std::make_unique<Ostrel::EventDispatcher>();
  return TimeOnce([&] {
    for (int i = 0; i < n; ++i) dispatcher->On("e", [](Ostrel::EventArgs&) {}, &owners[i]);
  });
}

double FloorRegisterAll(int n) {
  std::vector<std::function<void(Ostrel::EventArgs&)>> listeners;
  return TimeOnce([&] {
    for (int i = 0; i < n; ++i) listeners.emplace_back([](Ostrel::EventArgs&) {});
  });
}

// ---- timers ----

// Frames run through the engine; the cost per timer is the frame with the timers minus the
// same frame without them.
double FrameSeconds(int frames) {
  return TimeOnce([&] {
    for (int f = 0; f < frames; ++f) engine::Player::RunFrame(1.0f / 30);
  });
}

double TimersPerTimer(int n, bool allDue) {
  std::vector<int> owners(static_cast<std::size_t>(n));
  long calls = 0;
  const Ostrel::TimerCallback callback = [&calls](const std::any&) { ++calls; };
  constexpr int kFrames = 50;
  const double empty = FrameSeconds(kFrames);
  for (int i = 0; i < n; ++i) {
    if (allDue)
      Ostrel::Timer::FrameLoop(1, &owners[i], callback);
    else
      Ostrel::Timer::Loop(1e6f, &owners[i], callback);
  }
  engine::Player::RunFrame(1.0f / 30);
  const double full = FrameSeconds(kFrames);
  for (auto& owner : owners) Ostrel::Timer::ClearAll(&owner);
  for (int f = 0; f < 201; ++f) engine::Player::RunFrame(1.0f / 30);  // compaction pools them
  return std::max(0.0, full - empty) / (static_cast<double>(n) * kFrames);
}

struct PlainTimer {
  float exeTime;
  float delay;
  std::function<void()> method;
};

double FloorTimersPerTimer(int n, bool allDue) {
  std::vector<PlainTimer> timers;
  long calls = 0;
  for (int i = 0; i < n; ++i) timers.push_back({allDue ? 0.0f : 1e6f, 1.0f, [&calls] { ++calls; }});
  constexpr int kFrames = 50;
  float clock = 0;
  const double t = TimeOnce([&] {
    for (int f = 0; f < kFrames; ++f) {
      clock += 1;
      for (auto& timer : timers) {
        if (clock < timer.exeTime) continue;
        timer.exeTime += timer.delay;
        timer.method();
      }
    }
  });
  return t / (static_cast<double>(n) * kFrames);
}

}  // namespace

int main() {
  // The second thread: alive for the whole run, as in a game process.
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread other([&] {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return stop; });
  });

  Ostrel::FrameHub::Inst();
  engine::Player::RunFrame(1.0f / 30);

  constexpr int kN = 10000;
  const int finishing[] = {1000, 10000, 50000};
  Figures idle, idleFloor, dispatch, dispatchFloor, registering, registeringFloor, none, noneFloor, all, allFloor;
  Figures finish[3], step[3];
  Ostrel::Runner finishing_runners[3];
  for (int i = 0; i < 3; ++i) RunnerAllFinishPerTask(finishing_runners[i], finishing[i]);
  for (int r = 0; r < kRepeats; ++r) {
    idle.values.push_back(RunnerIdlePerTask(kN));
    idleFloor.values.push_back(FloorIdlePerTask(kN));
    for (int i = 0; i < 3; ++i) {
      finish[i].values.push_back(RunnerAllFinishPerTask(finishing_runners[i], finishing[i]));
      step[i].values.push_back(RunnerIdlePerTask(finishing[i]));
    }
    dispatch.values.push_back(DispatchPerListener(kN));
    dispatchFloor.values.push_back(FloorDispatchPerListener(kN));
    registering.values.push_back(RegisterAll(kN));
    registeringFloor.values.push_back(FloorRegisterAll(kN));
    none.values.push_back(TimersPerTimer(kN, false));
    noneFloor.values.push_back(FloorTimersPerTimer(kN, false));
    all.values.push_back(TimersPerTimer(kN, true));
    allFloor.values.push_back(FloorTimersPerTimer(kN, true));
  }

  std::printf("medians of %d interleaved repeats [min..max]; a second thread is alive\n", kRepeats);
  Print("runner pass, 10,000 idle tasks, per task", "ns", 1e9, idle, idleFloor, "<= 3");
  for (int i = 0; i < 3; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "pass where %d finish, per task (vs step)", finishing[i]);
    Print(row, "ns", 1e9, finish[i], step[i], "<= 3");
  }
  Print("dispatch to 10,000 listeners, per listener", "ns", 1e9, dispatch, dispatchFloor, "<= 3");
  Print("registering 10,000 listeners", "ms", 1e3, registering, registeringFloor, "<= 5 ms");
  Print("10,000 timers none due, per timer", "ns", 1e9, none, noneFloor, "<= 2");
  Print("10,000 timers all due, per timer", "ns", 1e9, all, allFloor, "<= 4");

  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_one();
  other.join();
  return 0;
}
