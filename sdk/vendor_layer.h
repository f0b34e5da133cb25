#pragma once
// The vendor SDKs are not on this machine: each wrapper calls its SDK through an interface
// of ours, and this holds the layer in use for each interface. The desktop build serves
// until a test installs a fake; a test reset brings the desktop build back.

#include <memory>
#include <utility>

#include "engine/reset.h"

namespace vendor {

namespace detail {
template <class Interface>
struct InstalledLayer {
  std::shared_ptr<Interface> current;
};
}  // namespace detail

// The layer in use for `Interface`; a `Desktop` is made on first use.
template <class Interface, class Desktop>
Interface& CurrentLayer() {
  auto& current = engine::ProcessState<detail::InstalledLayer<Interface>>().current;
  if (!current) current = std::make_shared<Desktop>();
  return *current;
}

// nullptr brings the desktop build back.
template <class Interface>
void InstallLayer(std::shared_ptr<Interface> layer) {
  engine::ProcessState<detail::InstalledLayer<Interface>>().current = std::move(layer);
}

}  // namespace vendor
