// Cost of easing through Easing::Ease (float, vector and colour forms) against direct calls of
// each curve's public function, over all 31 types together. t is drawn from (0, 1), so every
// Ease call does its table look-up. Reported in ns per call: median and range over interleaved
// repeats, back to back and paced at 30 frames per second. Goal: Ease costs at most 1.5 times
// the direct calls, with no allocation per call.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "bench/frame_pacer.h"
#include "sequencer/easing/easing.h"

namespace {

using Ostrel::ActionSequencer::EaseFunction;
using Ostrel::ActionSequencer::EaseType;
using Ostrel::ActionSequencer::Easing;
using engine::Color;
using engine::Vector3;
using Clock = std::chrono::steady_clock;

std::atomic<long> gAllocations{0};
long gAllocationsInCalls = 0;

constexpr int kTypes = Easing::kTypeCount;
constexpr int kBackToBackCalls = 4096;  // per type and batch
constexpr int kPacedCalls = 512;        // per type and frame
constexpr int kRepeats = 25;
constexpr int kFrames = 60;

std::vector<float> MakeTimes(int count) {
  std::vector<float> times(count);
  unsigned state = 12345;
  for (float& t : times) {
    state = state * 1664525u + 1013904223u;
    t = (static_cast<float>(state >> 8) + 0.5f) / 16777216.0f;  // in (0, 1)
  }
  return times;
}

volatile float gSink;

// One batch: every type over every t. Ease goes through the library's look-up; Direct calls
// the curve's public function by name (the template argument makes each a direct call).
struct Form {
  const char* name;
  void (*ease)(const std::vector<float>&);
  void (*direct[kTypes])(const std::vector<float>&);
};

void EaseFloat(const std::vector<float>& times) {
  float acc = 0;
  for (int type = 0; type < kTypes; ++type)
    for (float t : times) acc += Easing::Ease(static_cast<EaseType>(type), 2.0f, 5.0f, t);
  gSink = acc;
}

void EaseFloatOfType(EaseType type, const std::vector<float>& times) {
  float acc = 0;
  for (float t : times) acc += Easing::Ease(type, 2.0f, 5.0f, t);
  gSink = acc;
}

template <EaseFunction Curve>
void DirectFloat(const std::vector<float>& times) {
  float acc = 0;
  for (float t : times) acc += Curve(2.0f, 5.0f, t);
  gSink = acc;
}

void EaseVector(const std::vector<float>& times) {
  Vector3 acc;
  const Vector3 from{1, 2, 3}, to{4, -5, 6};
  for (int type = 0; type < kTypes; ++type)
    for (float t : times) acc = acc + Easing::Ease(static_cast<EaseType>(type), from, to, t);
  gSink = acc.x + acc.y + acc.z;
}

template <EaseFunction Curve>
void DirectVector(const std::vector<float>& times) {
  Vector3 acc;
  const Vector3 from{1, 2, 3}, to{4, -5, 6};
  for (float t : times) acc = acc + (from + (to - from) * Curve(0, 1, t));
  gSink = acc.x + acc.y + acc.z;
}

void EaseColor(const std::vector<float>& times) {
  Color acc;
  const Color from{1, 0, 0.5f, 1}, to{0, 1, 0.25f, 0};
  for (int type = 0; type < kTypes; ++type)
    for (float t : times) acc = acc + Easing::Ease(static_cast<EaseType>(type), from, to, t);
  gSink = acc.r + acc.g + acc.b + acc.a;
}

template <EaseFunction Curve>
void DirectColor(const std::vector<float>& times) {
  Color acc;
  const Color from{1, 0, 0.5f, 1}, to{0, 1, 0.25f, 0};
  for (float t : times) acc = acc + (from + (to - from) * Curve(0, 1, t));
  gSink = acc.r + acc.g + acc.b + acc.a;
}

// The direct kernels of one form for all 31 curves, in EaseType order.
#define OSTREL_CURVES(K)                                                                               \
  {K<&Easing::Linear>, K<&Easing::SinusoidalIn>, K<&Easing::SinusoidalOut>, K<&Easing::SinusoidalInOut>, \
   K<&Easing::QuadraticIn>, K<&Easing::QuadraticOut>, K<&Easing::QuadraticInOut>, K<&Easing::CubicIn>,  \
   K<&Easing::CubicOut>, K<&Easing::CubicInOut>, K<&Easing::QuarticIn>, K<&Easing::QuarticOut>,         \
   K<&Easing::QuarticInOut>, K<&Easing::QuinticIn>, K<&Easing::QuinticOut>, K<&Easing::QuinticInOut>,   \
   K<&Easing::ExponentialIn>, K<&Easing::ExponentialOut>, K<&Easing::ExponentialInOut>,                 \
   K<&Easing::CircularIn>, K<&Easing::CircularOut>, K<&Easing::CircularInOut>, K<&Easing::ElasticIn>,   \
   K<&Easing::ElasticOut>, K<&Easing::ElasticInOut>, K<&Easing::BackIn>, K<&Easing::BackOut>,           \
   K<&Easing::BackInOut>, K<&Easing::BounceIn>, K<&Easing::BounceOut>, K<&Easing::BounceInOut>}

const Form kForms[] = {
    {"float", &EaseFloat, OSTREL_CURVES(DirectFloat)},
    {"vector", &EaseVector, OSTREL_CURVES(DirectVector)},
    {"colour", &EaseColor, OSTREL_CURVES(DirectColor)},
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Nanoseconds per call of one batch through Ease and through the direct calls.
std::pair<double, double> TimeBatch(const Form& form, const std::vector<float>& times, bool easeFirst) {
  const double calls = static_cast<double>(times.size()) * kTypes;
  double ease = 0, direct = 0;
  for (int half = 0; half < 2; ++half) {
    const bool runEase = (half == 0) == easeFirst;
    const long allocationsBefore = gAllocations.load(std::memory_order_relaxed);
    const auto start = Clock::now();
    if (runEase) {
      form.ease(times);
    } else {
      for (auto* kernel : form.direct) kernel(times);
    }
    const double ns = Seconds(Clock::now() - start) * 1e9 / calls;
    gAllocationsInCalls += gAllocations.load(std::memory_order_relaxed) - allocationsBefore;
    (runEase ? ease : direct) = ns;
  }
  return {ease, direct};
}

struct Summary {
  double median, low, high;
};

Summary Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

struct Figures {
  std::vector<double> ease, direct, ratio;
};

void Report(const char* mode, const char* form, const Figures& f) {
  const Summary e = Summarise(f.ease), d = Summarise(f.direct), r = Summarise(f.ratio);
  std::printf("%-12s %-7s Ease %6.2f ns [%6.2f, %6.2f]   direct %6.2f ns [%6.2f, %6.2f]   ratio %.3f [%.3f, %.3f]  %s\n",
              mode, form, e.median, e.low, e.high, d.median, d.low, d.high, r.median, r.low, r.high,
              r.median <= 1.5 ? "goal met (<= 1.5)" : "GOAL MISSED (> 1.5)");
}

// Per curve, float form, back to back: median ns per call through Ease and directly.
void ReportPerCurve(const Form& floats, const std::vector<float>& times) {
  const char* const names[kTypes] = {
      "Linear",        "SineIn",         "SineOut",       "SineInOut",   "QuadIn",       "QuadOut",
      "QuadInOut",     "CubicIn",        "CubicOut",      "CubicInOut",  "QuartIn",      "QuartOut",
      "QuartInOut",    "QuintIn",        "QuintOut",      "QuintInOut",  "ExpoIn",       "ExpoOut",
      "ExpoInOut",     "CircIn",         "CircOut",       "CircInOut",   "ElasticIn",    "ElasticOut",
      "ElasticInOut",  "BackIn",         "BackOut",       "BackInOut",   "BounceIn",     "BounceOut",
      "BounceInOut"};
  std::printf("per curve, float form, back to back (median of %d):\n", kRepeats);
  const double calls = static_cast<double>(times.size());
  for (int type = 0; type < kTypes; ++type) {
    std::vector<double> ease, direct;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
      for (int half = 0; half < 2; ++half) {
        const bool runEase = (half == 0) == (repeat % 2 == 0);
        const auto start = Clock::now();
        if (runEase) {
          EaseFloatOfType(static_cast<EaseType>(type), times);
        } else {
          floats.direct[type](times);
        }
        (runEase ? ease : direct).push_back(Seconds(Clock::now() - start) * 1e9 / calls);
      }
    }
    std::printf("  %-13s Ease %6.2f ns   direct %6.2f ns\n", names[type], Summarise(ease).median,
                Summarise(direct).median);
  }
}

void Record(Figures& f, std::pair<double, double> batch) {
  f.ease.push_back(batch.first);
  f.direct.push_back(batch.second);
  f.ratio.push_back(batch.first / batch.second);
}

}  // namespace

// Counts every allocation of the process, so that the measured loops can show none.
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
  const std::vector<float> backToBackTimes = MakeTimes(kBackToBackCalls);
  const std::vector<float> pacedTimes = MakeTimes(kPacedCalls);
  for (const Form& form : kForms) TimeBatch(form, backToBackTimes, true);  // warm-up

  gAllocationsInCalls = 0;
  Figures backToBack[std::size(kForms)];
  for (int repeat = 0; repeat < kRepeats; ++repeat)
    for (std::size_t i = 0; i < std::size(kForms); ++i)
      Record(backToBack[i], TimeBatch(kForms[i], backToBackTimes, repeat % 2 == 0));

  // Paced: one batch per form at the start of each 1/30 s frame, the rest of the frame idle.
  Figures paced[std::size(kForms)];
  bench::FramePacer pacer;
  for (int f = 0; f < kFrames; ++f) {
    for (std::size_t i = 0; i < std::size(kForms); ++i) Record(paced[i], TimeBatch(kForms[i], pacedTimes, f % 2 == 0));
    pacer.WaitForNextFrame();
  }

  std::printf("Easing over all %d types together, t in (0, 1): %d calls per type and batch back to back (%d repeats),\n"
              "%d per type and frame paced at 30 fps (%d frames); median [min, max] ns per call\n",
              kTypes, kBackToBackCalls, kRepeats, kPacedCalls, kFrames);
  for (std::size_t i = 0; i < std::size(kForms); ++i) Report("back to back", kForms[i].name, backToBack[i]);
  for (std::size_t i = 0; i < std::size(kForms); ++i) Report("paced 30 fps", kForms[i].name, paced[i]);
  ReportPerCurve(kForms[0], backToBackTimes);
  std::printf("allocations during the measured calls: %ld (goal 0)\n", gAllocationsInCalls);
  return 0;
}
