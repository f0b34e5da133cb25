/*
 * Counts slices and time against a share that starts afresh when the frame number changes; the
 * test cap is process-wide and overrides even granted slices.
 */
#include "engine/frame_budget.h"

#include "engine/reset.h"
#include "engine/time.h"

namespace engine {

namespace {

struct SliceCap {
  int slices = 0;
};

}  // namespace

void FrameBudget::SetSlicesPerFrameForTests(int slices) { ProcessState<SliceCap>().slices = slices; }
int FrameBudget::SlicesPerFrameForTests() { return ProcessState<SliceCap>().slices; }

void FrameBudget::StartFrame(long long frame) {
  _frame = frame;
  _start = Clock::now();
  _spent = {};
  _slices = 0;
}

bool FrameBudget::Left() {
  const long long frame = Time::FrameCount();
  if (frame != _frame) StartFrame(frame);
  const int cap = ProcessState<SliceCap>().slices;
  if (cap > 0 && _slices >= cap) return false;
  // With 2 granted and a 4 ms share, the first two slices skip the clock; a third needs closed
  // stretches plus the running time below 4 ms.
  if (_slices >= _granted && _spent + (Clock::now() - _start) >= _perFrame) return false;
  ++_slices;
  return true;
}

void FrameBudget::BeginStretch() {
  const long long frame = Time::FrameCount();
  if (frame != _frame) return StartFrame(frame);
  _start = Clock::now();
}

void FrameBudget::EndStretch() {
  // A stretch that outlived its frame adds nothing to the new one.
  if (Time::FrameCount() == _frame) _spent += Clock::now() - _start;
}

}  // namespace engine
