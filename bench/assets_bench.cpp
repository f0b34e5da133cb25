// Loads 10,000 assets from 1,000 cached bundles through the asset facade and releases them,
// synchronously and frame by frame; reports the time per asset and the heap held per live
// provider while everything is loaded. Log lines go to a sink that drops them, so the
// figures do not measure the terminal.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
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
#include "engine/player.h"
#include "tools/catalog_builder.h"

namespace {

using Ostrel::Asset::AssetProvider;
using Ostrel::Asset::Assets;
using Ostrel::Asset::BundledProvider;

constexpr int kBundles = 1000;
constexpr int kAssetsPerBundle = 10;
constexpr int kAssets = kBundles * kAssetsPerBundle;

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

BENCHMARK(BM_LoadAssetSyncAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAssetAsyncAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLoadsOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
