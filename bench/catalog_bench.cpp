// Start-up cost of the catalogue at 10k, 100k and 1M assets: the load through Addressable
// (both files read, checked and indexed) against a flat-index reference written here
// (simdjson parse of the same files into plain structs whose texts live in one arena, and
// one open-addressing index of every path and alias over it). Each load runs in a fresh
// process (this program started again with --child), cold (the files dropped from the page
// cache first) and warm, the two variants interleaved, five repeats; the table gives the
// median and the range of the load time, the peak RSS growth during the load and the heap
// held once loaded, beside the file size. The lookups by path and by alias run in-process
// through Google Benchmark on the 100k catalogue.
//
//   catalog_bench [--sizes=10000,100000,1000000] [--repeats=5] [google benchmark flags]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "assets/catalog/addressable.h"
#include "assets/const.h"
#include "assets/util.h"
#include "engine/application.h"
#include "tools/catalog_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel::Asset;

// The content builder's shape: 4 packages, 10 assets per bundle, 200 folders per package.
constexpr int kPackages = 4;
constexpr int kDirsPerPackage = 200;
constexpr int kAssetsPerBundle = 10;

// Pads with leading zeros, so Padded(42, 5) gives "00042", while a number already wider than
// `width` keeps all its digits. The cast makes the comparison signed, and it guards the unsigned
// subtraction from wrapping round.
std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(width > static_cast<int>(text.size()) ? width - text.size() : 0, '0') + text;
}

struct Written {
  std::string folder;  // the persistent data folder; the files lie in its "Bundles" folder
  // somePath and someAlias belong to the same asset, so both single-key lookups aim at one entry.
  std::string somePath;
  std::string someAlias;
  // A spread of paths and aliases over the whole catalogue, for lookups of many keys.
  std::vector<std::string> paths, aliases;
  uintmax_t fileSize = 0;  // both files
};

// Writes a catalogue of `assets` assets into `folder`/Bundles with the content builder.
Written WriteFixture(const std::string& folder, int assets) {
  // Both divisions round down: 10,000 assets give 2,500 assets and 250 bundles per package, and a
  // remainder of `assets` is dropped. At least one bundle is kept because the asset loop below
  // takes a modulo by this count.
  const int assetsPerPackage = assets / kPackages;
  const int bundlesPerPackage = std::max(1, assetsPerPackage / kAssetsPerBundle);
  Written out;
  out.folder = folder;
  tools::CatalogDescription description;
  for (int p = 0; p < kPackages; ++p) {
    tools::PackageDescription package;
    package.name = "package_" + std::to_string(p);
    package.def = p == 0 ? 1 : 0;
    for (int b = 0; b < bundlesPerPackage; ++b) {
      tools::BundleDescription bundle;
      bundle.name = package.name + "_bundle_" + Padded(b, 5) + ".bundle";
      // The hash is taken over the bundle's name, because these bundles are only described and
      // have no bytes of their own. Distinct names thus get hashes of a realistic form.
      bundle.hash = Util::ComputeHash(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bundle.name.data()), bundle.name.size()));
      bundle.size = 1000 + b;
      bundle.tags = {"tag_" + std::to_string(b % 7)};
      // Dependencies are indexes of bundles in the same package. Both are lower than b, so no
      // cycle can arise: bundle 10 depends on 9 and 5. Through b - 1 a bundle reaches all the
      // lower ones, which makes for long dependency chains.
      if (b > 0) bundle.rawDeps.push_back(b - 1);
      if (b > 1) bundle.rawDeps.push_back(b / 2);
      package.bundles.push_back(std::move(bundle));
    }
    for (int d = 0; d < kDirsPerPackage; ++d) {
      package.dirs.push_back("Assets/ResRaw/Content/" + package.name + "/Folder_" + Padded(d, 3));
    }
    // Runs after the bundles and folders are filled, since each asset takes its folder and bundle
    // from those lists in turn. With 250 bundles and 200 folders, asset 250 lands in folder 50 and
    // bundle 0.
    for (int a = 0; a < assetsPerPackage; ++a) {
      tools::AssetDescription asset;
      // Numbers run on across the packages, so names and addresses stay distinct in the whole
      // catalogue: with 2,500 assets per package, asset 0 of package 1 is number 2500.
      const int number = p * assetsPerPackage + a;
      asset.dir = package.dirs[a % kDirsPerPackage];
      asset.name = "element_icon_sprite_" + Padded(number, 7) + ".png";
      asset.bundle = package.bundles[a % bundlesPerPackage].name;
      asset.address = "ui/" + package.name + "/element_icon_" + Padded(number, 7);
      package.assets.push_back(std::move(asset));
    }
    description.packages.push_back(std::move(package));
  }
  const auto written = tools::WriteCatalog(description, folder + "/Bundles");
  out.fileSize = fs::file_size(written.packagesPath) + fs::file_size(written.versionPath);
  // Takes the single-key asset from the middle of the third package rather than from either end of
  // the catalogue; at 10,000 assets that is asset 1250 of package 2, number 6250.
  const auto& asset = description.packages[2].assets[static_cast<size_t>(assetsPerPackage / 2)];
  out.somePath = asset.dir + "/" + asset.name;
  out.someAlias = *asset.address;
  constexpr int kSpread = 1024;
  // Turns through the packages and strides through each one's assets: i = 1 gives package 1 and
  // asset 7919 % 2500 = 419 at 10,000 assets. The stride shares no factor with 2500, so no key
  // repeats there within the 1024 steps.
  for (int i = 0; i < kSpread; ++i) {
    const auto& package = description.packages[static_cast<size_t>(i % kPackages)];
    const auto& spread = package.assets[static_cast<size_t>(i * 7919) % package.assets.size()];
    out.paths.push_back(spread.dir + "/" + spread.name);
    out.aliases.push_back(*spread.address);
  }
  return out;
}

// --- the reference ----------------------------------------------------------------------

// All texts of a catalogue, back to back; a text is an offset and a length.
struct Text {
  // An offset stays right when the arena reallocates while growing or when the whole catalogue is
  // moved, where a pointer or view could dangle. Being 32 bits wide, it limits the arena to 4 GiB.
  uint32_t at = 0;
  uint32_t size = 0;
};

// Filled once by ReadReference and only read after that. It may be moved but not copied: byNumber
// points into the asset vectors, whose elements keep their addresses in a move, while a copy would
// still point at the source.
struct FlatCatalog {
  std::string arena;
  struct Asset {
    // The path stays empty until ReadReference's second pass. The two integers are indexes into
    // the bundles and dirs of the asset's own package.
    Text name, address, path;
    int32_t bundle = 0, dir = 0;
  };
  struct Bundle {
    Text name, hash;
    int32_t size = 0;
    std::vector<Text> tags;
    std::vector<int32_t> deps;
  };
  struct Package {
    Text name;
    int32_t def = 0;
    std::vector<Text> dirs;
    std::vector<Asset> assets;
    std::vector<Bundle> bundles;
  };
  Text versionHash;
  std::vector<Package> packages;
  // Open addressing over asset numbers; every path, alias stem and address is a key.
  std::vector<const Asset*> byNumber;
  // Runs parallel to slotKeys and has the same length, which must be a power of two because Put
  // and Find wrap with a mask. At least one slot has to stay free, or a search for an absent key
  // would not end.
  std::vector<uint32_t> slots;  // asset number + 1; 0 is free
  std::vector<Text> slotKeys;

  // The view holds only until the next Store, which may move the arena.
  std::string_view View(Text t) const { return std::string_view(arena).substr(t.at, t.size); }
  Text Store(std::string_view s) {
    const Text t{static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(s.size())};
    arena.append(s);
    return t;
  }
  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  // Probes linearly from the hashed slot to a free one or to an equal key. An equal key is
  // overwritten, so the last asset put under a text wins. Full texts are compared because
  // different keys can share a slot.
  void Put(Text key, uint32_t number) {
    const size_t mask = slots.size() - 1;
    for (size_t slot = Hash(View(key)) & mask;; slot = (slot + 1) & mask) {
      if (slots[slot] == 0 || View(slotKeys[slot]) == View(key)) {
        slots[slot] = number + 1;
        slotKeys[slot] = key;
        return;
      }
    }
  }
  // Follows the same probe order as Put. Slots are not emptied again, so the first free one proves
  // the key absent and gives null.
  const Asset* Find(std::string_view key) const {
    const size_t mask = slots.size() - 1;
    for (size_t slot = Hash(key) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
      if (View(slotKeys[slot]) == key) return byNumber[slots[slot] - 1];
    }
    return nullptr;
  }
};

// The conversion throws a simdjson error if the element is not a string. The view points into the
// parser's memory, so callers store the text before the parser is used again.
std::string_view Str(simdjson::dom::element e) { return std::string_view(e); }
int32_t Int(simdjson::dom::element e) { return static_cast<int32_t>(int64_t(e)); }

// Works in two passes: the first parses the JSON into packages and counts the assets, the second
// joins the paths and fills the index. The second must wait until the asset vectors have stopped
// growing, because the index keeps pointers to their elements.
FlatCatalog ReadReference(const std::string& folder) {
  FlatCatalog catalog;
  simdjson::dom::parser parser;
  {
    const auto bytes = simdjson::padded_string::load(folder + "/Bundles/version.json").value();
    // The hash is copied into the arena at once, because the second parse below reuses the parser
    // and invalidates this document. It names the packages file to open.
    catalog.versionHash = catalog.Store(Str(parser.parse(bytes)["Hash"]));
  }
  const std::string packagesPath = folder + "/Bundles/packages_" + std::string(catalog.View(catalog.versionHash)) + ".json";
  // simdjson reads somewhat past the end of its input, which the padded string allows for. A file
  // that can't be read makes value() throw.
  const auto bytes = simdjson::padded_string::load(packagesPath).value();
  // Room for the texts of the file, which are no longer decoded than they are in JSON. The joined
  // paths appended in the second pass can still make the arena grow.
  catalog.arena.reserve(bytes.size());
  simdjson::dom::element root = parser.parse(bytes);
  size_t assetCount = 0;
  for (auto package : root["Packages"].get_array()) {
    auto& p = catalog.packages.emplace_back();
    // Walks the fields in file order and compares keys, instead of looking each field up by name,
    // which would scan the object again for each one. Unknown fields are skipped and absent ones
    // keep their defaults.
    for (auto field : package.get_object()) {
      const std::string_view key = field.key;
      if (key == "Name") p.name = catalog.Store(Str(field.value));
      else if (key == "Def") p.def = Int(field.value);
      else if (key == "Dirs") {
        for (auto d : field.value.get_array()) p.dirs.push_back(catalog.Store(Str(d)));
      } else if (key == "Bundles") {
        p.bundles.reserve(field.value.get_array().size());
        for (auto item : field.value.get_array()) {
          auto& b = p.bundles.emplace_back();
          for (auto f : item.get_object()) {
            const std::string_view k = f.key;
            if (k == "Name") b.name = catalog.Store(Str(f.value));
            else if (k == "Hash") b.hash = catalog.Store(Str(f.value));
            else if (k == "Size") b.size = Int(f.value);
            else if (k == "Tags") {
              for (auto t : f.value.get_array()) b.tags.push_back(catalog.Store(Str(t)));
            } else if (k == "Deps") {
              for (auto d : f.value.get_array()) b.deps.push_back(Int(d));
            }
          }
        }
      } else if (key == "Assets") {
        p.assets.reserve(field.value.get_array().size());
        for (auto item : field.value.get_array()) {
          auto& a = p.assets.emplace_back();
          for (auto f : item.get_object()) {
            const std::string_view k = f.key;
            if (k == "Name") a.name = catalog.Store(Str(f.value));
            else if (k == "Bundle") a.bundle = Int(f.value);
            else if (k == "Dir") a.dir = Int(f.value);
            else if (k == "Address") a.address = catalog.Store(Str(f.value));
          }
        }
      }
    }
    assetCount += p.assets.size();
  }
  // Each asset puts up to three keys, and the doubling goes on until there are twice as many
  // slots, so the table is at most half full. For 100,000 assets the bound is 600,000, which gives
  // 1,048,576 slots for 300,000 keys. Doubling from 16 also keeps the power of two the mask needs.
  size_t slots = 16;
  while (slots < assetCount * 3 * 2) slots *= 2;
  catalog.slots.assign(slots, 0);
  catalog.slotKeys.resize(slots);
  catalog.byNumber.reserve(assetCount);
  for (auto& p : catalog.packages) {
    for (auto& a : p.assets) {
      const auto number = static_cast<uint32_t>(catalog.byNumber.size());
      catalog.byNumber.push_back(&a);
      const Text dir = p.dirs[static_cast<size_t>(a.dir)];
      // The path, with its alias stem as a prefix of it.
      const std::string path = std::string(catalog.View(dir)) + "/" + std::string(catalog.View(a.name));
      // The path was joined in a string of its own, since this append may move the arena and end
      // the views it was built from.
      a.path = catalog.Store(path);
      // The stem needs no storage of its own, being the path cut before the last dot of the file
      // name. A 42-character folder and "element_icon_sprite_0000000.png", with its dot at 27,
      // give 42 + 1 + 27 = 70 of the path's 74 characters. Without a dot the stem is the whole
      // path, and its Put just rewrites the same entry.
      const size_t dot = catalog.View(a.name).rfind('.');
      const Text stem{a.path.at, dot == std::string_view::npos ? a.path.size : dir.size + 1 + static_cast<uint32_t>(dot)};
      catalog.Put(a.path, number);
      catalog.Put(stem, number);
      catalog.Put(a.address, number);
    }
  }
  return catalog;
}

// --- one load in a fresh process --------------------------------------------------------

size_t StatusKiB(const char* field) {
  // Opened anew on each call, because the kernel makes up the contents when they are read.
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    // The field is passed with its colon, as in "VmHWM:". The cut skips the tab after it, and
    // stoul passes over the spaces and stops before "kB". A field that is not found gives 0.
    if (line.compare(0, length, field) == 0) return std::stoul(line.substr(length + 1));
  }
  return 0;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  // glibc counts large blocks that it maps directly in hblkhd and not in uordblks; without the
  // sum, big arrays such as the index would be missing.
  return info.uordblks + info.hblkhd;
}

// Prints "<ms> <peak RSS growth bytes> <heap held bytes>" for one load.
int RunChild(const std::string& variant, const std::string& folder) {
  engine::Application::SetPersistentDataPath(folder);
  const std::string probe = Const::SavePath();  // formed before the measurement
  // The temporary stream is flushed and closed at the end of this statement, so the reset has
  // taken effect before the baseline is read on the next line.
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak RSS to the RSS now
  const size_t rssBefore = StatusKiB("VmHWM:");
  const size_t heapBefore = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  // Declared outside the branch so that the reference is still alive when the held heap is read
  // below. Its parser and file bytes are gone by then, so they count towards the peak but not
  // towards the held figure.
  FlatCatalog reference;
  if (variant == "reference") {
    reference = ReadReference(folder);
    benchmark::DoNotOptimize(reference.Find("x"));
  } else {
    Addressable::Load();
    benchmark::DoNotOptimize(Addressable::GetVersionData());
  }
  // The clock stops before /proc is read, which keeps the measuring out of the load time.
  const auto end = std::chrono::steady_clock::now();
  const size_t peak = StatusKiB("VmHWM:");
  const size_t held = HeapInUse() - heapBefore;
  std::printf("%.3f %zu %zu\n", std::chrono::duration<double, std::milli>(end - start).count(),
              (peak - rssBefore) * 1024, held);
  return 0;
}

// Dirty pages are not dropped by the advice alone, so the file is synced first; a freshly written
// fixture could otherwise stay cached in part. A file that does not open is passed over.
void DropFromPageCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

struct Sample {
  // Milliseconds; the two figures below are in bytes.
  double ms = 0;
  double peak = 0;
  double held = 0;
};

// Starts this program again with --child and parses the one line that RunChild prints. A new
// process gives each load an untouched heap and its own peak RSS, which repeated loads in one
// process would blur.
Sample RunInChild(const std::string& self, const std::string& variant, const Written& fixture, bool cold) {
  if (cold) {
    for (const auto& entry : fs::directory_iterator(fixture.folder + "/Bundles")) DropFromPageCache(entry.path());
  }
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  // The child sends its standard output into the pipe and replaces itself. If that fails it leaves
  // through _exit, which does not flush the stdio buffer inherited from the parent, and status 127
  // turns into the exception below.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(self.c_str(), self.c_str(), "--child", variant.c_str(), fixture.folder.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  // Reads until end of file, which comes only once all write ends are closed; that is why the
  // parent closed its own first. Draining the pipe before waiting also means the child can't block
  // on a full one.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Sample sample;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf %lf", &sample.ms, &sample.peak, &sample.held) != 3) {
    throw std::runtime_error("child load failed: " + text);
  }
  return sample;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

// Takes its values by copy, so sorting leaves the caller's order alone. The list must not be
// empty. Five values give the third as the median, and an even count gives the upper of the middle
// two.
Spread Of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

void LoadTable(const std::string& self, const std::vector<Written>& fixtures, const std::vector<int>& sizes,
               int repeats) {
  std::printf("\nCatalogue load, fresh process per load, %d interleaved repeats: median [min-max]\n", repeats);
  // The goals are only printed beside the figures; nothing here fails when one is missed.
  std::printf("goals: cold load <= 1.0x reference at 100k and 1M; at 1M peak RSS <= 3x file, heap held <= 2x file\n");
  std::printf("%-9s %-5s %-10s %28s %28s %6s %12s %12s %12s %12s\n", "assets", "cache", "file MiB", "catalogue ms",
              "reference ms", "ratio", "peak MiB", "ref peak", "held MiB", "ref held");
  constexpr double kMiB = 1024.0 * 1024.0;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    // Cold goes first, and its last load leaves the files in the page cache, so the warm rounds
    // need no warming of their own.
    for (const bool cold : {true, false}) {
      std::vector<Sample> catalogue, reference;
      for (int r = 0; r < repeats; ++r) {
        // The two variants alternate within a repeat, so that a slow drift of the machine touches
        // both alike.
        catalogue.push_back(RunInChild(self, "catalogue", fixtures[i], cold));
        reference.push_back(RunInChild(self, "reference", fixtures[i], cold));
      }
      // Picks one field out of the samples by member pointer, so each figure gets its own median
      // and range; the medians in a row may come from different repeats.
      auto column = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const auto& s : samples) values.push_back(s.*field);
        return Of(values);
      };
      const Spread ms = column(catalogue, &Sample::ms), refMs = column(reference, &Sample::ms);
      const Spread peak = column(catalogue, &Sample::peak), refPeak = column(reference, &Sample::peak);
      const Spread held = column(catalogue, &Sample::held), refHeld = column(reference, &Sample::held);
      const double file = static_cast<double>(fixtures[i].fileSize);
      char catalogueText[64], referenceText[64];
      std::snprintf(catalogueText, sizeof catalogueText, "%.1f [%.1f-%.1f]", ms.median, ms.low, ms.high);
      std::snprintf(referenceText, sizeof referenceText, "%.1f [%.1f-%.1f]", refMs.median, refMs.low, refMs.high);
      // A memory figure is printed in MiB and again as a multiple of the file size: 6 + 1 + 4 + 1
      // characters fill the 12-wide columns of the header.
      std::printf("%-9d %-5s %-10.1f %28s %28s %6.2f %6.1f %4.1fx %6.1f %4.1fx %6.1f %4.1fx %6.1f %4.1fx\n", sizes[i],
                  cold ? "cold" : "warm", file / kMiB, catalogueText, referenceText, ms.median / refMs.median,
                  peak.median / kMiB, peak.median / file, refPeak.median / kMiB, refPeak.median / file,
                  held.median / kMiB, held.median / file, refHeld.median / kMiB, refHeld.median / file);
      // Shows each row as soon as it is measured, even when the output goes to a file or pipe and
      // would be held back.
      std::fflush(stdout);
    }
  }
}

// --- lookups, in-process ----------------------------------------------------------------

const Written* gLookupFixture = nullptr;

void BM_LookupByPath(benchmark::State& state) {
  // Checked before timing, so that a missing key is reported as an error and the loop does not
  // run, instead of a quick miss passing for a fast lookup.
  if (!Addressable::GetAssetInfo(gLookupFixture->somePath)) state.SkipWithError("path not found");
  for (auto _ : state) benchmark::DoNotOptimize(Addressable::GetAssetInfo(gLookupFixture->somePath));
}
BENCHMARK(BM_LookupByPath);

void BM_LookupByAlias(benchmark::State& state) {
  if (!Addressable::GetAssetInfo(gLookupFixture->someAlias)) state.SkipWithError("alias not found");
  for (auto _ : state) benchmark::DoNotOptimize(Addressable::GetAssetInfo(gLookupFixture->someAlias));
}
BENCHMARK(BM_LookupByAlias);

// The same over a spread of keys: one key's place in the tables is luck, good or bad.
void LookupSpread(benchmark::State& state, const std::vector<std::string>& keys) {
  // Checks all the keys before the timed loop, which also touches their table entries once.
  for (const auto& key : keys) {
    if (!Addressable::GetAssetInfo(key)) state.SkipWithError("key not found");
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Addressable::GetAssetInfo(keys[next]));
    // The step to the next key is part of the time measured, unlike in the single-key benchmarks.
    next = (next + 1) % keys.size();
  }
}

void BM_LookupByPathSpread(benchmark::State& state) { LookupSpread(state, gLookupFixture->paths); }
BENCHMARK(BM_LookupByPathSpread);

void BM_LookupByAliasSpread(benchmark::State& state) { LookupSpread(state, gLookupFixture->aliases); }
BENCHMARK(BM_LookupByAliasSpread);

void BM_ReferenceLookupByAlias(benchmark::State& state) {
  // Google Benchmark may call this function several times while it settles the iteration count;
  // being static, the reference is read only on the first call.
  static const FlatCatalog reference = ReadReference(gLookupFixture->folder);
  if (!reference.Find(gLookupFixture->someAlias)) state.SkipWithError("alias not found");
  for (auto _ : state) benchmark::DoNotOptimize(reference.Find(gLookupFixture->someAlias));
}
BENCHMARK(BM_ReferenceLookupByAlias);

std::vector<int> ParseSizes(const std::string& text) {
  std::vector<int> sizes;
  size_t at = 0;
  while (at < text.size()) {
    // Without a further comma the count passed to substr is huge and is cut at the end of the
    // text, so the last number needs no case of its own. An empty text gives an empty list.
    const size_t comma = text.find(',', at);
    sizes.push_back(std::stoi(text.substr(at, comma - at)));
    at = comma == std::string::npos ? text.size() : comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: the child has to load and print only, without writing fixtures or starting
  // the benchmark library.
  if (argc == 4 && std::string(argv[1]) == "--child") return RunChild(argv[2], argv[3]);

  std::vector<int> sizes = {10000, 100000, 1000000};
  int repeats = 5;
  std::vector<char*> rest;
  // Takes out this program's own two flags so that the benchmark library sees only the rest. The
  // program name at index 0 stays, because Initialize expects it there.
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--sizes=", 0) == 0) sizes = ParseSizes(arg.substr(8));
    else if (arg.rfind("--repeats=", 0) == 0) repeats = std::max(1, std::stoi(arg.substr(10)));
    else rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  const fs::path root = fs::temp_directory_path() / ("catalog_bench_" + std::to_string(::getpid()));
  std::vector<Written> fixtures;
  for (const int size : sizes) fixtures.push_back(WriteFixture((root / std::to_string(size)).string(), size));

  // Lookups on the 100k catalogue (or the largest one asked for below it).
  size_t lookup = 0;
  // The last listed size at or below 100,000 wins, which is index 1 for the default sizes; if none
  // qualifies, index 0 stays.
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] <= 100000) lookup = i;
  }
  // Points into fixtures, which must not grow from here on.
  gLookupFixture = &fixtures[lookup];
  // The path has to be set before Load, which takes the catalogue from the folder under it.
  engine::Application::SetPersistentDataPath(gLookupFixture->folder);
  Addressable::Load();
  std::printf("lookups on the %d-asset catalogue (goal: no slower than 26 ns by path, 28 ns by alias)\n",
              sizes[lookup]);
  benchmark::RunSpecifiedBenchmarks();

  // The link gives the full path of this executable, which execl needs since it does not search
  // PATH; argv[0] may be a bare name.
  LoadTable(fs::read_symlink("/proc/self/exe").string(), fixtures, sizes, repeats);

  std::error_code error;
  // The error_code form keeps a failed clean-up from throwing after the results are printed.
  fs::remove_all(root, error);
  benchmark::Shutdown();
  return 0;
}
