// Cost of one runner pass and of one collection step over many running tasks.

#include <benchmark/benchmark.h>

#include <memory>

#include "tasks/parallel_task_collection.h"
#include "tasks/runner.h"
#include "tasks/task.h"

namespace {

// Stays Running on each step, so the number of tasks being stepped does not shrink from one
// iteration to the next.
class Endless final : public Ostrel::Task {
 protected:
  Ostrel::TaskStatus OnProcess() override { return Ostrel::TaskStatus::Running; }
};

void BM_RunnerPass(benchmark::State& state) {
  Ostrel::Runner runner;
  for (int i = 0; i < state.range(0); ++i) std::make_shared<Endless>()->Run(runner);
  // One pass before the timed loop keeps any first-pass work out of the figures.
  runner.Process();
  for (auto _ : state) runner.Process();
  // Counts one item per task and pass, so the rates for 10 and 1000 tasks compare directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunnerPass)->Arg(10)->Arg(1000);

void BM_ParallelStep(benchmark::State& state) {
  auto parallel = std::make_shared<Ostrel::ParallelTaskCollection>();
  // Equals the number of tasks added below, so both follow the benchmark argument.
  parallel->ParallelNum = static_cast<int>(state.range(0));
  for (int i = 0; i < state.range(0); ++i) parallel->AddTask(std::make_shared<Endless>());
  parallel->Process();
  // DoNotOptimize keeps the compiler from discarding the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(parallel->Process());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParallelStep)->Arg(9)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
