// A program of an outside project: reaches the asset system and the engine below it.
#include <cstdio>
#include <string>

#include "assets/util.h"
#include "engine/file_util.h"

int main() {
  const std::string name = Ostrel::Asset::Util::NameAddHash("hero.bundle", "0123");
  if (name != "hero_0123.bundle" || engine::IsPathInside("/a/b", "/b")) {
    std::fprintf(stderr, "unexpected answer: %s\n", name.c_str());
    return 1;
  }
  std::puts("consumer ok");
  return 0;
}
