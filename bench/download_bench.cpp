// Downloads 200 files of 1 MiB from the loopback content server, five at a time, each
// verified by size and MD5: once through the file download task with frames run
// unthrottled, once with `curl --parallel --parallel-max 5` followed by `md5sum -c`.
// Prints both times and their ratio (task / reference); the goal is a ratio of at most 0.85.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "assets/const.h"
#include "assets/download/download_file_task.h"
#include "assets/task_runner.h"
#include "assets/util.h"
#include "engine/application.h"
#include "engine/player.h"
#include "tasks/parallel_task_collection.h"
#include "testing/content_server.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 200;
constexpr std::size_t kFileSize = 1024 * 1024;
constexpr int kParallel = 5;

struct Fixture {
  testing_support::TempDir dir;
  std::vector<std::string> names;
  std::vector<std::string> hashes;
  std::unique_ptr<testing_support::ContentServer> server;

  Fixture() {
    std::mt19937_64 random(42);
    std::string bytes(kFileSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
      for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
        const auto v = random();
        std::memcpy(&bytes[j], &v, 8);
      }
      const std::string name = "file_" + std::to_string(i) + ".bundle";
      dir.Write("served/" + name, bytes);
      names.push_back(name);
      hashes.push_back(Ostrel::Asset::Util::ComputeHash(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
    }
    server = std::make_unique<testing_support::ContentServer>(dir / "served");
    engine::Application::SetPersistentDataPath(dir / "persistent");
    Ostrel::Asset::Const::RemoteUrl() = server->BaseUrl();

    // The reference: one curl configuration with every address and output, and the list
    // of digests for md5sum.
    fs::create_directories(dir / "curl");
    std::ofstream config(dir / "curl/urls.txt");
    std::ofstream sums(dir / "curl/sums.md5");
    for (int i = 0; i < kFiles; ++i) {
      config << "url = \"" << server->Url(names[i]) << "\"\noutput = \"" << (dir / ("curl/" + names[i])) << "\"\n";
      sums << hashes[i] << "  " << names[i] << "\n";
    }
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

double gTaskSeconds = 0;
double gCurlSeconds = 0;

void BM_DownloadFileTasks(benchmark::State& state) {
  auto& f = Shared();
  int failed = 0;
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(Ostrel::Asset::Const::SavePath());
    auto all = std::make_shared<Ostrel::ParallelTaskCollection>();
    all->ParallelNum = kParallel;
    std::vector<std::shared_ptr<Ostrel::Asset::DownloadFileTask>> tasks;
    for (int i = 0; i < kFiles; ++i) {
      tasks.push_back(std::make_shared<Ostrel::Asset::DownloadFileTask>(
          Ostrel::Asset::Const::GetRemotePath(f.names[i]), Ostrel::Asset::Const::GetCachePath(f.names[i]), f.hashes[i]));
      all->AddTask(tasks.back());
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    all->Run(&Ostrel::Asset::TaskRunner::DownloadRunner);
    while (!all->IsDone()) {
      engine::Player::RunFrame(0.0f);
      Ostrel::Asset::TaskRunner::Update();
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (const auto& task : tasks) failed += task->Status() != Ostrel::TaskStatus::Success;
  }
  state.counters["failed"] = failed;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
  gTaskSeconds = best;
}

void BM_CurlParallelThenMd5sum(benchmark::State& state) {
  auto& f = Shared();
  const std::string folder = f.dir / "curl";
  const std::string command = "cd '" + folder + "' && curl --parallel --parallel-max " + std::to_string(kParallel) +
                              " -s -K urls.txt >/dev/null 2>&1 && md5sum -c --quiet sums.md5";
  int failed = 0;
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& name : f.names) fs::remove(folder + "/" + name);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    failed += std::system(command.c_str()) != 0;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["failed"] = failed;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
  gCurlSeconds = best;
}

}  // namespace

BENCHMARK(BM_DownloadFileTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_CurlParallelThenMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gTaskSeconds > 0 && gCurlSeconds > 0) {
    std::printf("best of each: download tasks %.3f s, curl + md5sum %.3f s, ratio %.3f (goal <= 0.85)\n", gTaskSeconds,
                gCurlSeconds, gTaskSeconds / gCurlSeconds);
  }
  return 0;
}
