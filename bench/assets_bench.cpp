// Loads 10,000 assets from 1,000 cached bundles through the asset facade and releases them,
// synchronously and frame by frame; reports the time per asset and the heap held per live
// provider while everything is loaded. BM_AsyncLoadFrames times every frame of the same
// asynchronous loads, and of one asset loaded asynchronously from a 100 MiB bundle, paced
// at 30 fps and back to back, against the same loads done synchronously (and a plain read
// and decode of the big file), interleaved. Goals: no frame over 33 ms, median frame at
// most 5 ms. Log lines go to a sink that drops them, so the figures do not measure the
// terminal.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/frame_host.h"
#include "assets/task_runner.h"
#include "assets/providers/asset_provider.h"
#include "assets/providers/bundle_provider.h"
#include "engine/application.h"
#include "engine/asset_bundle.h"
#include "engine/bundle_format.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/file_util.h"
#include "engine/player.h"
#include "bench/frame_pacer.h"
#include "bench/samples.h"
#include "tools/catalog_builder.h"

namespace {

using Ostrel::Asset::AssetProvider;
using Ostrel::Asset::Assets;
using Ostrel::Asset::BundledProvider;

constexpr int kBundles = 1000;
constexpr int kAssetsPerBundle = 10;
constexpr int kAssets = kBundles * kAssetsPerBundle;
// The big bundle: 100 assets of 1 MiB.
constexpr int kBigAssets = 100;
const std::string kBigAsset = "Assets/Big/A0.bytes";

class NullSink final : public engine::LogSink {
 public:
  void Write(const engine::LogEntry&) override {}
};

std::string AssetPath(int bundle, int asset) {
  return "Assets/Bench/B" + std::to_string(bundle) + "/A" + std::to_string(asset) + ".txt";
}

// One process-wide content set: the catalogue and 1,000 bundle files in the cache.
struct Content {
  std::filesystem::path root;
  std::vector<std::string> paths;
  NullSink sink;

  Content() {
    root = std::filesystem::temp_directory_path() / ("ostrel_assets_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    engine::Application::SetPersistentDataPath((root / "persistent").string());
    engine::Application::SetStreamingAssetsPath((root / "shipped").string());
    std::filesystem::create_directories(root / "shipped");
    engine::SetLogSink(&sink);

    tools::CatalogDescription description;
    tools::PackageDescription package;
    package.name = "bench";
    package.def = 1;
    for (int b = 0; b < kBundles; ++b) {
      engine::BundleContent content;
      tools::BundleDescription bundle;
      bundle.name = "b" + std::to_string(b) + ".bundle";
      for (int a = 0; a < kAssetsPerBundle; ++a) {
        const std::string path = AssetPath(b, a);
        content.entries.push_back({path, "Engine.TextAsset", std::string(256, static_cast<char>('a' + a)), {}});
        package.assets.push_back({"Assets/Bench/B" + std::to_string(b), "A" + std::to_string(a) + ".txt", bundle.name});
        paths.push_back(path);
      }
      bundle.bytes = engine::EncodeBundle(content);
      package.bundles.push_back(std::move(bundle));
    }
    engine::BundleContent big;
    for (int a = 0; a < kBigAssets; ++a) {
      const std::string name = "A" + std::to_string(a) + ".bytes";
      big.entries.push_back({"Assets/Big/" + name, "Engine.TextAsset", std::string(1 << 20, static_cast<char>(a)), {}});
      package.assets.push_back({"Assets/Big", name, "big.bundle"});
    }
    tools::BundleDescription bigBundle;
    bigBundle.name = "big.bundle";
    bigBundle.bytes = engine::EncodeBundle(big);
    package.bundles.push_back(std::move(bigBundle));
    description.packages.push_back(std::move(package));
    tools::WriteCatalog(description, Ostrel::Asset::Const::SavePath());
    Ostrel::Asset::Addressable::Load();

    auto host = engine::GameObject::Create("Assets");
    host->AddComponent<Ostrel::Asset::FrameHost>();
    Ostrel::Asset::FrameHost::AddUpdate(&Ostrel::Asset::TaskRunner::Pump);
    engine::Player::RunFrame(1.0f / 30);
  }
  ~Content() {
    engine::SetLogSink(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Content& TheContent() {
  static Content content;
  return content;
}

void RunFrame() { engine::Player::RunFrame(1.0f / 30); }

// Releases every provider and runs frames until the recycler has destroyed them all.
void ReleaseAll(std::vector<std::shared_ptr<AssetProvider>>& providers) {
  for (auto& provider : providers) provider->Release(false);
  providers.clear();
  for (int i = 0; i < 10 && !(AssetProvider::GetAssetProviders().empty() && BundledProvider::GetBundleProviders().empty());
       ++i)
    RunFrame();
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void ReportHeld(benchmark::State& state, size_t before, size_t after) {
  const double live = static_cast<double>(AssetProvider::GetAssetProviders().size() +
                                          BundledProvider::GetBundleProviders().size());
  state.counters["heap_per_live_provider_B"] = live > 0 ? (static_cast<double>(after) - before) / live : 0;
  state.counters["live_providers"] = live;
}

void BM_LoadAssetSyncAndRelease(benchmark::State& state) {
  auto& content = TheContent();
  std::vector<std::shared_ptr<AssetProvider>> providers;
  providers.reserve(kAssets);
  for (auto _ : state) {
    const size_t before = HeapInUse();
    for (const auto& path : content.paths) providers.push_back(Assets::LoadAsset(path, nullptr));
    state.PauseTiming();
    const size_t after = HeapInUse();
    ReportHeld(state, before, after);
    for (const auto& p : providers)
      if (!p || p->Status() != Ostrel::TaskStatus::Success) state.SkipWithError("an asset did not load");
    // The loaded providers still sit in the provider runner; the frames that take them out
    // are where a player waits after a synchronous load.
    double longest = 0;
    for (int frame = 0; frame < 3; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      RunFrame();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_frame_after_ms"] = benchmark::Counter(longest, benchmark::Counter::kAvgIterations);
    state.ResumeTiming();
    ReleaseAll(providers);
  }
  state.SetItemsProcessed(state.iterations() * kAssets);
}

void BM_LoadAssetAsyncAndRelease(benchmark::State& state) {
  auto& content = TheContent();
  std::vector<std::shared_ptr<AssetProvider>> providers;
  providers.reserve(kAssets);
  for (auto _ : state) {
    const size_t before = HeapInUse();
    for (const auto& path : content.paths) providers.push_back(Assets::LoadAssetAsync(path, nullptr));
    int frames = 0;
    auto allDone = [&] {
      for (const auto& p : providers)
        if (!p->IsDone()) return false;
      return true;
    };
    while (!allDone() && frames < 100) {
      RunFrame();
      ++frames;
    }
    state.PauseTiming();
    const size_t after = HeapInUse();
    ReportHeld(state, before, after);
    state.counters["frames_to_load"] = frames;
    if (!allDone()) state.SkipWithError("the assets did not load");
    state.ResumeTiming();
    ReleaseAll(providers);
  }
  state.SetItemsProcessed(state.iterations() * kAssets);
}

// The same loads straight through the engine, without providers: the reference for how
// much of the time and heap above is the engine's own (bundle files, objects).
void BM_EngineLoadsOnly(benchmark::State& state) {
  auto& content = TheContent();
  std::vector<std::string> bundlePaths;
  for (int b = 0; b < kBundles; ++b) {
    auto info = Ostrel::Asset::Addressable::GetAllDependBundleInfos(
        Ostrel::Asset::Addressable::GetAssetInfo(AssetPath(b, 0)));
    bundlePaths.push_back(info.at(0)->BundlePath());
  }
  std::vector<engine::Handle<engine::AssetBundle>> bundles;
  std::vector<engine::Handle<engine::Object>> objects;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    for (int b = 0; b < kBundles; ++b) {
      bundles.push_back(engine::AssetBundle::LoadFromFile(bundlePaths[b]));
      for (int a = 0; a < kAssetsPerBundle; ++a)
        objects.push_back(bundles.back()->LoadAsset(content.paths[b * kAssetsPerBundle + a], nullptr));
    }
    state.PauseTiming();
    state.counters["heap_per_asset_B"] = (static_cast<double>(HeapInUse()) - before) / kAssets;
    state.ResumeTiming();
    for (auto& bundle : bundles) bundle->Unload(true);
    bundles.clear();
    objects.clear();
  }
  state.SetItemsProcessed(state.iterations() * kAssets);
  state.counters["sizeof_AssetProvider_B"] = sizeof(AssetProvider);
  state.counters["sizeof_BundledProvider_B"] = sizeof(BundledProvider);
}

// ---- Frames of asynchronous loads ------------------------------------------------------

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct FrameRun {
  std::vector<double> frameMs;
  double totalMs = 0;
  double releaseLongestMs = 0;  // the longest of the frames after the release
};

// Requests `paths` asynchronously and runs frames until every provider is done, timing each
// frame; paced, each frame starts on the next tick of 30 frames per second. The requests
// are made in the first frame's place, before it. Then everything is released and recycled.
FrameRun RunAsyncLoads(const std::vector<std::string>& paths, bool paced) {
  using Clock = std::chrono::steady_clock;
  FrameRun run;
  std::vector<std::shared_ptr<AssetProvider>> providers;
  providers.reserve(paths.size());
  const auto start = Clock::now();
  for (const auto& path : paths) providers.push_back(Assets::LoadAssetAsync(path, nullptr));
  auto allDone = [&] {
    return std::all_of(providers.begin(), providers.end(), [](const auto& p) { return p->IsDone(); });
  };
  bench::FramePacer pacer;
  while (!allDone() && run.frameMs.size() < 10000) {
    const auto frameStart = Clock::now();
    RunFrame();
    run.frameMs.push_back(Ms(Clock::now() - frameStart));
    if (paced) pacer.WaitForNextFrame();
  }
  run.totalMs = Ms(Clock::now() - start);
  for (const auto& p : providers)
    if (p->Status() != Ostrel::TaskStatus::Success) throw std::runtime_error("an asset did not load");
  for (auto& p : providers) p->Release(false);
  providers.clear();
  // The destroys come in two waves; the engine gives a big bundle's memory back in slices
  // over the frames after.
  for (int i = 0; i < 40; ++i) {
    const auto frameStart = Clock::now();
    RunFrame();
    run.releaseLongestMs = std::max(run.releaseLongestMs, Ms(Clock::now() - frameStart));
  }
  if (!AssetProvider::GetAssetProviders().empty() || !BundledProvider::GetBundleProviders().empty())
    throw std::runtime_error("the providers were not destroyed");
  return run;
}

// The reference: the same loads done synchronously, then released and recycled untimed.
double RunSyncLoads(const std::vector<std::string>& paths) {
  std::vector<std::shared_ptr<AssetProvider>> providers;
  providers.reserve(paths.size());
  const auto start = std::chrono::steady_clock::now();
  for (const auto& path : paths) providers.push_back(Assets::LoadAsset(path, nullptr));
  const double ms = Ms(std::chrono::steady_clock::now() - start);
  ReleaseAll(providers);
  return ms;
}

// A plain read of the big file and its decode, straight through the engine's format code.
double RunPlainReadAndDecode() {
  const auto info =
      Ostrel::Asset::Addressable::GetAllDependBundleInfos(Ostrel::Asset::Addressable::GetAssetInfo(kBigAsset));
  const std::string path = info.at(0)->BundlePath();
  const auto start = std::chrono::steady_clock::now();
  const auto bytes = engine::ReadFileBytes(path);
  if (!bytes || !engine::DecodeBundleView(*bytes)) throw std::runtime_error("the big bundle does not decode");
  return Ms(std::chrono::steady_clock::now() - start);
}

struct RowFigures {
  bench::Samples frames, longest, median, total, release;
  void Add(const FrameRun& run) {
    auto sorted = run.frameMs;
    std::sort(sorted.begin(), sorted.end());
    frames.Add(static_cast<double>(run.frameMs.size()));
    longest.Add(sorted.empty() ? 0 : sorted.back());
    median.Add(sorted.empty() ? 0 : sorted[sorted.size() / 2]);
    total.Add(run.totalMs);
    release.Add(run.releaseLongestMs);
  }
};

void PrintSamples(const char* name, const bench::Samples& s, const char* unit) {
  std::printf(" %s %.2f%s (%.2f-%.2f)", name, s.Median(), unit, s.Min(), s.Max());
}

void PrintRow(const char* what, const char* mode, const RowFigures& f) {
  std::printf("  %-34s %-13s", what, mode);
  PrintSamples("frames", f.frames, "");
  PrintSamples("longest", f.longest, " ms");
  PrintSamples("median", f.median, " ms");
  PrintSamples("total", f.total, " ms");
  PrintSamples("longest after release", f.release, " ms");
  std::printf("\n");
}

// Rows, each repeated and interleaved with its references: 10,000 asynchronous loads from
// 1,000 bundles, and one asset of a 100 MiB bundle, each paced at 30 fps and back to back.
// Figures are the median with the range (min-max) of the repeats.
void BM_AsyncLoadFrames(benchmark::State& state) {
  auto& content = TheContent();
  const std::vector<std::string> big = {kBigAsset};
  constexpr int kRepeats = 3;
  for (auto _ : state) {
    RowFigures manyPaced, manyFast, bigPaced, bigFast;
    bench::Samples manySync, bigSync, bigPlain;
    for (int r = 0; r < kRepeats; ++r) {
      manyFast.Add(RunAsyncLoads(content.paths, false));
      manySync.Add(RunSyncLoads(content.paths));
      manyPaced.Add(RunAsyncLoads(content.paths, true));
      bigFast.Add(RunAsyncLoads(big, false));
      bigSync.Add(RunSyncLoads(big));
      bigPlain.Add(RunPlainReadAndDecode());
      bigPaced.Add(RunAsyncLoads(big, true));
    }
    std::printf("asynchronous loads, %d repeats, median (range); goals: longest frame <= 33 ms, median <= 5 ms\n",
                kRepeats);
    PrintRow("10,000 assets from 1,000 bundles", "back to back", manyFast);
    PrintRow("10,000 assets from 1,000 bundles", "paced 30 fps", manyPaced);
    std::printf("  %-34s %-13s", "the same loads synchronously", "one call");
    PrintSamples("time", manySync, " ms");
    std::printf("\n");
    PrintRow("one asset of a 100 MiB bundle", "back to back", bigFast);
    PrintRow("one asset of a 100 MiB bundle", "paced 30 fps", bigPaced);
    std::printf("  %-34s %-13s", "the same load synchronously", "one call");
    PrintSamples("time", bigSync, " ms");
    std::printf("\n  %-34s %-13s", "plain read + decode of the file", "one call");
    PrintSamples("time", bigPlain, " ms");
    std::printf("\n");
    state.counters["many_longest_ms"] = std::max(manyFast.longest.Median(), manyPaced.longest.Median());
    state.counters["big_longest_ms"] = std::max(bigFast.longest.Median(), bigPaced.longest.Median());
  }
}

BENCHMARK(BM_LoadAssetSyncAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAssetAsyncAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLoadsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsyncLoadFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
