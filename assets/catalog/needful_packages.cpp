/*
 * Keeps a set of package names per process and answers whether a package is needful, from that set
 * first and from the catalogue's `Def` second.
 */
#include "assets/catalog/needful_packages.h"

#include <set>

#include "assets/catalog/addressable.h"
#include "engine/reset.h"

namespace Ostrel::Asset {
namespace {

struct NeedfulState {
  // std::less<> lets a string_view be looked up without building a std::string.
  std::set<std::string, std::less<>> names;
};

std::set<std::string, std::less<>>& DefaultPackage() { return engine::ProcessState<NeedfulState>().names; }

}  // namespace

void NeedfulPackages::AddNeedfulPackage(std::string_view packageName) { DefaultPackage().emplace(packageName); }

void NeedfulPackages::RemoveNeedfulPackage(std::string_view packageName) {
  auto& names = DefaultPackage();
  if (const auto found = names.find(packageName); found != names.end()) names.erase(found);
}

void NeedfulPackages::RemoveAllNeedful() { DefaultPackage().clear(); }

bool NeedfulPackages::IsNeedfulPackage(std::string_view packageName) {
  if (DefaultPackage().contains(packageName)) return true;
  // A null result, for an unknown package, counts as not needful.
  const auto package = Addressable::GetPackageData(packageName);
  return package && package->Def == 1;
}

}  // namespace Ostrel::Asset
