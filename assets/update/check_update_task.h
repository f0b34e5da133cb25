#pragma once
// The update check: fetches the content server's version file into "version.json.temp"
// and, when it differs from the loaded version by hash or size, the packages file it names
// into its ".temp" file (verified against that hash), then lists the changed bundles of
// the needful packages. Any failure, or a file whose names could leave the cache folder,
// ends it in Fail with the reason. Stepped on the default asset runner; used once.

#include <memory>
#include <vector>

#include "assets/update/update_context.h"
#include "tasks/task.h"

namespace Ostrel::Asset {

class DownloadFileTask;

class CheckUpdateTask : public Task {
 public:
  CheckUpdateTask();

  // The result; complete once the check ended in Success.
  const std::shared_ptr<UpdateContext> Context;

 protected:
  TaskStatus OnProcess() override;

 private:
  enum class Step { GetVersionData = 0, CheckVersionData = 1, GetPackageData = 2, CheckPackageData = 3, Success = 4 };

  TaskStatus Advance();
  void CheckVersionData();
  void CheckPackageData();
  TaskStatus FailWith(std::string message);
  static std::vector<std::shared_ptr<BundleData>> CompareBundles(
      const std::vector<std::shared_ptr<BundleData>>& newBundles,
      const std::vector<std::shared_ptr<BundleData>>& oldBundles);

  Step _step = Step::GetVersionData;
  std::shared_ptr<DownloadFileTask> _getVersionFileTask;
  std::shared_ptr<DownloadFileTask> _getPackageTask;
  // Set once the check failed: every later step reports Fail again without work.
  bool _failed = false;
};

}  // namespace Ostrel::Asset
