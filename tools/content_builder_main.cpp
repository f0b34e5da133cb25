// The content builder on the command line, for the demo and for benchmarks:
//   content_builder <source-folder> <output-folder>
//   content_builder --synthetic <asset-count> <bundle-count> <output-folder>
// Writes the bundle files, the packages file and "version.json" into the output folder and
// lists what it wrote. Exit code 0 on success, 1 on a build error, 2 on a usage error.

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "tools/bundle_builder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: content_builder <source-folder> <output-folder>\n"
               "       content_builder --synthetic <asset-count> <bundle-count> <output-folder>\n");
  return 2;
}

bool ParseCount(std::string_view text, int& value) {
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    tools::WrittenCatalog written;
    if (argc == 5 && std::string_view(argv[1]) == "--synthetic") {
      int assets = 0;
      int bundles = 0;
      if (!ParseCount(argv[2], assets) || !ParseCount(argv[3], bundles) || bundles < 1) return Usage();
      written = tools::BuildContent(tools::SyntheticContent(assets, bundles), argv[4]);
    } else if (argc == 3 && argv[1][0] != '-') {
      written = tools::BuildFromFolder(argv[1], argv[2]);
    } else {
      return Usage();
    }
    for (const auto& path : written.bundlePaths) std::printf("%s\n", path.c_str());
    std::printf("%s\n%s\n", written.packagesPath.c_str(), written.versionPath.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "content_builder: %s\n", e.what());
    return 1;
  }
}
