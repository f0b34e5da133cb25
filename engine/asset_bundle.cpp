#include "engine/asset_bundle.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>

#include "engine/asset_object.h"
#include "engine/frame_budget.h"
#include "engine/file_util.h"
#include "engine/log.h"
#include "engine/player.h"
#include "engine/reset.h"
#include "engine/scene_loading.h"

namespace engine {

struct AssetBundle::Loaded {
  std::shared_ptr<Object> main;
  std::vector<std::shared_ptr<Object>> subs;
};

namespace {

struct BundleState {
  // Loaded, in load order. Unloaded ones leave in batches: the list is closed up once it
  // holds as many unloaded entries as loaded ones, so unloading n bundles costs O(n).
  std::vector<std::shared_ptr<AssetBundle>> bundles;
  std::size_t unloaded = 0;
  std::vector<std::shared_ptr<Object>> kept;  // objects left alive by Unload(false)
};

void ResetBundles();

BundleState& State() {
  static BundleState state;
  static const bool hooked = (AddResetHook(&ResetBundles), true);
  (void)hooked;
  return state;
}

void ResetBundles() {
  auto& s = State();
  const auto bundles = s.bundles;
  for (const auto& b : bundles) b->Unload(true);
  for (const auto& o : s.kept) DestroyImmediate(o.get());
  s = BundleState{};
}

constexpr std::size_t kReadPiece = 1024 * 1024;

struct ReadBudgetState {
  FrameBudget budget{std::chrono::milliseconds(4), 4};
};

FrameBudget& ReadBudget() { return ProcessState<ReadBudgetState>().budget; }

// A large file buffer is given back a few MiB a frame: its pages are released in slices
// (the buffer stays allocated but holds no memory), then the buffer itself is freed, which
// is cheap by then. Freeing a 100 MiB buffer at once takes about 20 ms.
constexpr std::size_t kReleasePiece = 4 * 1024 * 1024;
constexpr std::size_t kReleaseAtOnce = 8 * 1024 * 1024;  // smaller buffers are freed at once

struct PageReleaseState {
  struct Pending {
    std::unique_ptr<const std::string> bytes;
    std::size_t released = 0;  // bytes of its whole pages released so far
  };
  std::deque<Pending> pending;
  FrameBudget budget{std::chrono::milliseconds(2), 1};
  bool registered = false;
};

void ReleasePages() {
  auto& state = ProcessState<PageReleaseState>();
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  while (!state.pending.empty() && state.budget.Left()) {
    auto& pending = state.pending.front();
    const auto begin = reinterpret_cast<std::uintptr_t>(pending.bytes->data());
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + pending.bytes->size()) / page * page;
    const std::uintptr_t from = first + pending.released;
    if (from < end) {
      const std::uintptr_t length = std::min<std::uintptr_t>(kReleasePiece, end - from);
      // The bytes are never read again; only whole pages inside them are given up.
      ::madvise(reinterpret_cast<void*>(from), length, MADV_DONTNEED);
      pending.released += length;
      if (from + length < end) continue;
    }
    state.pending.pop_front();
  }
}

// Frees `bytes` now when small, otherwise in slices from the pump of the coming frames.
void GiveBack(std::unique_ptr<const std::string> bytes) {
  if (!bytes || bytes->size() < kReleaseAtOnce) return;
  auto& state = ProcessState<PageReleaseState>();
  state.pending.push_back({std::move(bytes)});
  if (state.registered) return;
  state.registered = true;
  Player::AddPump(&ReleasePages);
}

// The object name of a main asset: its file name without folders and extension.
std::string ObjectName(std::string_view path) {
  std::string name(path.substr(path.find_last_of('/') + 1));
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

AssetBundle::AssetBundle(Key, std::string path, std::unique_ptr<const std::string> file, BundleContentView content)
    : Object(ObjectName(path)),
      _path(std::move(path)),
      _file(std::move(file)),
      _content(std::move(content)),
      _loaded(_content.entries.size()) {}

Handle<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::string* error) {
  return FromBytes(path, ReadFileBytes(path), std::nullopt, error);
}

Handle<AssetBundle> AssetBundle::FromBytes(const std::string& path, std::optional<std::string> bytes,
                                           const std::optional<std::uint32_t>& checksum, std::string* error) {
  std::string reason;
  std::unique_ptr<const std::string> file;
  std::optional<BundleContentView> content;
  if (!bytes) {
    reason = "cannot read the file";
  } else {
    // On the heap before decoding, so that the views stay valid when the bundle takes it.
    file = std::make_unique<const std::string>(std::move(*bytes));
    content = checksum ? DecodeBundleView(*file, &reason, *checksum) : DecodeBundleView(*file, &reason);
  }
  if (!content) {
    GiveBack(std::move(file));
    Debug::LogWarning("AssetBundle load failed: " + path + ": " + reason);
    if (error) *error = reason;
    return nullptr;
  }
  if (error) error->clear();
  auto bundle = std::make_shared<AssetBundle>(Key{}, path, std::move(file), std::move(*content));
  State().bundles.push_back(bundle);
  return Handle<AssetBundle>(bundle);
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
  auto request = std::make_shared<AssetBundleCreateRequest>(AssetBundleCreateRequest::Key{}, path);
  request->Schedule();
  return request;
}

std::vector<Handle<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  std::vector<Handle<AssetBundle>> out;
  for (const auto& b : State().bundles)
    if (b->IsAlive()) out.emplace_back(b);
  return out;
}

bool AssetBundle::Contains(const std::string& name) const { return FindEntry(name) != nullptr; }

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> names;
  if (isStreamedSceneAssetBundle()) return names;
  for (const auto& e : _content.entries) names.emplace_back(e.name);
  return names;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
  std::vector<std::string> names;
  if (!isStreamedSceneAssetBundle()) return names;
  for (const auto& e : _content.entries) names.emplace_back(e.name);
  return names;
}

const BundleEntryView* AssetBundle::FindEntry(const std::string& name) const {
  if (!IsAlive()) return nullptr;
  for (const auto& e : _content.entries)
    if (e.name == name) return &e;
  return nullptr;
}

const BundleEntryView* AssetBundle::FindScene(const std::string& nameOrPath) const {
  if (!IsAlive() || !isStreamedSceneAssetBundle()) return nullptr;
  for (const auto& e : _content.entries)
    if (e.name == nameOrPath || SceneLoading::SceneNameOf(e.name) == nameOrPath) return &e;
  return nullptr;
}

std::shared_ptr<Object> AssetBundle::MainObject(std::size_t entry) {
  auto& slot = _loaded[entry];
  if (!slot) slot = std::make_shared<Loaded>();
  if (!slot->main || !slot->main->IsAlive()) {
    const auto& e = _content.entries[entry];
    slot->main = AssetTypes::Create(e.type, ObjectName(e.name), std::string(e.bytes));
  }
  return slot->main;
}

std::shared_ptr<Object> AssetBundle::SubObject(std::size_t entry, std::size_t sub) {
  auto& slot = _loaded[entry];
  if (!slot) slot = std::make_shared<Loaded>();
  const auto& e = _content.entries[entry];
  if (slot->subs.size() < e.subAssets.size()) slot->subs.resize(e.subAssets.size());
  auto& object = slot->subs[sub];
  if (!object || !object->IsAlive()) {
    const auto& s = e.subAssets[sub];
    object = AssetTypes::Create(s.type, std::string(s.name), std::string(s.bytes));
  }
  return object;
}

Handle<Object> AssetBundle::LoadAsset(const std::string& name, const Type* type) {
  const BundleEntryView* e = isStreamedSceneAssetBundle() ? nullptr : FindEntry(name);
  if (!e) return nullptr;
  const auto index = static_cast<std::size_t>(e - _content.entries.data());
  if (auto main = MainObject(index); IsAssetOfType(*main, type)) return Handle<Object>(main);
  for (std::size_t i = 0; i < e->subAssets.size(); ++i)
    if (auto sub = SubObject(index, i); IsAssetOfType(*sub, type)) return Handle<Object>(sub);
  return nullptr;
}

std::vector<Handle<Object>> AssetBundle::LoadAssetWithSubAssets(const std::string& name, const Type* type) {
  std::vector<Handle<Object>> out;
  const BundleEntryView* e = isStreamedSceneAssetBundle() ? nullptr : FindEntry(name);
  if (!e) return out;
  const auto index = static_cast<std::size_t>(e - _content.entries.data());
  if (auto main = MainObject(index); IsAssetOfType(*main, type)) out.emplace_back(main);
  for (std::size_t i = 0; i < e->subAssets.size(); ++i)
    if (auto sub = SubObject(index, i); IsAssetOfType(*sub, type)) out.emplace_back(sub);
  return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::ScheduleLoad(const std::string& name, const Type* type,
                                                              bool withSubAssets) {
  auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
  auto request = std::make_shared<AssetBundleRequest>(AssetBundleRequest::Key{}, Handle<AssetBundle>(self), name,
                                                      type, withSubAssets);
  request->Schedule();
  return request;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& name, const Type* type) {
  return ScheduleLoad(name, type, false);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetWithSubAssetsAsync(const std::string& name,
                                                                            const Type* type) {
  return ScheduleLoad(name, type, true);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (!IsAlive()) return;
  auto self = shared_from_this();
  auto& state = State();
  for (const auto& slot : _loaded) {
    if (!slot) continue;
    std::vector<std::shared_ptr<Object>> objects = slot->subs;
    objects.insert(objects.begin(), slot->main);
    for (const auto& o : objects) {
      if (!o || !o->IsAlive()) continue;
      if (unloadAllLoadedObjects)
        DestroyImmediate(o.get());
      else
        state.kept.push_back(o);
    }
  }
  _loaded.clear();
  _content = {};
  GiveBack(std::move(_file));
  DestroyImmediate(this);
  if (++state.unloaded * 2 < state.bundles.size()) return;
  std::erase_if(state.bundles, [](const auto& b) { return !b->IsAlive(); });
  state.unloaded = 0;
}

// ---- Requests ------------------------------------------------------------------------

Handle<AssetBundle> AssetBundleCreateRequest::assetBundle() {
  Complete();
  return _bundle;
}

bool AssetBundleCreateRequest::ReadPieces(const std::function<bool()>& more) {
  if (_readDone || _readFailed) return true;
  if (!_opened) {
    _opened = true;
    _file = FileDescriptor::Open(_path, O_RDONLY);
    struct stat info {};
    if (!_file.IsOpen() || ::fstat(_file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      _readFailed = true;
      return true;
    }
    _expected = static_cast<std::size_t>(info.st_size);
    _bytes.reserve(_expected + 1);  // room for the probe past the end: no copy at the last piece
  }
  while (more()) {
    const std::size_t at = _bytes.size();
    // One byte past the length found at the open, so that the end shows as a short read
    // without zero-filling a whole piece for a small file.
    const std::size_t piece = at < _expected ? std::min(kReadPiece, _expected - at + 1) : kReadPiece;
    _bytes.resize(at + piece);
    const ssize_t got = _file.Read(_bytes.data() + at, piece);
    _bytes.resize(at + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) {
      _readFailed = true;
      return true;
    }
    // The checksum covers all but the file's last bytes, which are not known until its end.
    if (_bytes.size() > _checksummed + kBundleUnchecksummedTail) {
      const std::size_t upTo = _bytes.size() - kBundleUnchecksummedTail;
      _checksum = BundleChecksum(_checksum, std::string_view(_bytes).substr(_checksummed, upTo - _checksummed));
      _checksummed = upTo;
    }
    // A regular file reads short only at its end, which spares a slice for the empty read.
    if (static_cast<std::size_t>(got) < piece) {
      _readDone = true;
      _file.Close();
      return true;
    }
  }
  return false;
}

bool AssetBundleCreateRequest::Advance(bool wanted) {
  if (!wanted) {
    _cancelled = true;  // nobody takes the bundle: read no further
    return true;
  }
  return ReadPieces([] { return ReadBudget().Left(); });
}

void AssetBundleCreateRequest::Execute() {
  if (_cancelled) {
    _file.Close();
    GiveBack(std::make_unique<const std::string>(std::move(_bytes)));
    _error = "the load was given up";
    return;
  }
  ReadPieces([] { return true; });  // the rest at once, when the result is asked for early
  std::optional<std::string> bytes;
  if (!_readFailed) bytes = std::move(_bytes);
  std::string().swap(_bytes);
  const bool whole = _checksummed + kBundleUnchecksummedTail == (bytes ? bytes->size() : 0);
  const auto checksum = whole ? std::optional<std::uint32_t>(_checksum) : std::nullopt;
  _bundle = AssetBundle::FromBytes(_path, std::move(bytes), checksum, &_error);
}

Handle<Object> AssetBundleRequest::asset() {
  Complete();
  for (const auto& h : _result)
    if (h) return h;
  return nullptr;
}

std::vector<Handle<Object>> AssetBundleRequest::allAssets() {
  Complete();
  return _result;
}

void AssetBundleRequest::Execute() {
  auto* bundle = _bundleHandle.Get();
  if (!bundle) return;
  if (_withSubAssets) {
    _result = bundle->LoadAssetWithSubAssets(_name, _type);
    return;
  }
  if (auto h = bundle->LoadAsset(_name, _type)) _result.push_back(h);
}

}  // namespace engine
