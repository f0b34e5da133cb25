/*
 * Keeps component builders in a two-level map, by package and then by component name, held in
 * process-wide state, and runs the matching one on each request.
 */
#include "engine/ui/package.h"

#include <map>
#include <utility>

#include "engine/reset.h"

namespace engine::ui {
namespace {

struct PackageState {
  // std::less<> lets find() take a string_view without building a string.
  std::map<std::string, std::map<std::string, UIPackage::Builder, std::less<>>, std::less<>> packages;
};

}  // namespace

void UIPackage::Register(std::string packageName, std::string componentName, Builder builder) {
  ProcessState<PackageState>().packages[std::move(packageName)][std::move(componentName)] = std::move(builder);
}

std::shared_ptr<GComponent> UIPackage::CreateObject(std::string_view packageName, std::string_view componentName) {
  const auto& packages = ProcessState<PackageState>().packages;
  const auto package = packages.find(packageName);
  if (package == packages.end()) return nullptr;
  const auto component = package->second.find(componentName);
  // An empty builder answers null like an unknown name, since calling it would throw.
  if (component == package->second.end() || !component->second) return nullptr;
  return component->second();
}

}  // namespace engine::ui
