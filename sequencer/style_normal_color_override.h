#pragma once
// A scope around GUI drawing that sets the text colour of a style's normal state and puts
// the previous colour back when it ends:
//
//   { StyleNormalColorOverride scope(style, ColorUtility::Grey(0.5f)); DrawLabel(style); }
//
// The style must outlive the scope. Not copyable, so the colour is put back once.

#include "engine/gui_style.h"
#include "engine/math.h"

namespace Ostrel::ActionSequencer {

class StyleNormalColorOverride {
 public:
  StyleNormalColorOverride(engine::GUIStyle& style, engine::Color newColor)
      : m_Style(&style), m_OldColor(style.normal.textColor) {
    style.normal.textColor = newColor;
  }
  StyleNormalColorOverride(const StyleNormalColorOverride&) = delete;
  StyleNormalColorOverride& operator=(const StyleNormalColorOverride&) = delete;
  ~StyleNormalColorOverride() { Dispose(); }

  // Puts the remembered colour back; later calls, and the end of the scope, do nothing.
  void Dispose() {
    if (m_Style == nullptr) return;
    m_Style->normal.textColor = m_OldColor;
    m_Style = nullptr;
  }

 private:
  engine::GUIStyle* m_Style;
  engine::Color m_OldColor;
};

}  // namespace Ostrel::ActionSequencer
