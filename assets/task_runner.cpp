#include "assets/task_runner.h"

#include "assets/providers/recycler.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

struct Runners {
  Ostrel::Asset::DownloadRunner download;
  Ostrel::Asset::ProviderRunner provider;
  Ostrel::Runner def;
};

void ResetRunners();

// Built on first use, in the order download, provider, default.
Runners& State() {
  static Runners runners;
  static const bool hooked = (engine::AddResetHook(&ResetRunners), true);
  (void)hooked;
  return runners;
}

// Between tests the runners stay the same objects (callers hold references to them) and
// only forget their tasks.
void ResetRunners() {
  auto& r = State();
  r.download.Clear();
  r.provider.Clear();
  r.def.Clear();
}

}  // namespace

Ostrel::Asset::DownloadRunner& TaskRunner::DownloadRunner = State().download;
Ostrel::Asset::ProviderRunner& TaskRunner::ProviderRunner = State().provider;
Ostrel::Runner& TaskRunner::Def = State().def;

void TaskRunner::Update() {
  auto& r = State();
  r.download.Process();
  r.provider.Process();
  r.def.Process();
}

void TaskRunner::Pump() {
  Update();
  // The recycler's pass comes last, after all three runners, so that it sees the provider
  // runner's running list as the frame's passes left it.
  Recycler::Update();
}

}  // namespace Ostrel::Asset
