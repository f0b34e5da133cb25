// Start-up time on a warm cache: the launcher's whole start-up (SDK set-up, configuration
// over HTTPS, asset initialisation, unpack, update check with nothing to download, the five
// modules loaded and App.Main called) against the loopback server, paced at 30 fps as the
// launcher executable runs it, and unthrottled (frames back to back). The reference is the
// network floor of the same road: the configuration GET and the version file GET made
// directly, one after the other. Interleaved, several repeats; median and range. Paced,
// network work also runs between frames (as in the executable's host loop); unthrottled,
// all of it falls inside frames.
// Goal: App.Main within 45 frames (1.5 s at 30 fps), no frame over 33 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/const.h"
#include "core/log.h"
#include "core/settings.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/web_request.h"
#include "launcher/first_scene.h"
#include "testing/content_server.h"
#include "tools/bundle_builder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 7;
constexpr double kFrameSeconds = 1.0 / 30;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  std::string Text(const char* unit) {
    std::sort(values.begin(), values.end());
    char line[128];
    std::snprintf(line, sizeof line, "median %8.2f %s  range %8.2f .. %8.2f", values[values.size() / 2], unit,
                  values.front(), values.back());
    return line;
  }
  double Max() const { return *std::max_element(values.begin(), values.end()); }
};

class NullSink final : public engine::LogSink {
 public:
  void Write(const engine::LogEntry&) override {}
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
  fs::path root = fs::temp_directory_path() / ("startup_bench_" + std::to_string(::getpid()));
  testing_support::TlsFiles tls = testing_support::MakeSelfSignedCertificate((root / "tls").string());
  std::unique_ptr<testing_support::ContentServer> server;

  Fixture() {
    tools::BundleSource scripts;
    scripts.name = "scripts.bundle";
    for (const char* module : {"Game", "CoreLib", "System", "System.Core", "Json"})
      scripts.assets.push_back({std::string("Assets/ResRaw/Scripts/") + module + ".so.bytes", std::nullopt,
                                ReadBytes(std::string(BENCH_APP_MODULE_DIR "/") + module + ".so"), {}, {}});
    tools::BundleSource texts;
    texts.name = "texts.bundle";
    texts.assets.push_back({"Assets/Texts/greeting.txt", std::nullopt, "hello", {}, std::string("greeting")});
    tools::PackageSource base;
    base.name = "base";
    base.bundles = {scripts, texts};
    tools::ContentSource content;
    content.packages = {base};
    tools::BuildContent(content, (root / "shipped").string());
    tools::BuildContent(content, (root / "server").string());
    server = std::make_unique<testing_support::ContentServer>((root / "server").string(), tls);
    server->SetReply("/config/project/brelda/android",
                     {200, R"({"code":0,"data":{"props":{"cdnUrl":")" + server->BaseUrl() + R"(","openDebug":0}}})"});
  }
  ~Fixture() {
    server.reset();
    fs::remove_all(root);
  }

  // The process as the launcher executable starts it, the cache kept from the runs before.
  void Prepare(NullSink& sink) {
    engine::ResetForTests();
    engine::SetLogSink(&sink);
    engine::Application::SetStreamingAssetsPath((root / "shipped").string());
    engine::Application::SetPersistentDataPath((root / "data").string());
    auto& settings = Ostrel::Settings::Current();
    settings.configServiceUrl = server->BaseUrl().substr(0, server->BaseUrl().size() - 1);
    settings.extraCaBundle = tls.certFile;
    Ostrel::Asset::Const::RemoteUrl() = server->BaseUrl();
  }
};

struct Run {
  int frames = 0;
  double msToMain = 0;
  double longestFrameMs = 0;
};

// Frames until App.Main has run (the sample game quits from it).
Run StartUp(bool paced) {
  LumbraStartup::BuildFirstScene();
  Run run;
  const auto start = Clock::now();
  auto next = start;
  const auto giveUp = start + std::chrono::seconds(20);
  while (!engine::Application::QuitRequested() && Clock::now() < giveUp) {
    if (paced) {
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
      for (auto now = Clock::now(); now < next; now = Clock::now()) {
        engine::WebRequest::WaitForActivity(static_cast<int>(std::max<double>(1, Ms(next - now))));
        engine::WebRequest::Pump();
      }
    }
    const auto frameStart = Clock::now();
    engine::Player::RunFrame(static_cast<float>(kFrameSeconds));
    run.longestFrameMs = std::max(run.longestFrameMs, Ms(Clock::now() - frameStart));
    ++run.frames;
  }
  run.msToMain = Ms(Clock::now() - start);
  return run;
}

double NetworkFloor(const Fixture& fixture) {
  const auto start = Clock::now();
  for (const std::string url : {Ostrel::Settings::Current().configServiceUrl + "/config/project/brelda/android?version=1.9.0",
                                fixture.server->Url("version.json")}) {
    auto request = engine::WebRequest::Get(url);
    request->Send();
    while (!request->IsDone()) {
      engine::WebRequest::Pump();
      engine::WebRequest::WaitForActivity(5);
    }
  }
  return Ms(Clock::now() - start);
}

}  // namespace

int main() {
  Fixture fixture;
  NullSink sink;
  fixture.Prepare(sink);
  StartUp(false);  // fills the cache: later runs have nothing to unpack or download

  Figures pacedFrames, pacedMs, pacedLongest, fastFrames, fastMs, fastLongest, floorMs;
  for (int r = 0; r < kRepeats; ++r) {
    fixture.Prepare(sink);
    const Run paced = StartUp(true);
    fixture.Prepare(sink);
    const Run fast = StartUp(false);
    fixture.Prepare(sink);
    floorMs.Add(NetworkFloor(fixture));
    if (paced.msToMain > 19000 || fast.msToMain > 19000) return std::fprintf(stderr, "App.Main never ran\n"), 1;
    pacedFrames.Add(paced.frames);
    pacedMs.Add(paced.msToMain);
    pacedLongest.Add(paced.longestFrameMs);
    fastFrames.Add(fast.frames);
    fastMs.Add(fast.msToMain);
    fastLongest.Add(fast.longestFrameMs);
  }
  engine::ResetForTests();
  engine::SetLogSink(nullptr);

  std::printf("start-up on a warm cache, %d repeats, interleaved\n", kRepeats);
  std::printf("paced 30 fps   frames to Main  %s\n", pacedFrames.Text("").c_str());
  std::printf("               time to Main    %s\n", pacedMs.Text("ms").c_str());
  std::printf("               longest frame   %s\n", pacedLongest.Text("ms").c_str());
  std::printf("unthrottled    frames to Main  %s\n", fastFrames.Text("").c_str());
  std::printf("               time to Main    %s\n", fastMs.Text("ms").c_str());
  std::printf("               longest frame   %s\n", fastLongest.Text("ms").c_str());
  std::printf("network floor  config + version GETs  %s\n", floorMs.Text("ms").c_str());
  const bool framesMet = pacedFrames.Max() <= 45;
  const bool longestMet = std::max(pacedLongest.Max(), fastLongest.Max()) <= 33;
  std::printf("goal: Main within 45 frames at 30 fps: %s (worst %.0f); no frame over 33 ms: %s (worst %.2f ms)\n",
              framesMet ? "met" : "MISSED", pacedFrames.Max(), longestMet ? "met" : "MISSED",
              std::max(pacedLongest.Max(), fastLongest.Max()));
  return 0;
}
