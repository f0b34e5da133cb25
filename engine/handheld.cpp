/*
 * Vibrate raises one process-wide counter that VibrationCount reads back; neither touches a
 * device.
 */
#include "engine/handheld.h"

#include "engine/reset.h"

namespace engine {
namespace {

struct HandheldState {
  int vibrations = 0;
};

}  // namespace

void Handheld::Vibrate() { ++ProcessState<HandheldState>().vibrations; }

int Handheld::VibrationCount() { return ProcessState<HandheldState>().vibrations; }

}  // namespace engine
