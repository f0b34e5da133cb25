// Cost of loading a code module from bytes: a 10 MiB module loaded through the module loader
// (memfd, write, seal, dlopen), the same file opened by dlopen from disk (page cache warm,
// a fresh copy per load since dlopen answers a known path from its cache), and the memfd
// write alone. Interleaved, several repeats; median and range of each.
// Goal: from bytes <= disk load + 1.2 x write (the one copy is all the extra cost).

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/modules/module_loader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 15;

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Figures {
  std::vector<double> values;
  double Median() {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  void Print(const char* what) {
    double median = Median();
    std::printf("%-22s median %7.3f ms  range %7.3f .. %7.3f ms\n", what, median, values.front(), values.back());
  }
};

}  // namespace

int main() {
  std::ifstream in(BENCH_BIG_MODULE_PATH, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::printf("module: %.1f MiB, %d repeats, interleaved\n", bytes.size() / 1048576.0, kRepeats);

  const fs::path dir = fs::temp_directory_path() / ("module_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> copies;
  for (int r = 0; r < kRepeats; ++r) {
    copies.push_back((dir / ("big_" + std::to_string(r) + ".so")).string());
    fs::copy_file(BENCH_BIG_MODULE_PATH, copies.back());
    std::ifstream warm(copies.back(), std::ios::binary);  // into the page cache
    std::string sink(std::istreambuf_iterator<char>(warm), {});
  }

  Figures fromBytes, fromDisk, write;
  for (int r = 0; r < kRepeats; ++r) {
    auto start = Clock::now();
    int fd = ::memfd_create("bench", MFD_CLOEXEC);
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return 1;
      done += static_cast<size_t>(n);
    }
    write.values.push_back(Ms(start));
    ::close(fd);  // not timed: the loader keeps its memfd open

    start = Clock::now();
    void* handle = ::dlopen(copies[r].c_str(), RTLD_NOW | RTLD_LOCAL);
    fromDisk.values.push_back(Ms(start));
    if (handle == nullptr) return 1;

    start = Clock::now();
    auto result = platform::modules::ModuleLoader::LoadModule(bytes, "bench");
    fromBytes.values.push_back(Ms(start));
    if (result.module == nullptr || result.module->FindStaticMethod("App", "Main") == nullptr) {
      std::fprintf(stderr, "load failed: %s\n", result.text.c_str());
      return 1;
    }
  }
  fs::remove_all(dir);

  fromBytes.Print("from bytes (loader)");
  fromDisk.Print("dlopen from disk");
  write.Print("memfd write alone");
  const double goal = fromDisk.Median() + 1.2 * write.Median();
  const double got = fromBytes.Median();
  std::printf("goal: from bytes <= disk + 1.2 x write = %.3f ms; measured %.3f ms: %s\n", goal, got,
              got <= goal ? "met" : "MISSED");
  return 0;
}
