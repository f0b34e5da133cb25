#pragma once
// Packages of components: a named package holds named component builders, each making a
// fresh tree with its default labels (the stand-in for a package of scene data). Process-
// wide, reset between tests (register again after a reset); main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/components.h"

namespace engine::ui {

struct UIPackage {
  using Builder = std::function<std::shared_ptr<GComponent>()>;

  // Adds or replaces the builder of `componentName` in `packageName`.
  static void Register(std::string packageName, std::string componentName, Builder builder);
  // A new tree from the builder, null when the package or the component is unknown.
  static std::shared_ptr<GComponent> CreateObject(std::string_view packageName, std::string_view componentName);
};

}  // namespace engine::ui
