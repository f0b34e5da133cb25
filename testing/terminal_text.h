#pragma once
// What a person sees of a terminal program's output, for tests that drive one through a
// pseudo-terminal: the bytes with escape sequences and carriage returns taken out.

#include <string>

namespace testing_support {

std::string VisibleText(const std::string& raw);

}  // namespace testing_support
