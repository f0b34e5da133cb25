/*
 * Copies terminal output while skipping carriage returns and escape sequences; a sequence cut off
 * at the end of the input is dropped.
 */
#include "testing/terminal_text.h"

namespace testing_support {

std::string VisibleText(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') continue;
    if (raw[i] != '\x1b') {
      text += raw[i];
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == '[') {
      // Steps past '[' first, because it lies in the range of final bytes itself and would end the
      // scan. For ESC[31m the scan stops at 'm', which the outer loop then skips.
      i += 2;
      while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
    } else {
      // Any other escape is taken to be two bytes long.
      ++i;
    }
  }
  return text;
}

}  // namespace testing_support
