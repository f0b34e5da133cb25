#pragma once
// The engine component that puts a UI tree on the screen. Its root may be absent (a panel
// whose package was not found, or none assigned yet); readers then build nothing. The
// panel shares the tree with whoever else holds it. Main thread only.

#include <memory>
#include <utility>

#include "engine/object.h"
#include "engine/ui/components.h"

namespace engine::ui {

class UIPanel : public Component {
 public:
  explicit UIPanel(std::shared_ptr<GComponent> root = nullptr) : _root(std::move(root)) {}

  // The tree's root, null when the panel has none.
  const std::shared_ptr<GComponent>& ui() const { return _root; }
  void SetUI(std::shared_ptr<GComponent> root) { _root = std::move(root); }

 private:
  std::shared_ptr<GComponent> _root;
};

}  // namespace engine::ui
