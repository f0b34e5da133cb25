// Frame budget of a content update: a catalogue of 2,000 bundles, 100 MiB of shipped
// bundles unpacked into the cache, 100 MiB of changed bundles downloaded from the loopback
// content server and verified, then the switch to the new catalogue. Every frame of the
// whole update (initialisation, unpack, check, switch) is timed. Goals: longest frame at
// or below 33 ms, median at or below 5 ms (the game runs at 30 frames per second on one
// thread and the download screen must stay live).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/task_runner.h"
#include "assets/update/check_update_task.h"
#include "assets/update/initialization_task.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/update_version_task.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/web_request.h"
#include "testing/content_server.h"
#include "testing/temp_dir.h"
#include "tools/catalog_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel;
using namespace Ostrel::Asset;

constexpr int kBundles = 2000;
constexpr int kPackages = 4;
constexpr std::size_t kBundleSize = 100 * 1024 * 1024 / (kBundles / 2);  // 100 MiB per half

std::string Bytes(std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const auto v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  return bytes;
}

// Odd bundles change between the versions: in the first they are not shipped, in the
// second the server offers them with new content.
tools::CatalogDescription Catalogue(int version) {
  std::mt19937_64 random(version);
  tools::CatalogDescription d;
  d.appVer = std::to_string(version);
  for (int p = 0; p < kPackages; ++p) {
    tools::PackageDescription package;
    package.name = "pack" + std::to_string(p);
    package.def = 1;
    package.dirs = {"Assets/" + package.name};
    for (int b = p; b < kBundles; b += kPackages) {
      tools::BundleDescription bundle;
      bundle.name = "bundle" + std::to_string(b) + ".ab";
      std::mt19937_64 own(b % 2 == 1 ? b * 7 + version : b * 7);
      bundle.bytes = Bytes(own, kBundleSize);
      package.bundles.push_back(std::move(bundle));
      tools::AssetDescription asset;
      asset.dir = package.dirs[0];
      asset.name = "asset" + std::to_string(b) + ".bytes";
      asset.bundle = package.bundles.back().name;
      package.assets.push_back(std::move(asset));
    }
    d.packages.push_back(std::move(package));
  }
  return d;
}

struct Figures {
  std::vector<double> frameMs;
  // The phase of the longest frame so far.
  const char* longestPhase = "";
  double longestMs = 0;
  double totalSeconds = 0;
  int64_t downloadBytes = 0;
  int unpacked = 0;
};

// Runs frames until `task` is done, timing each frame. Between frames the host loop
// waits for network activity, at most 1 ms (a frame at 30 fps leaves ~30 ms for that).
void RunUntilDone(const std::shared_ptr<Task>& task, const char* phase, Figures& figures) {
  while (!task->IsDone()) {
    engine::WebRequest::WaitForActivity(1);
    const auto start = std::chrono::steady_clock::now();
    engine::Player::RunFrame(1.0f / 30.0f);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    figures.frameMs.push_back(ms);
    if (ms > figures.longestMs) {
      figures.longestMs = ms;
      figures.longestPhase = phase;
    }
  }
}

void BM_ContentUpdateFrames(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testing_support::TempDir root;
    const auto persistent = root / "persistent";
    const auto streaming = root / "StreamingAssets";
    const auto served = root / "server";
    fs::create_directories(persistent);
    engine::Application::SetPersistentDataPath(persistent);
    engine::Application::SetStreamingAssetsPath(streaming);

    const auto shipped = tools::WriteCatalog(Catalogue(1), streaming);
    for (const auto& package : shipped.packages->Packages)
      for (const auto& bundle : package->Bundles)
        if (std::stoi(bundle->Name.substr(6)) % 2 == 1)  // "bundle<N>.ab"
          fs::remove(Const::GetStreamingPath(bundle->NameHash()));
    tools::WriteCatalog(Catalogue(2), served);
    testing_support::ContentServer server(served);
    Const::RemoteUrl() = server.BaseUrl();
    state.ResumeTiming();

    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    const auto init = Assets::Initialize();
    RunUntilDone(init, "initialisation", figures);
    figures.unpacked = Assets::CanUnpackBundleCount();
    const auto unpack = Assets::CreateUnpackPackagesTask(true);
    RunUntilDone(unpack, "unpack", figures);
    const auto check = Assets::CreateCheckUpdateTask(true);
    RunUntilDone(check, "check", figures);
    figures.downloadBytes = check->Context->DownloadTotalSize();
    const auto update = Assets::CreateUpdateVersionTask(check->Context, true);
    RunUntilDone(update, "switch", figures);
    figures.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    const bool ok = init->Status() == TaskStatus::Success && unpack->Status() == TaskStatus::Success &&
                    check->Status() == TaskStatus::Success && update->Status() == TaskStatus::Success &&
                    Addressable::GetVersionData() && Addressable::GetVersionData()->AppVer == "2";
    if (!ok) state.SkipWithError("the update did not complete");

    auto sorted = figures.frameMs;
    std::sort(sorted.begin(), sorted.end());
    const double longest = sorted.empty() ? 0 : sorted.back();
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    state.counters["frames"] = static_cast<double>(sorted.size());
    state.counters["longest_ms"] = longest;
    state.counters["median_ms"] = median;
    state.counters["total_s"] = figures.totalSeconds;
    std::printf(
        "content update: %d bundles unpacked, %.1f MiB downloaded, %zu frames; longest frame %.2f ms in the %s "
        "(goal <= 33), median frame %.3f ms (goal <= 5), total %.2f s\n",
        figures.unpacked, static_cast<double>(figures.downloadBytes) / (1024.0 * 1024.0), sorted.size(), longest,
        figures.longestPhase, median, figures.totalSeconds);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ContentUpdateFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
