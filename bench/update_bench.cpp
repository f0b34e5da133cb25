// Frame budget of a content update: a catalogue of 2,000 bundles, 100 MiB of shipped
// bundles unpacked into the cache, 100 MiB of changed bundles downloaded from the loopback
// content server and verified, then the switch to the new catalogue. Every frame of the
// whole update (initialisation, unpack, check, switch) is timed. Goals: longest frame at
// or below 33 ms, median at or below 5 ms (the game runs at 30 frames per second on one
// thread and the download screen must stay live). The second benchmark runs the same update
// through the launcher's step machine with the download screen drawn by the terminal view
// into a pseudo-terminal, and prints the view's own time per frame. Both run back to back
// and paced at 30 frames per second. Further rows: the update by phase, a 200 MiB bundle
// resumed from half, and the unpack of 200 bundles of 1 MiB against `cp` of the same files.

#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "assets/assets.h"
#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/frame_host.h"
#include "assets/task_runner.h"
#include "assets/util.h"
#include "assets/download/download_file_task.h"
#include "assets/update/check_update_task.h"
#include "assets/update/initialization_task.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/update_version_task.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/ui/package.h"
#include "engine/ui/root.h"
#include "engine/ui/terminal_view.h"
#include "engine/web_request.h"
#include "launcher/brelda_initialize_task.h"
#include "launcher/download_terminal.h"
#include "launcher/download_ui.h"
#include "testing/content_server.h"
#include "testing/engine_harness.h"
#include "testing/temp_dir.h"
#include "tools/catalog_builder.h"
#include "bench/frame_pacer.h"
#include "bench/samples.h"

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
  // The terminal view's own time in each frame (screen runs only).
  std::vector<double> viewMs;
  // The phase of the longest frame so far.
  std::string longestPhase;
  double longestMs = 0;
  // Frames over the 33 ms budget: index, duration and phase.
  std::vector<std::tuple<std::size_t, double, std::string>> overBudget;
  double totalSeconds = 0;
  int64_t downloadBytes = 0;
  int unpacked = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
double Longest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Runs frames until `task` is done, timing each frame. Back to back (`paced` off), the
// host loop waits between frames for network activity, at most 1 ms; paced, it waits for
// the next tick of 30 frames per second (bench::FramePacer).
// `beforeFrame` runs untimed before each frame.
void RunUntilDone(const std::shared_ptr<Task>& task, const std::function<std::string()>& phase, bool paced,
                  Figures& figures, const std::function<void()>& beforeFrame = {}) {
  using Clock = std::chrono::steady_clock;
  bench::FramePacer pacer;
  while (!task->IsDone()) {
    if (paced) {
      pacer.WaitForNextFrame();
    } else {
      engine::WebRequest::WaitForActivity(1);
    }
    if (beforeFrame) beforeFrame();
    const auto start = Clock::now();
    engine::Player::RunFrame(1.0f / 30.0f);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.frameMs.push_back(ms);
    if (ms > 33.0) figures.overBudget.emplace_back(figures.frameMs.size() - 1, ms, phase());
    if (ms > figures.longestMs) {
      figures.longestMs = ms;
      figures.longestPhase = phase();
    }
  }
}

// The 200 MiB update laid out afresh: half the bundles shipped, the other half changed on
// the loopback content server.
struct UpdateSetup {
  UpdateSetup() {
    testing_support::ResetAll();
    persistent = root / "persistent";
    const auto streaming = root / "StreamingAssets";
    const auto served = root / "server";
    fs::create_directories(persistent);
    engine::Application::SetPersistentDataPath(persistent);
    engine::Application::SetStreamingAssetsPath(streaming);
    const auto shipped = tools::WriteCatalog(Catalogue(1), streaming);
    for (const auto& package : shipped.packages->Packages)
      for (const auto& bundle : package->Bundles)
        if (std::stoi(std::string(bundle->Name.View().substr(6))) % 2 == 1)  // "bundle<N>.ab"
          fs::remove(Const::GetStreamingPath(bundle->NameHash()));
    tools::WriteCatalog(Catalogue(2), served);
    server = std::make_unique<testing_support::ContentServer>(served);
    Const::RemoteUrl() = server->BaseUrl();
  }
  ~UpdateSetup() {
    server.reset();
    testing_support::ResetAll();
  }
  static bool Switched() { return Addressable::GetVersionData() && Addressable::GetVersionData()->AppVer == "2"; }

  testing_support::TempDir root;
  std::string persistent;
  std::unique_ptr<testing_support::ContentServer> server;
};

void Report(benchmark::State& state, const char* what, const Figures& figures, bool paced) {
  const double longest = Longest(figures.frameMs);
  const double median = Median(figures.frameMs);
  state.counters["frames"] = static_cast<double>(figures.frameMs.size());
  state.counters["longest_ms"] = longest;
  state.counters["median_ms"] = median;
  state.counters["total_s"] = figures.totalSeconds;
  std::printf(
      "%s (%s): %d bundles unpacked, %.1f MiB downloaded, %zu frames; longest frame %.2f ms in the %s "
      "(goal <= 33), median frame %.3f ms (goal <= 5), total %.2f s\n",
      what, paced ? "paced at 30 fps" : "back to back", figures.unpacked,
      static_cast<double>(figures.downloadBytes) / (1024.0 * 1024.0), figures.frameMs.size(), longest,
      figures.longestPhase.c_str(), median, figures.totalSeconds);
  if (!figures.overBudget.empty()) std::printf("  %zu frames over 33 ms; the first ones:\n", figures.overBudget.size());
  for (std::size_t i = 0; i < figures.overBudget.size() && i < 5; ++i) {
    const auto& [index, ms, where] = figures.overBudget[i];
    std::printf("    frame %zu took %.2f ms in the %s\n", index, ms, where.c_str());
  }
  if (figures.viewMs.empty()) return;
  state.counters["view_median_ms"] = Median(figures.viewMs);
  state.counters["view_longest_ms"] = Longest(figures.viewMs);
  std::printf("  terminal view per frame: median %.4f ms, longest %.3f ms\n", Median(figures.viewMs),
              Longest(figures.viewMs));
}

// The asset system's initialisation, timed; notes how many bundles the unpack will copy.
std::shared_ptr<Task> Initialise(bool paced, Figures& figures) {
  const auto init = Assets::Initialize();
  RunUntilDone(init, [] { return std::string("initialisation"); }, paced, figures);
  figures.unpacked = Assets::CanUnpackBundleCount();
  return init;
}

// The update tasks one after another, as the asset system offers them.
void BM_ContentUpdateFrames(benchmark::State& state) {
  const bool paced = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto setup = std::make_unique<UpdateSetup>();
    state.ResumeTiming();

    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    const auto init = Initialise(paced, figures);
    const auto unpack = Assets::CreateUnpackPackagesTask(true);
    RunUntilDone(unpack, [] { return std::string("unpack"); }, paced, figures);
    const auto check = Assets::CreateCheckUpdateTask(true);
    RunUntilDone(check, [] { return std::string("check"); }, paced, figures);
    figures.downloadBytes = check->Context->DownloadTotalSize();
    const auto update = Assets::CreateUpdateVersionTask(check->Context, true);
    RunUntilDone(update, [] { return std::string("switch"); }, paced, figures);
    figures.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    const bool ok = init->Status() == TaskStatus::Success && unpack->Status() == TaskStatus::Success &&
                    check->Status() == TaskStatus::Success && update->Status() == TaskStatus::Success &&
                    UpdateSetup::Switched();
    if (!ok) state.SkipWithError("the update did not complete");
    Report(state, "content update", figures, paced);
    setup.reset();
    state.ResumeTiming();
  }
}

// Reads everything the view draws, as a terminal would.
class PtyReader {
 public:
  PtyReader() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    _thread = std::thread([this] {
      char buffer[4096];
      while (!_stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && read(master, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~PtyReader() {
    _stop = true;
    _thread.join();
    close(slave);
    close(master);
  }
  int master = -1;
  int slave = -1;

 private:
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

// The launcher's step machine with the download screen drawn by the terminal view into a
// pseudo-terminal; the consent dialog is answered with the Enter key.
void BM_ContentUpdateWithScreenFrames(benchmark::State& state) {
  const bool paced = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto setup = std::make_unique<UpdateSetup>();
    auto pty = std::make_unique<PtyReader>();
    engine::ui::GRoot::inst().SetContentScaleFactor(750, 1334);
    LumbraStartup::RegisterDownloadPackage();
    auto object = engine::GameObject::Create("DownloadUI");
    auto screen = object->AddComponent<LumbraStartup::DownloadUI>();
    screen->UIPanel = object->AddComponent<engine::ui::UIPanel>(
        engine::ui::UIPackage::CreateObject(LumbraStartup::kDownloadPackage, LumbraStartup::kDownloadComponent));
    engine::Player::RunFrame(1.0f / 30.0f);
    engine::ui::TerminalView::Options options;
    options.inFd = options.outFd = pty->slave;
    options.terminal = true;
    auto view = LumbraStartup::MakeTerminalView(*screen, options);
    view->Start();
    state.ResumeTiming();

    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    Initialise(paced, figures);
    auto task = std::make_shared<LumbraStartup::BreldaInitializeTask>(screen, nullptr);
    task->Run(TaskRunner::Def);
    bool answered = false;
    const auto frameCount = figures.frameMs.size();
    RunUntilDone(
        task,
        [&] { return std::string("step machine's ") + LumbraStartup::BreldaInitializeTask::StepName(task->CurrentStep()); },
        paced, figures, [&] {
          if (figures.frameMs.size() > frameCount) figures.viewMs.push_back(view->LastFrameTime().count() / 1e6);
          if (answered || !screen->Dialog() || !screen->Dialog()->root()->visible) return;
          answered = write(pty->master, "\r", 1) == 1;
          // Let the key reach the terminal's input before the frame polls it.
          pollfd p{pty->slave, POLLIN, 0};
          poll(&p, 1, 100);
        });
    figures.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    if (task->Status() != TaskStatus::Success || !UpdateSetup::Switched()) state.SkipWithError("the update did not complete");
    if (task->CheckTask()) figures.downloadBytes = task->CheckTask()->Context->DownloadTotalSize();
    Report(state, "content update with the step machine and the terminal view", figures, paced);
    std::printf("  redraws %d over %zu frames\n", view->Redraws(), figures.frameMs.size());
    view.reset();
    pty.reset();
    setup.reset();
    state.ResumeTiming();
  }
}

// ---- Phases of the update, paced against back to back ---------------------------------

// The frames of one phase of one run.
struct PhaseFigures {
  std::vector<double> frameMs;
  double seconds = 0;
};

struct PhasedRun {
  PhaseFigures unpack, download, install;
  // The frames of the download phase that the update check took before the bundles.
  std::size_t checkFrames = 0;
};

// Runs `task` to its end, putting each frame (and the time up to its end, host waits
// included) into the phase that `phaseOf` names before the frame.
void RunPhases(const std::shared_ptr<Task>& task, const std::function<PhaseFigures*()>& phaseOf, bool paced) {
  using Clock = std::chrono::steady_clock;
  Figures unused;
  PhaseFigures* phase = nullptr;
  auto mark = Clock::now();
  auto close = [&] {
    if (!phase) return;
    const auto now = Clock::now();
    phase->seconds += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  RunUntilDone(
      task, [] { return std::string(); }, paced, unused, [&] {
        if (phase && !unused.frameMs.empty()) phase->frameMs.push_back(unused.frameMs.back());
        close();
        phase = phaseOf();
      });
  if (phase && !unused.frameMs.empty()) phase->frameMs.push_back(unused.frameMs.back());
  close();
}

// One whole update: unpack (initialisation and the copies of the shipped bundles), the
// downloads of the switch, then its install of the new catalogue.
PhasedRun RunPhasedUpdate(bool paced) {
  UpdateSetup setup;
  PhasedRun run;
  const auto init = Assets::Initialize();
  RunPhases(init, [&] { return &run.unpack; }, paced);
  const auto unpack = Assets::CreateUnpackPackagesTask(true);
  RunPhases(unpack, [&] { return &run.unpack; }, paced);
  const auto check = Assets::CreateCheckUpdateTask(true);
  RunPhases(check, [&] { return &run.download; }, paced);
  run.checkFrames = run.download.frameMs.size();
  const auto update = Assets::CreateUpdateVersionTask(check->Context, true);
  RunPhases(update, [&] { return update->Progress() < 1.0f ? &run.download : &run.install; }, paced);
  if (update->Status() != TaskStatus::Success || !UpdateSetup::Switched())
    throw std::runtime_error("the update did not complete");
  return run;
}

void PrintPhase(const char* name, int bundles, const PhaseFigures& paced, const PhaseFigures& fast) {
  const auto frames = static_cast<double>(paced.frameMs.size());
  std::printf(
      "  %-8s paced: %5zu frames, %.3f per bundle (per slot of 5: %.2f), %6.2f s, longest %7.2f ms, median %.3f ms"
      " | back to back: %5zu frames, %6.2f s, longest %7.2f ms, median %.3f ms | paced / back to back %.2f\n",
      name, paced.frameMs.size(), bundles ? frames / bundles : 0.0, bundles ? frames / bundles * 5 : 0.0,
      paced.seconds, Longest(paced.frameMs), Median(paced.frameMs), fast.frameMs.size(), fast.seconds,
      Longest(fast.frameMs), Median(fast.frameMs), fast.seconds > 0 ? paced.seconds / fast.seconds : 0.0);
}

// Goals: download at most 3 frames per file per slot, unpack at most 0.4 frames per bundle,
// at most 1,050 frames in all, no frame over 33 ms, median at most 5 ms.
void BM_ContentUpdatePhases(benchmark::State& state) {
  for (auto _ : state) {
    const PhasedRun fast = RunPhasedUpdate(false);
    const PhasedRun paced = RunPhasedUpdate(true);
    std::printf("content update by phase (%d bundles unpacked, %d downloaded):\n", kBundles / 2, kBundles / 2);
    PrintPhase("unpack", kBundles / 2, paced.unpack, fast.unpack);
    PrintPhase("download", kBundles / 2, paced.download, fast.download);
    const std::size_t bundleFrames = paced.download.frameMs.size() - paced.checkFrames;
    std::printf("           paced: the check %zu frames, the bundles %zu frames, %.2f per bundle per slot of 5 (goal <= 3)\n",
                paced.checkFrames, bundleFrames, static_cast<double>(bundleFrames) / (kBundles / 2) * 5);
    PrintPhase("switch", 0, paced.install, fast.install);
    const std::size_t total = paced.unpack.frameMs.size() + paced.download.frameMs.size() + paced.install.frameMs.size();
    std::printf("  paced total: %zu frames (goal <= 1050), %.2f s\n", total,
                paced.unpack.seconds + paced.download.seconds + paced.install.seconds);
    state.counters["paced_frames"] = static_cast<double>(total);
    state.counters["download_frames"] = static_cast<double>(paced.download.frameMs.size());
    state.counters["bundle_frames"] = static_cast<double>(bundleFrames);
    state.counters["switch_frames"] = static_cast<double>(paced.install.frameMs.size());
  }
}

// ---- One 200 MiB bundle resumed from half -----------------------------------------------

// The second half comes from the server with a byte range; the check then reads the whole
// file for its digest. Goals: no frame over 33 ms, median at most 5 ms.
void BM_ResumedBigBundleFrames(benchmark::State& state) {
  const bool paced = state.range(0) != 0;
  constexpr std::size_t kBig = 200u << 20;
  for (auto _ : state) {
    state.PauseTiming();
    testing_support::ResetAll();
    testing_support::TempDir root;
    const auto served = root / "server";
    fs::create_directories(served);
    std::mt19937_64 random(7);
    const std::string bytes = Bytes(random, kBig);
    { std::ofstream(fs::path(served) / "big.ab", std::ios::binary) << bytes; }
    engine::Application::SetPersistentDataPath(root / "persistent");
    auto server = std::make_unique<testing_support::ContentServer>(served);
    Const::RemoteUrl() = server->BaseUrl();
    const std::string target = Const::GetCachePath("big.ab");
    fs::create_directories(fs::path(target).parent_path());
    { std::ofstream(target, std::ios::binary) << std::string_view(bytes).substr(0, kBig / 2); }
    const std::string hash = Util::ComputeHash(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    state.ResumeTiming();

    // The asset runners stepped each frame, as the asset system's initialisation sets up.
    engine::GameObject::Create("Assets")->AddComponent<FrameHost>();
    FrameHost::AddUpdate(&TaskRunner::Pump);
    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    auto task = std::make_shared<DownloadFileTask>(Const::GetRemotePath("big.ab"), target, hash);
    task->Run();
    RunUntilDone(task, [&] { return std::string(task->DownloadStatus() == DownloadFileTask::DownLoadStatus::VerifyingFile ? "check" : "download"); },
                 paced, figures);
    figures.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.downloadBytes = static_cast<int64_t>(kBig / 2);

    state.PauseTiming();
    if (task->Status() != TaskStatus::Success) state.SkipWithError("the resumed download failed");
    Report(state, "200 MiB bundle resumed from half", figures, paced);
    server.reset();
    testing_support::ResetAll();
    state.ResumeTiming();
  }
}

// ---- Unpack of 200 shipped bundles of 1 MiB against cp ----------------------------------

// Runs a program (no shell) and waits for it; throws when it fails.
void RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
      status != 0)
    throw std::runtime_error(args[0] + " failed");
}

// The unpack task copies 200 shipped bundles of 1 MiB into the cache, back to back, until
// it ends (every copy flushed and installed under its name); `cp` copies the same files
// into a fresh folder, and, as a second reference that is as durable as the unpack, `cp`
// followed by `sync` of each copy. All in one run, interleaved (the order turns round at
// every repeat), the disk written out (sync) untimed before each measurement.
// Goal: unpack <= 1.5 x cp.
void BM_UnpackAgainstCp(benchmark::State& state) {
  constexpr int kFiles = 200;
  constexpr std::size_t kSize = 1u << 20;
  constexpr int kRepeats = 7;
  using Clock = std::chrono::steady_clock;
  const auto msSince = [](Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    testing_support::ResetAll();
    testing_support::TempDir root;
    engine::Application::SetPersistentDataPath(root / "persistent");
    engine::Application::SetStreamingAssetsPath(root / "StreamingAssets");
    tools::CatalogDescription d;
    tools::PackageDescription package;
    package.name = "pack";
    package.def = 1;
    std::mt19937_64 random(3);
    for (int b = 0; b < kFiles; ++b) {
      tools::BundleDescription bundle;
      bundle.name = "copy" + std::to_string(b) + ".ab";
      bundle.bytes = Bytes(random, kSize);
      package.bundles.push_back(std::move(bundle));
    }
    d.packages.push_back(std::move(package));
    const auto shipped = tools::WriteCatalog(d, engine::Application::StreamingAssetsPath());
    const std::string cpTarget = root / "cp";
    std::vector<std::string> cpArgs = {"cp"};
    std::vector<std::string> syncArgs = {"sync"};
    for (const auto& bundle : shipped.packages->Packages[0]->Bundles) {
      cpArgs.push_back(Const::GetStreamingPath(bundle->NameHash()));
      syncArgs.push_back(cpTarget + "/" + bundle->NameHash());
    }
    cpArgs.push_back(cpTarget);
    engine::GameObject::Create("Assets")->AddComponent<FrameHost>();
    FrameHost::AddUpdate(&TaskRunner::Pump);

    bench::Samples unpackMs, cpMs, cpSyncMs, frames, longestMs;
    const auto unpackOnce = [&] {
      // The cache holds the catalogue only: every bundle is to be copied.
      fs::remove_all(Const::SavePath());
      fs::create_directories(Const::SavePath());
      for (const auto& file : {std::string(Const::VersionFileName), shipped.version->NameHash()})
        fs::copy_file(Const::GetStreamingPath(file), Const::GetCachePath(file));
      Addressable::Load();
      ::sync();
      std::vector<double> frameMs;
      const auto start = Clock::now();
      const auto unpack = Assets::CreateUnpackPackagesTask(true);
      while (!unpack->IsDone()) {
        const auto frameStart = Clock::now();
        engine::Player::RunFrame(1.0f / 30.0f);
        frameMs.push_back(msSince(frameStart));
      }
      unpackMs.Add(msSince(start));
      frames.Add(static_cast<double>(frameMs.size()));
      longestMs.Add(Longest(frameMs));
      Addressable::Load();
      if (Assets::CanUnpackBundleCount() != 0) throw std::runtime_error("the unpack left bundles behind");
    };
    const auto cpOnce = [&](bool durable) {
      fs::remove_all(cpTarget);
      fs::create_directories(cpTarget);
      ::sync();
      const auto start = Clock::now();
      RunProgram(cpArgs);
      if (durable) RunProgram(syncArgs);
      (durable ? cpSyncMs : cpMs).Add(msSince(start));
    };
    state.ResumeTiming();
    for (int r = 0; r < kRepeats; ++r) {
      const std::vector<std::function<void()>> order = {unpackOnce, [&] { cpOnce(false); }, [&] { cpOnce(true); }};
      for (std::size_t i = 0; i < order.size(); ++i) order[(r % 2 == 0) ? i : order.size() - 1 - i]();
    }
    state.PauseTiming();
    const double ratio = unpackMs.Median() / cpMs.Median();
    std::printf(
        "unpack of %d x 1 MiB, back to back, %d repeats interleaved, median (range):\n"
        "  unpack %.1f ms (%.1f-%.1f) in %.0f frames, longest frame %.2f ms (%.2f-%.2f)\n"
        "  cp %.1f ms (%.1f-%.1f); cp + sync of each copy %.1f ms (%.1f-%.1f)\n"
        "  unpack / cp %.2f (goal <= 1.5); unpack / (cp + sync) %.2f\n",
        kFiles, kRepeats, unpackMs.Median(), unpackMs.Min(), unpackMs.Max(), frames.Median(), longestMs.Median(),
        longestMs.Min(), longestMs.Max(), cpMs.Median(), cpMs.Min(), cpMs.Max(), cpSyncMs.Median(), cpSyncMs.Min(),
        cpSyncMs.Max(), ratio, unpackMs.Median() / cpSyncMs.Median());
    state.counters["unpack_ms"] = unpackMs.Median();
    state.counters["cp_ms"] = cpMs.Median();
    state.counters["unpack_per_cp"] = ratio;
    testing_support::ResetAll();
    state.ResumeTiming();
  }
}

// Arg 0: back to back; arg 1: paced at 30 frames per second. Three repetitions each; run
// with --benchmark_enable_random_interleaving=true to interleave the plain update and the
// one with the screen, and read the median and the spread of the counters.
BENCHMARK(BM_ContentUpdateFrames)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ContentUpdateWithScreenFrames)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ResumedBigBundleFrames)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ContentUpdatePhases)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UnpackAgainstCp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
