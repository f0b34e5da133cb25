// Start-up cost of the catalogue: reading the packages file and building the index through
// Addressable, against a reference made here (simdjson parse of the same file into plain
// structs plus one std::unordered_map of every path and alias), and one lookup by path
// and by alias. The file has 100,000 assets in 10,000 bundles over 4 packages, written by
// the content builder. The goal is a load/reference ratio at or below 1.0.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/util.h"
#include "engine/application.h"
#include "tools/catalog_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel::Asset;

constexpr int kPackages = 4;
constexpr int kBundlesPerPackage = 2500;
constexpr int kAssetsPerPackage = 25000;
constexpr int kDirsPerPackage = 200;

std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(width > static_cast<int>(text.size()) ? width - text.size() : 0, '0') + text;
}

struct Fixture {
  std::string root;
  std::string packagesPath;
  std::string somePath;
  std::string someAlias;
  uintmax_t fileSize = 0;

  Fixture() {
    root = (fs::temp_directory_path() / ("catalog_bench_" + std::to_string(::getpid()))).string();
    engine::Application::SetPersistentDataPath(root);
    tools::CatalogDescription description;
    for (int p = 0; p < kPackages; ++p) {
      tools::PackageDescription package;
      package.name = "package_" + std::to_string(p);
      package.def = p == 0 ? 1 : 0;
      for (int b = 0; b < kBundlesPerPackage; ++b) {
        tools::BundleDescription bundle;
        bundle.name = package.name + "_bundle_" + Padded(b, 5) + ".bundle";
        bundle.hash = Util::ComputeHash(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(bundle.name.data()), bundle.name.size()));
        bundle.size = 1000 + b;
        bundle.tags = {"tag_" + std::to_string(b % 7)};
        if (b > 0) bundle.rawDeps.push_back(b - 1);
        if (b > 1) bundle.rawDeps.push_back(b / 2);
        package.bundles.push_back(std::move(bundle));
      }
      for (int d = 0; d < kDirsPerPackage; ++d) {
        package.dirs.push_back("Assets/ResRaw/Content/" + package.name + "/Folder_" + Padded(d, 3));
      }
      for (int a = 0; a < kAssetsPerPackage; ++a) {
        tools::AssetDescription asset;
        asset.dir = package.dirs[a % kDirsPerPackage];
        asset.name = "element_icon_sprite_" + Padded(p * kAssetsPerPackage + a, 6) + ".png";
        asset.bundle = package.bundles[a % kBundlesPerPackage].name;
        asset.address = "ui/" + package.name + "/element_icon_" + Padded(p * kAssetsPerPackage + a, 6);
        package.assets.push_back(std::move(asset));
      }
      description.packages.push_back(std::move(package));
    }
    const auto written = tools::WriteCatalog(description, Const::SavePath());
    packagesPath = written.packagesPath;
    fileSize = fs::file_size(packagesPath);
    const auto& asset = description.packages[2].assets[12345];
    somePath = asset.dir + "/" + asset.name;
    someAlias = *asset.address;
  }

  ~Fixture() {
    std::error_code error;
    fs::remove_all(root, error);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// --- the reference ----------------------------------------------------------------------

struct PlainAsset {
  std::string name;
  int32_t bundle = 0;
  int32_t dir = 0;
  std::string address;
};
struct PlainBundle {
  std::string name;
  std::string hash;
  int32_t size = 0;
  std::vector<std::string> tags;
  std::vector<int32_t> deps;
};
struct PlainPackage {
  std::string name;
  int32_t def = 0;
  std::vector<std::string> dirs;
  std::vector<PlainAsset> assets;
  std::vector<PlainBundle> bundles;
};
struct PlainCatalog {
  std::vector<PlainPackage> packages;
  std::unordered_map<std::string, uint32_t> keys;  // every path and alias to an asset number
};

void ReadStrings(simdjson::dom::element e, std::vector<std::string>& out) {
  out.reserve(e.get_array().size());
  for (auto item : e.get_array()) out.emplace_back(std::string_view(item));
}

PlainCatalog ReadReference(const std::string& path) {
  simdjson::padded_string bytes = simdjson::padded_string::load(path).value();
  simdjson::dom::parser parser;
  simdjson::dom::element root = parser.parse(bytes);
  PlainCatalog catalog;
  size_t assetCount = 0;
  for (auto package : root["Packages"].get_array()) {
    PlainPackage& p = catalog.packages.emplace_back();
    for (auto field : package.get_object()) {
      const std::string_view key = field.key;
      if (key == "Name") p.name = std::string_view(field.value);
      else if (key == "Def") p.def = static_cast<int32_t>(int64_t(field.value));
      else if (key == "Dirs") ReadStrings(field.value, p.dirs);
      else if (key == "Bundles") {
        p.bundles.reserve(field.value.get_array().size());
        for (auto item : field.value.get_array()) {
          PlainBundle& b = p.bundles.emplace_back();
          for (auto f : item.get_object()) {
            const std::string_view k = f.key;
            if (k == "Name") b.name = std::string_view(f.value);
            else if (k == "Hash") b.hash = std::string_view(f.value);
            else if (k == "Size") b.size = static_cast<int32_t>(int64_t(f.value));
            else if (k == "Tags") ReadStrings(f.value, b.tags);
            else if (k == "Deps") {
              b.deps.reserve(f.value.get_array().size());
              for (auto d : f.value.get_array()) b.deps.push_back(static_cast<int32_t>(int64_t(d)));
            }
          }
        }
      } else if (key == "Assets") {
        p.assets.reserve(field.value.get_array().size());
        for (auto item : field.value.get_array()) {
          PlainAsset& a = p.assets.emplace_back();
          for (auto f : item.get_object()) {
            const std::string_view k = f.key;
            if (k == "Name") a.name = std::string_view(f.value);
            else if (k == "Bundle") a.bundle = static_cast<int32_t>(int64_t(f.value));
            else if (k == "Dir") a.dir = static_cast<int32_t>(int64_t(f.value));
            else if (k == "Address") a.address = std::string_view(f.value);
          }
        }
      }
    }
    assetCount += p.assets.size();
  }
  catalog.keys.reserve(assetCount * 3);
  uint32_t number = 0;
  for (const auto& p : catalog.packages) {
    for (const auto& a : p.assets) {
      const std::string& dir = p.dirs[static_cast<size_t>(a.dir)];
      std::string path = dir + "/" + a.name;
      const size_t dot = a.name.rfind('.');
      std::string alias = dir + "/" + a.name.substr(0, dot);
      catalog.keys.insert_or_assign(std::move(path), number);
      catalog.keys.insert_or_assign(std::move(alias), number);
      catalog.keys.insert_or_assign(a.address, number);
      ++number;
    }
  }
  return catalog;
}

// --- benchmarks -------------------------------------------------------------------------

void BM_AddressableLoad(benchmark::State& state) {
  Data();
  for (auto _ : state) {
    Addressable::Load();
    benchmark::DoNotOptimize(Addressable::GetVersionData());
  }
  state.counters["MB"] = static_cast<double>(Data().fileSize) / 1e6;
}
BENCHMARK(BM_AddressableLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Reference(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    auto catalog = ReadReference(data.packagesPath);
    benchmark::DoNotOptimize(catalog.keys.size());
  }
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LookupByPath(benchmark::State& state) {
  const auto& data = Data();
  if (!Addressable::IsLoaded()) Addressable::Load();
  if (!Addressable::GetAssetInfo(data.somePath)) state.SkipWithError("path not found");
  for (auto _ : state) benchmark::DoNotOptimize(Addressable::GetAssetInfo(data.somePath));
}
BENCHMARK(BM_LookupByPath);

void BM_LookupByAlias(benchmark::State& state) {
  const auto& data = Data();
  if (!Addressable::IsLoaded()) Addressable::Load();
  if (!Addressable::GetAssetInfo(data.someAlias)) state.SkipWithError("alias not found");
  for (auto _ : state) benchmark::DoNotOptimize(Addressable::GetAssetInfo(data.someAlias));
}
BENCHMARK(BM_LookupByAlias);

// Keeps the real time per iteration of each run, for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Data();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto load = reporter.times.find("BM_AddressableLoad/min_time:2.000");
  const auto reference = reporter.times.find("BM_Reference/min_time:2.000");
  if (load != reporter.times.end() && reference != reporter.times.end()) {
    std::printf("packages file: %.1f MB, 100000 assets, 10000 bundles, 4 packages\n",
                static_cast<double>(Data().fileSize) / 1e6);
    std::printf("Addressable load (read + index): %.1f ms\n", load->second);
    std::printf("reference (simdjson + plain structs + unordered_map): %.1f ms\n", reference->second);
    std::printf("ratio: %.2f (goal: <= 1.00)\n", load->second / reference->second);
  }
  benchmark::Shutdown();
  return 0;
}
