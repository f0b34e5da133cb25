// One frame's evaluation of a sequence of 1,000 clips on 10 tracks, as a game's player does it
// every frame: per clip its local time, its weight, both blend capability tests, its next clip
// and one eased value. Against the strongest simple reference: the same arithmetic and the
// same list-order sibling scan over plain arrays, with the capabilities known per class in
// advance. Reported in ms per frame: median and range over interleaved repeats, back to back
// and paced at 30 frames per second. Goal: at or below 0.5 ms per frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/frame_pacer.h"
#include "sequencer/action_clip.h"
#include "sequencer/easing/easing.h"
#include "sequencer/sequence.h"
#include "sequencer/sequence_test_support.h"

namespace {

using namespace SeqGame;
using Ostrel::ActionSequencer::EaseType;
using Ostrel::ActionSequencer::Easing;
using Clock = std::chrono::steady_clock;
using X = IDirectableExtensions;

constexpr int kTracks = 10;
constexpr int kClipsPerTrack = 100;
constexpr int kRepeats = 25;
constexpr int kBackToBackFrames = 100;  // per repeat and side
constexpr int kPacedFrames = 30;        // per side, one every 1/30 s
constexpr float kFrameTime = 1.0f / 30.0f;
constexpr EaseType kEase = EaseType::QuadInOut;

volatile float gSink;

float StartOf(int track, int clip) { return static_cast<float>(clip) + 0.1f * static_cast<float>(track); }

std::shared_ptr<Sequence> MakeSequence() {
  auto asset = std::make_shared<Sequence>();
  auto group = std::make_shared<Group>();
  for (int t = 0; t < kTracks; ++t) {
    auto track = std::make_shared<Track>();
    for (int c = 0; c < kClipsPerTrack; ++c) {
      auto clip = MakeClip<ScaledClip>(StartOf(t, c), 1.5f);
      clip->blendIn = 0.25f;
      clip->blendOut = 0.25f;
      track->clips().push_back(clip);
    }
    group->Tracks().push_back(track);
  }
  asset->groups.push_back(group);
  asset->SetLength(kClipsPerTrack + 2);
  asset->Validate();
  return asset;
}

// The model's frame: every clip through the sequencer's own operations.
float ModelFrame(const Sequence& asset, float time) {
  float acc = 0;
  for (const auto& group : asset.groups) {
    for (const auto& track : group->Tracks()) {
      for (const auto& clip : track->clips()) {
        const float local = X::ToLocalTime(clip.get(), time);
        const float weight = X::GetWeight(clip.get(), local);
        const bool blends = X::CanBlendIn(clip.get()) && X::CanBlendOut(clip.get());
        const auto next = clip->GetNextClip();
        acc += Easing::Ease(kEase, 0.0f, 1.0f, weight) + (blends ? 1.0f : 0.0f) + (next ? next->StartTime() : 0.0f);
      }
    }
  }
  return acc;
}

// The reference: plain records, the capabilities known per class.
struct PlainClip {
  float start, length, blendIn, blendOut;
  bool canBlendIn, canBlendOut;
};

float PlainWeight(float t, float len, float in, float out) {
  if (t <= 0) return in <= 0 ? 1.0f : 0.0f;
  if (t >= len) return out <= 0 ? 1.0f : 0.0f;
  if (t < in) return t / in;
  if (t > len - out) return (len - t) / out;
  return 1.0f;
}

float ReferenceFrame(const std::vector<std::vector<PlainClip>>& tracks, float time) {
  float acc = 0;
  for (const auto& track : tracks) {
    for (std::size_t i = 0; i < track.size(); ++i) {
      const PlainClip& clip = track[i];
      const float local = engine::Clamp(time - clip.start, 0.0f, clip.length);
      const float weight = PlainWeight(local, clip.length, clip.blendIn, clip.blendOut);
      const bool blends = clip.canBlendIn && std::abs(clip.blendIn + 1) > 0.0001f && clip.canBlendOut &&
                          std::abs(clip.blendOut + 1) > 0.0001f;
      const PlainClip* next = nullptr;
      for (std::size_t j = 0; j < track.size(); ++j) {
        if (j != i && track[j].start > clip.start) {
          next = &track[j];
          break;
        }
      }
      acc += Easing::QuadraticInOut(0.0f, 1.0f, weight) + (blends ? 1.0f : 0.0f) + (next ? next->start : 0.0f);
    }
  }
  return acc;
}

std::vector<std::vector<PlainClip>> MakeReference() {
  std::vector<std::vector<PlainClip>> tracks(kTracks);
  for (int t = 0; t < kTracks; ++t)
    for (int c = 0; c < kClipsPerTrack; ++c) tracks[t].push_back({StartOf(t, c), 1.5f, 0.25f, 0.25f, true, true});
  return tracks;
}

struct Summary {
  double median, low, high;
};

Summary Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double TimeFrames(F&& frame, int frames, float& time) {
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    gSink = frame(time);
    time += kFrameTime;
    if (time > kClipsPerTrack) time = 0;
  }
  return Ms(Clock::now() - start) / frames;
}

void Report(const char* mode, const std::vector<double>& model, const std::vector<double>& reference) {
  const Summary m = Summarise(model), r = Summarise(reference);
  std::printf("%-13s model %.4f ms [%.4f, %.4f]   reference %.4f ms [%.4f, %.4f]   ratio %.2f   %s\n", mode,
              m.median, m.low, m.high, r.median, r.low, r.high, m.median / r.median,
              m.median <= 0.5 ? "goal met (<= 0.5 ms)" : "GOAL MISSED (> 0.5 ms)");
}

}  // namespace

int main() {
  RegisterTestTypes();
  const auto asset = MakeSequence();
  const auto reference = MakeReference();
  float time = 0;
  // The two sides must agree before they are compared.
  for (float t : {0.0f, 10.3f, 55.55f}) {
    if (std::abs(ModelFrame(*asset, t) - ReferenceFrame(reference, t)) > 0.01f) {
      std::printf("model and reference disagree at %.2f\n", static_cast<double>(t));
      return 1;
    }
  }
  const auto model = [&](float t) { return ModelFrame(*asset, t); };
  const auto plain = [&](float t) { return ReferenceFrame(reference, t); };

  std::printf("1 frame = %d clips on %d tracks: local time, weight, CanBlendIn, CanBlendOut, next clip, one ease\n",
              kTracks * kClipsPerTrack, kTracks);
  std::vector<double> modelMs, referenceMs;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    if (repeat % 2 == 0) {
      modelMs.push_back(TimeFrames(model, kBackToBackFrames, time));
      referenceMs.push_back(TimeFrames(plain, kBackToBackFrames, time));
    } else {
      referenceMs.push_back(TimeFrames(plain, kBackToBackFrames, time));
      modelMs.push_back(TimeFrames(model, kBackToBackFrames, time));
    }
  }
  Report("back to back", modelMs, referenceMs);

  // Paced: one frame every 1/30 s, alternating sides, each frame timed alone.
  modelMs.clear();
  referenceMs.clear();
  bench::FramePacer pacer;
  for (int frame = 0; frame < 2 * kPacedFrames; ++frame) {
    pacer.WaitForNextFrame();
    if ((frame % 2 == 0) == (frame / 2 % 2 == 0)) {
      modelMs.push_back(TimeFrames(model, 1, time));
    } else {
      referenceMs.push_back(TimeFrames(plain, 1, time));
    }
  }
  Report("paced 30 fps", modelMs, referenceMs);
  return 0;
}
