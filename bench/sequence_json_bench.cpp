// Loading and saving a sequence of 100,000 clips (about 11 MB of JSON), as a game does with a
// level: SerializerExtensions::Deserialize against a plain nlohmann ordered_json parse of the
// same text (the tree freed, as a loader frees it), and Serialize (which builds a tree, dumps
// and frees it) against a dump of an already parsed tree. Repeats interleave the four
// calls; each figure is the median and range in ms, back to back and paced at 30 frames per
// second (each call starting on a frame tick, after the thread slept). Goal: load at or
// below 2.0x the plain parse.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sequencer/action_clip.h"
#include "sequencer/sequence.h"
#include "sequencer/sequence_test_support.h"
#include "sequencer/serializer_extensions.h"

namespace {

using namespace SeqGame;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr int kGroups = 10;
constexpr int kTracksPerGroup = 10;
constexpr int kClipsPerTrack = 1000;
constexpr int kRepeats = 7;
constexpr auto kFrame = std::chrono::microseconds(33333);

std::shared_ptr<Sequence> MakeSequence() {
  auto asset = std::make_shared<Sequence>();
  for (int g = 0; g < kGroups; ++g) {
    auto group = std::make_shared<Group>();
    group->SetName("group " + std::to_string(g));
    for (int t = 0; t < kTracksPerGroup; ++t) {
      auto track = std::make_shared<Track>();
      track->SetName("track " + std::to_string(t));
      for (int c = 0; c < kClipsPerTrack; ++c) {
        auto clip = MakeClip<ScaledClip>(0, 1.5f);
        clip->blendIn = clip->blendOut = 0.25f;
        clip->SetStartTime(static_cast<float>(c) * 1.7f + 0.1f * static_cast<float>(t));
        clip->SetName("clip " + std::to_string(c));
        track->clips().push_back(clip);
      }
      group->Tracks().push_back(track);
    }
    asset->groups.push_back(group);
  }
  asset->SetLength(kClipsPerTrack * 1.7f + 2);
  return asset;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double Time(bool paced, F&& f) {
  if (paced) {
    const auto now = Clock::now().time_since_epoch();
    std::this_thread::sleep_until(Clock::time_point((now / kFrame + 1) * kFrame));
  }
  const auto start = Clock::now();
  f();
  return Ms(Clock::now() - start);
}

struct Stats {
  double median, low, high;
};

Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void Print(const char* name, const std::vector<double>& v) {
  const Stats s = Summary(v);
  std::printf("  %-28s %9.2f  [%.2f .. %.2f]\n", name, s.median, s.low, s.high);
}

void Run(bool paced, const std::string& text, const std::shared_ptr<Sequence>& asset) {
  const Json tree = Json::parse(text);
  std::vector<double> parse, load, dump, save, loadRatio, saveRatio;
  for (int r = 0; r < kRepeats; ++r) {
    std::size_t parsedGroups = 0;
    std::shared_ptr<Sequence> loaded;
    std::string dumped, saved;
    // The parsed tree is freed inside the timing, as a loader that reads it frees it.
    parse.push_back(Time(paced, [&] { parsedGroups = Json::parse(text).at("groups").size(); }));
    load.push_back(Time(paced, [&] { loaded = SerializerExtensions::Deserialize<Sequence>(text); }));
    dump.push_back(Time(paced, [&] { dumped = tree.dump(); }));
    save.push_back(Time(paced, [&] { saved = SerializerExtensions::Serialize(asset, true); }));
    if (loaded == nullptr || parsedGroups != kGroups || saved != text || dumped != text) {
      std::fprintf(stderr, "round trip differs\n");
      std::exit(1);
    }
    loadRatio.push_back(load.back() / parse.back());
    saveRatio.push_back(save.back() / dump.back());
  }
  std::printf("%s (ms: median [min .. max] of %d)\n", paced ? "paced at 30 fps" : "back to back", kRepeats);
  Print("ordered_json parse", parse);
  Print("Deserialize", load);
  Print("ordered_json dump", dump);
  Print("Serialize", save);
  const Stats l = Summary(loadRatio), s = Summary(saveRatio);
  std::printf("  load / parse %.2fx [%.2f .. %.2f] (goal <= 2.00x)%s\n", l.median, l.low, l.high,
              l.median <= 2.0 ? "" : "  GOAL MISSED");
  std::printf("  save / dump  %.2fx [%.2f .. %.2f]\n", s.median, s.low, s.high);
}

}  // namespace

int main() {
  RegisterTestTypes();
  const auto asset = MakeSequence();
  const std::string text = SerializerExtensions::Serialize(asset, true);
  std::printf("sequence: %d clips, %.1f MB of JSON\n", kGroups * kTracksPerGroup * kClipsPerTrack,
              static_cast<double>(text.size()) / 1e6);
  Run(false, text, asset);
  Run(true, text, asset);
  return 0;
}
