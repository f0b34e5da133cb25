/*
 * Turns a UI tree into text or into a flat list of lines, by two separate recursive walks. The
 * snapshot walk visits every element and marks the hidden ones, while the walk for shown lines
 * skips them and gathers buttons by component. Both tell the kinds of element apart with
 * dynamic_cast, so a new kind needs a case in each walk.
 */
#include "engine/ui/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine::ui {
namespace {

std::string Size(const GObject& o) {
  char text[64];
  // %g drops trailing zeros and keeps six significant digits, so 750 prints as 750 and 41.99999869
  // would print as 42.
  std::snprintf(text, sizeof text, " %gx%g", static_cast<double>(o.width), static_cast<double>(o.height));
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Looks at the direct parent's controllers only. An element below a hidden component gets no mark
// of its own, unlike Shown(), which takes the whole chain into account.
bool OffPage(const GObject& o) {
  const auto parent = o.Parent();
  if (!parent) return false;
  for (const auto& controller : parent->Controllers())
    if (!controller->Allows(o)) return true;
  return false;
}

void Write(const GObject& o, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  const auto* component = dynamic_cast<const GComponent*>(&o);
  if (component) {
    out += "component " + Quoted(o.name) + Size(o);
  } else if (const auto* bar = dynamic_cast<const GProgressBar*>(&o)) {
    char value[32];
    std::snprintf(value, sizeof value, " %g", bar->value);
    out += "progress " + Quoted(o.name) + value;
  } else if (const auto* field = dynamic_cast<const GTextField*>(&o)) {
    out += "text " + Quoted(o.name) + " " + Quoted(field->text);
  } else if (const auto* label = dynamic_cast<const GLabel*>(&o)) {
    out += "label " + Quoted(o.name) + " " + Quoted(label->title);
  } else if (const auto* button = dynamic_cast<const GButton*>(&o)) {
    out += "button " + Quoted(o.name) + " " + Quoted(button->title);
  } else if (dynamic_cast<const GGraph*>(&o)) {
    out += "graph " + Quoted(o.name) + Size(o);
  } else {
    out += "object " + Quoted(o.name);
  }
  if (!o.visible) out += " hidden";
  if (OffPage(o)) out += " off-page";
  out += '\n';
  // Only components have controllers and children. Controllers come first, at the children's
  // indent.
  if (!component) return;
  for (const auto& controller : component->Controllers()) {
    out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
    out += "controller " + Quoted(controller->name) + " page " + std::to_string(controller->SelectedIndex()) + "/" +
           std::to_string(controller->PageCount()) + '\n';
  }
  for (const auto& child : component->Children()) Write(*child, depth + 1, out);
}

void Collect(const GComponent& component, std::vector<ShownLine>& lines) {
  // One line collects the buttons that are direct children of this component; an inner component
  // makes its own in its recursive call.
  ShownLine buttons{ShownLine::Kind::Buttons, nullptr, {}};
  for (const auto& child : component.Children()) {
    if (!child->Shown()) continue;
    // A graph or a plain object matches no case and adds no line.
    if (const auto* inner = dynamic_cast<const GComponent*>(child.get())) {
      Collect(*inner, lines);
    } else if (const auto* bar = dynamic_cast<const GProgressBar*>(child.get())) {
      lines.push_back({ShownLine::Kind::Bar, bar, {}, BarPercent(*bar)});
    } else if (const auto* field = dynamic_cast<const GTextField*>(child.get())) {
      if (!field->text.empty()) lines.push_back({ShownLine::Kind::Text, field, {field->text}});
    } else if (const auto* label = dynamic_cast<const GLabel*>(child.get())) {
      if (!label->title.empty()) lines.push_back({ShownLine::Kind::Text, label, {label->title}});
    } else if (const auto* button = dynamic_cast<const GButton*>(child.get())) {
      // The first shown button identifies the line between frames, and a null element means that
      // no button was found.
      if (!buttons.element) buttons.element = button;
      buttons.texts.push_back(button->title);
      buttons.buttons.push_back(button);
    }
  }
  // Added after the loop, so the buttons come below the component's other lines, wherever they
  // stand among the children.
  if (buttons.element) lines.push_back(std::move(buttons));
}

}  // namespace

std::string Snapshot(const GObject& root) {
  std::string out;
  Write(root, 0, out);
  return out;
}

std::vector<ShownLine> ShownLines(const GComponent& root) {
  std::vector<ShownLine> lines;
  if (root.Shown()) Collect(root, lines);
  return lines;
}

int BarPercent(const GProgressBar& bar) {
  const double range = bar.max - bar.min;
  // Written as a negation so that a NaN range also gives 0, along with an empty or reversed one.
  if (!(range > 0)) return 0;
  // The small allowance keeps a value set from a float (0.42f × 100 = 41.99999869) on its
  // whole percent.
  const double percent = std::floor((bar.value - bar.min) / range * 100.0 + 1e-4);
  if (!(percent > 0)) return 0;  // also NaN
  // Capped before the cast, so a value far above max cannot overflow the int; 150 on a 0 to 100
  // bar gives 100.
  return static_cast<int>(std::min(percent, 100.0));
}

}  // namespace engine::ui
