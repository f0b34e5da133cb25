#pragma once
// Text views of a UI tree. Snapshot() writes the whole tree, one element a line, for tests
// and diagnostics. ShownLines() gives what a person sees: the shown elements in tree order,
// the lines that the terminal view draws. Pure functions of the tree; main thread only.

#include <string>
#include <vector>

#include "engine/ui/components.h"

namespace engine::ui {

// One element a line, children indented by two spaces:
//   component "Root" 750x1334
//     progress "Progress" 50
//     text "LoadingTips" "Download..."
//     label "Tips" "" hidden
//     component "TipsModal" 750x1334 hidden
//       controller "showType" page 1/2
//       button "BtnCancel" "Cancel" off-page
// "hidden" marks an element whose own flag is off, "off-page" one that a controller of its
// parent hides on the selected page.
std::string Snapshot(const GObject& root);

struct ShownLine {
  enum class Kind { Text, Bar, Buttons };
  Kind kind;
  // The element (the first button of a Buttons line), to tell lines apart between frames.
  const GObject* element;
  // Text lines: the text; Buttons lines: the labels, in order.
  std::vector<std::string> texts;
  // Bar lines: the value as a whole percent of the bar's range, 0 to 100.
  int percent = 0;
  // Buttons lines: the buttons, in order with their labels.
  std::vector<const GButton*> buttons;
};

// The shown text fields and labels with a non-empty text, the shown progress bars, and the
// shown buttons of each component gathered into one line, in tree order.
std::vector<ShownLine> ShownLines(const GComponent& root);

// The bar's value as a whole percent of its range, clamped to 0..100.
int BarPercent(const GProgressBar& bar);

}  // namespace engine::ui
