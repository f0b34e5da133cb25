/*
 * Finds out which bundles have to be downloaded to reach the server's version, as a state machine
 * stepped by a runner. OnProcess guards each step and turns exceptions into a failure, while
 * Advance moves through the states and waits for two downloads in turn: the version file, then the
 * packages file it names. The downloaded records are checked before their names are used, then
 * compared with the catalogue held by Addressable. Results go into Context: NewVersionData is set
 * when a different version was found, and NeedUpdateBundleList receives the changed bundles.
 */
#include "assets/update/check_update_task.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assets/catalog/needful_packages.h"
#include "assets/catalog/addressable.h"
#include "assets/catalog/catalog_records.h"
#include "assets/catalog/catalogue_check.h"
#include "assets/const.h"
#include "assets/download/download_file_task.h"
#include "assets/task_runner.h"
#include "assets/util.h"

namespace Ostrel::Asset {

// Created here, so callers can read Context even if the check ends early; a null NewVersionData
// after Success means there is nothing to switch to.
CheckUpdateTask::CheckUpdateTask() : Context(std::make_shared<UpdateContext>()) {}

TaskStatus CheckUpdateTask::OnProcess() {
  // Tested first, so a check that has failed does not go through its states again.
  if (_failed) return TaskStatus::Fail;
  if (Const::Simulate()) return TaskStatus::Success;
  try {
    return Advance();
  } catch (const std::exception& error) {
    return FailWith(error.what());
  }
}

// A break leaves only the switch, so the loop enters the next state within the same call. The
// method returns Running while a download is pending, and once more when no version record was
// found.
TaskStatus CheckUpdateTask::Advance() {
  for (;;) {
    switch (_step) {
      case Step::GetVersionData: {
        if (!_getVersionFileTask) {
          // The time in the query changes the address between checks, so a cache on the way does
          // not answer with an older file. The local path is built from the plain name and stays
          // the same.
          const std::string file =
              std::string(Const::VersionFileName) + "?t=" + std::to_string(Util::GetTimestamp());
          _getVersionFileTask = std::make_shared<DownloadFileTask>(
              Const::GetRemotePath(file), Const::GetCacheTempPath(Const::VersionFileName), "");
          _getVersionFileTask->ReDownload = false;
          _getVersionFileTask->Run();
        }
        if (!_getVersionFileTask->IsDone()) return TaskStatus::Running;
        if (_getVersionFileTask->Status() != TaskStatus::Success)
          return FailWith(_getVersionFileTask->ErrorMsg().value_or(""));
        _step = Step::CheckVersionData;
        break;
      }
      case Step::CheckVersionData:
        CheckVersionData();
        break;
      case Step::GetPackageData: {
        const auto& version = Context->NewVersionData;
        // Null here means that the version file held no record. The state is moved on first, so
        // the next step returns Success without a packages download.
        if (!version) {
          _step = Step::Success;
          return TaskStatus::Running;
        }
        if (!_getPackageTask) {
          _getPackageTask = std::make_shared<DownloadFileTask>(Const::GetRemotePath(version->NameHash()),
                                                               Const::GetCacheTempPath(version->NameHash()),
                                                               version->Hash);
          _getPackageTask->Run(TaskRunner::Def);
        }
        if (!_getPackageTask->IsDone()) return TaskStatus::Running;
        if (_getPackageTask->Status() != TaskStatus::Success)
          return FailWith(_getPackageTask->ErrorMsg().value_or(""));
        _step = Step::CheckPackageData;
        CheckPackageData();
        // The comparison is over; stepping the check again must not list anything twice.
        _step = Step::Success;
        return TaskStatus::Success;
      }
      case Step::CheckPackageData:
      case Step::Success:
        return TaskStatus::Success;
    }
  }
}

void CheckUpdateTask::CheckVersionData() {
  auto server = Util::ReadJson<VersionData>(Const::GetCacheTempPath(Const::VersionFileName));
  if (!server) {
    _step = Step::GetPackageData;
    return;
  }
  // The hash names the packages file and its address: refuse it before either is formed.
  if (auto refused = CatalogueCheck::Check(*server)) throw std::runtime_error(*refused);
  const auto loaded = Addressable::GetVersionData();
  // Both hash and size must match to end the check here: the same hash with size 101 instead of
  // 100 counts as another version. With no catalogue loaded, the server's version is always taken
  // as new.
  if (loaded && server->Hash == loaded->Hash && server->Size == loaded->Size) {
    _step = Step::Success;
    return;
  }
  Context->NewVersionData = std::move(server);
  _step = Step::GetPackageData;
}

void CheckUpdateTask::CheckPackageData() {
  const auto packages =
      Util::ReadJson<VersionPackageData>(Const::GetCacheTempPath(Context->NewVersionData->NameHash()));
  if (!packages) return;
  // Bundle names and hashes become cache paths and addresses in the version switch.
  if (auto refused = CatalogueCheck::Check(*packages)) throw std::runtime_error(*refused);
  static const std::vector<std::shared_ptr<BundleData>> kNoBundles;
  for (const auto& package : packages->Packages) {
    if (!package) continue;
    // A package with Def equal to 1 is always compared; another one only if it has been registered
    // as needful.
    if (package->Def != 1 && !NeedfulPackages::IsNeedfulPackage(package->Name)) continue;
    const auto loaded = Addressable::GetPackageData(package->Name);
    // A package unknown to the loaded catalogue is compared with an empty list, so all its bundles
    // are listed. The moves take pointers from the returned vector only; the package keeps its
    // own.
    for (auto& bundle : CompareBundles(package->Bundles, loaded ? loaded->Bundles : kNoBundles))
      Context->NeedUpdateBundleList.Add(std::move(bundle));
  }
}

// Returns the new records whose name is missing from the old list or whose hash or size differs.
// With old a (H1, 100) and new a (H1, 101) and c, both a and c are returned. Bundles that exist
// only in the old list are not reported.
std::vector<std::shared_ptr<BundleData>> CheckUpdateTask::CompareBundles(
    const std::vector<std::shared_ptr<BundleData>>& newBundles,
    const std::vector<std::shared_ptr<BundleData>>& oldBundles) {
  // The first old record of each name, as a front-to-back search would find it.
  std::unordered_map<std::string_view, const BundleData*> firstByName;
  firstByName.reserve(oldBundles.size());
  for (const auto& candidate : oldBundles)
    if (candidate) firstByName.emplace(candidate->Name, candidate.get());

  std::vector<std::shared_ptr<BundleData>> changed;
  for (const auto& bundle : newBundles) {
    if (!bundle) continue;
    const auto it = firstByName.find(bundle->Name);
    const BundleData* old = it == firstByName.end() ? nullptr : it->second;
    if (!old || old->Hash != bundle->Hash || old->Size != bundle->Size) changed.push_back(bundle);
  }
  return changed;
}

TaskStatus CheckUpdateTask::FailWith(std::string message) {
  // Latches the failure for later steps; returning Fail lets callers end their step in one
  // statement.
  _failed = true;
  Fail(std::move(message));
  return TaskStatus::Fail;
}

}  // namespace Ostrel::Asset
