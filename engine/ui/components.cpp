/*
 * Keeps parent links, controllers and visibility of the tree in step. Visibility is not stored:
 * each call climbs from the object towards the root and asks the controllers of each parent on the
 * way. A parent holds its children by shared pointer, while parent links and gears are weak, so
 * neither keeps an object alive.
 */
#include "engine/ui/components.h"

#include <algorithm>

namespace engine::ui {

bool GObject::Shown() const {
  if (!visible) return false;
  const auto parent = Parent();
  if (!parent) return true;
  for (const auto& controller : parent->Controllers())
    if (!controller->Allows(*this)) return false;
  return parent->Shown();
}

void Controller::SetSelectedIndex(int index) {
  // The inner max keeps the upper bound at 0 when there are no pages. With 3 pages, 5 becomes 2
  // and -1 becomes 0.
  _selected = std::clamp(index, 0, std::max(_pageCount - 1, 0));
}

void Controller::ShowOn(const std::shared_ptr<GObject>& child, std::vector<int> pages) {
  for (auto& gear : _gears)
    if (gear.object.lock() == child) {
      gear.pages = std::move(pages);
      return;
    }
  _gears.push_back({child, std::move(pages)});
}

bool Controller::Allows(const GObject& object) const {
  for (const auto& gear : _gears)
    if (gear.object.lock().get() == &object)
      return std::find(gear.pages.begin(), gear.pages.end(), _selected) != gear.pages.end();
  return true;
}

void GComponent::Adopt(const std::shared_ptr<GObject>& child) {
  if (!child) return;
  if (auto old = child->Parent()) old->RemoveChild(child);
  // shared_from_this() needs a shared_ptr to own this component already, so a constructor cannot
  // add children.
  child->_parent = std::static_pointer_cast<GComponent>(shared_from_this());
  _children.push_back(child);
}

void GComponent::RemoveChild(const std::shared_ptr<GObject>& child) {
  const auto it = std::find(_children.begin(), _children.end(), child);
  if (it == _children.end()) return;
  (*it)->_parent.reset();
  // The parent link is cleared before this, as erasing invalidates the iterator.
  _children.erase(it);
}

Controller& GComponent::AddController(std::string controllerName, int pageCount) {
  _controllers.push_back(std::make_unique<Controller>(std::move(controllerName), pageCount));
  return *_controllers.back();
}

Controller* GComponent::GetController(std::string_view controllerName) const {
  for (const auto& controller : _controllers)
    if (controller->name == controllerName) return controller.get();
  return nullptr;
}

}  // namespace engine::ui
