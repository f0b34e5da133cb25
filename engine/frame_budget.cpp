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

bool FrameBudget::Left() {
  const long long frame = Time::FrameCount();
  if (frame != _frame) {
    _frame = frame;
    _start = Clock::now();
    _slices = 1;
    return true;
  }
  const int cap = ProcessState<SliceCap>().slices;
  if (cap > 0 && _slices >= cap) return false;
  if (_slices >= _granted && Clock::now() - _start >= _perFrame) return false;
  ++_slices;
  return true;
}

}  // namespace engine
