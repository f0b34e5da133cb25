#pragma once
// The UI toolkit's component tree: named elements with a size and a visible flag, held by
// components (containers) that also own named controllers. A controller has pages, a
// selected page and, for each child it governs, the pages on which that child shows.
// Lookups by name and kind answer null for a missing name and for a name of another kind.
// The tree holds no engine objects: a UIPanel (panel.h) puts one on the screen, the views
// (snapshot.h, terminal_view.h) read it. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/delegate.h"

namespace engine::ui {

class GComponent;

class GObject : public std::enable_shared_from_this<GObject> {
 public:
  explicit GObject(std::string name = {}) : name(std::move(name)) {}
  GObject(const GObject&) = delete;
  GObject& operator=(const GObject&) = delete;
  virtual ~GObject() = default;

  std::string name;
  float width = 0;
  float height = 0;
  // The object's own flag; whether it is on screen also depends on its parents and on the
  // controllers that govern it (Shown()).
  bool visible = true;

  void SetSize(float w, float h) {
    width = w;
    height = h;
  }
  // The component holding this object, null for a root or a detached object.
  std::shared_ptr<GComponent> Parent() const { return _parent.lock(); }
  // Visible, every parent visible, and every controller that governs it on one of its
  // pages: what a view draws and what input may reach.
  bool Shown() const;

 private:
  friend class GComponent;
  std::weak_ptr<GComponent> _parent;
};

class GTextField : public GObject {
 public:
  using GObject::GObject;
  std::string text;
};

class GLabel : public GObject {
 public:
  using GObject::GObject;
  std::string title;
};

// A rectangle; the dialog's backdrop.
class GGraph : public GObject {
 public:
  using GObject::GObject;
};

// A bar whose value runs from min to max (0 to 100 by default). The value is stored as set.
class GProgressBar : public GObject {
 public:
  using GObject::GObject;
  double min = 0;
  double max = 100;
  double value = 0;
};

class GButton : public GObject {
 public:
  using GObject::GObject;
  std::string title;
  // Called on every click, in registration order; Clear() removes every listener.
  MulticastEvent<> onClick;
  // A tap: calls the click listeners. Input handling calls it only on a shown button.
  void Click() { onClick.Invoke(); }
};

class Controller {
 public:
  Controller(std::string name, int pageCount) : name(std::move(name)), _pageCount(pageCount) {}

  const std::string name;
  int PageCount() const { return _pageCount; }
  int SelectedIndex() const { return _selected; }
  // Out-of-range indices are clamped to the pages there are.
  void SetSelectedIndex(int index);

  // `child` shows only on `pages` from now on (it is governed by this controller).
  void ShowOn(const std::shared_ptr<GObject>& child, std::vector<int> pages);
  // True when this controller lets `object` show on the selected page (ungoverned objects
  // always may).
  bool Allows(const GObject& object) const;

 private:
  struct Gear {
    std::weak_ptr<GObject> object;
    std::vector<int> pages;
  };
  int _pageCount;
  int _selected = 0;
  std::vector<Gear> _gears;
};

class GComponent : public GObject {
 public:
  using GObject::GObject;

  // Adds `child` at the end (taking it out of an earlier parent) and returns it.
  template <class T>
  std::shared_ptr<T> AddChild(std::shared_ptr<T> child) {
    Adopt(child);
    return child;
  }
  // Makes, adds and returns a new child of kind T.
  template <class T>
  std::shared_ptr<T> Add(std::string childName) {
    return AddChild(std::make_shared<T>(std::move(childName)));
  }
  void RemoveChild(const std::shared_ptr<GObject>& child);

  // The first direct child of that name when it is of kind T (or derived), else null.
  template <class T = GObject>
  std::shared_ptr<T> GetChild(std::string_view childName) const {
    for (const auto& child : _children)
      if (child->name == childName) return std::dynamic_pointer_cast<T>(child);
    return nullptr;
  }
  const std::vector<std::shared_ptr<GObject>>& Children() const { return _children; }

  Controller& AddController(std::string controllerName, int pageCount);
  // The controller of that name, null when there is none.
  Controller* GetController(std::string_view controllerName) const;
  const std::vector<std::unique_ptr<Controller>>& Controllers() const { return _controllers; }

 private:
  void Adopt(const std::shared_ptr<GObject>& child);

  std::vector<std::shared_ptr<GObject>> _children;
  std::vector<std::unique_ptr<Controller>> _controllers;
};

}  // namespace engine::ui
