// Downloads 200 files of 1 MiB from the loopback content server, five at a time, each
// verified by size and MD5: through the file download task with frames run unthrottled, and
// with `curl --parallel --parallel-max 5` followed by `md5sum -c`, interleaved over several
// repeats. Prints the median and range of both and of their ratio (task / reference); the
// goal is a ratio of at most 0.6.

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
#include "bench/samples.h"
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

// One run of the 200 download tasks, five at a time, frames run unthrottled. Seconds.
double RunTasks(Fixture& f, int& failed) {
  fs::remove_all(Ostrel::Asset::Const::SavePath());
  auto all = std::make_shared<Ostrel::ParallelTaskCollection>();
  all->ParallelNum = kParallel;
  std::vector<std::shared_ptr<Ostrel::Asset::DownloadFileTask>> tasks;
  for (int i = 0; i < kFiles; ++i) {
    tasks.push_back(std::make_shared<Ostrel::Asset::DownloadFileTask>(
        Ostrel::Asset::Const::GetRemotePath(f.names[i]), Ostrel::Asset::Const::GetCachePath(f.names[i]), f.hashes[i]));
    all->AddTask(tasks.back());
  }
  const auto start = std::chrono::steady_clock::now();
  all->Run(&Ostrel::Asset::TaskRunner::DownloadRunner);
  while (!all->IsDone()) {
    engine::Player::RunFrame(0.0f);
    Ostrel::Asset::TaskRunner::Update();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& task : tasks) failed += task->Status() != Ostrel::TaskStatus::Success;
  return seconds;
}

// One run of the reference: curl with five transfers in parallel, then md5sum -c. Seconds.
double RunCurl(Fixture& f, int& failed) {
  const std::string folder = f.dir / "curl";
  for (const auto& name : f.names) fs::remove(folder + "/" + name);
  const std::string command = "cd '" + folder + "' && curl --parallel --parallel-max " + std::to_string(kParallel) +
                              " -s -K urls.txt >/dev/null 2>&1 && md5sum -c --quiet sums.md5";
  const auto start = std::chrono::steady_clock::now();
  failed += std::system(command.c_str()) != 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tasks and the reference interleaved, run after run, so that both see the same load.
void BM_DownloadVerifiedAgainstCurl(benchmark::State& state) {
  constexpr int kRepeats = 9;
  auto& f = Shared();
  int failed = 0;
  for (auto _ : state) {
    bench::Samples tasks, curl, ratio;
    for (int i = 0; i < kRepeats; ++i) {
      const double t = RunTasks(f, failed);
      const double c = RunCurl(f, failed);
      tasks.Add(t);
      curl.Add(c);
      ratio.Add(t / c);
    }
    std::printf(
        "download %d x 1 MiB verified, unthrottled, against curl --parallel-max %d + md5sum -c, in one run "
        "(%d interleaved repeats):\n"
        "  download tasks  median %.3f s (range %.3f-%.3f)\n"
        "  curl + md5sum   median %.3f s (range %.3f-%.3f)\n"
        "  ratio tasks / reference: median %.3f (range %.3f-%.3f; goal <= 0.6)\n",
        kFiles, kParallel, kRepeats, tasks.Median(), tasks.Min(), tasks.Max(), curl.Median(), curl.Min(), curl.Max(),
        ratio.Median(), ratio.Min(), ratio.Max());
    state.counters["ratio_median"] = ratio.Median();
    state.counters["tasks_median_s"] = tasks.Median();
    state.counters["curl_median_s"] = curl.Median();
  }
  state.counters["failed"] = failed;
}

}  // namespace

BENCHMARK(BM_DownloadVerifiedAgainstCurl)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
