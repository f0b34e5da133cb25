#pragma once
// The asset system's three runners and its per-frame pump. Downloads run on DownloadRunner,
// asset, bundle and scene providers on ProviderRunner, every other asset task (and the
// launcher's content-update task) on Def. Each frame the pump steps them in that fixed
// order, so a task queued on a runner whose pass is still to come in this frame is first
// stepped in this frame, otherwise in the next: a provider queued by a Def task starts next
// frame, a Def task queued by a finishing download the same frame. The runners live for
// the whole process and are never replaced; main thread only.

#include "tasks/runner.h"

namespace Ostrel::Asset {

// Distinct types with the full behaviour of a runner.
class DownloadRunner : public Ostrel::Runner {};
class ProviderRunner : public Ostrel::Runner {};

struct TaskRunner {
  static Ostrel::Asset::DownloadRunner& DownloadRunner;
  static Ostrel::Asset::ProviderRunner& ProviderRunner;
  static Ostrel::Runner& Def;

  // One pass of each runner: DownloadRunner, then ProviderRunner, then Def. An exception
  // from a task's step leaves the call; the later runners wait for the next frame.
  static void Update();

  // One frame of the asset pump, subscribed to the frame host by the asset facade:
  // Update(), then the recycler's pass.
  static void Pump();
};

}  // namespace Ostrel::Asset
