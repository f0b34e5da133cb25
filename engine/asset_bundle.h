#pragma once
// Bundles loaded from bundle files (bundle_format.h). A bundle is loaded from a file path
// at once or in a later frame (async_operation.h); a file that is missing, truncated,
// corrupted or foreign yields no bundle, with the reason given to the caller and written
// to the engine log as a warning (the caller decides whether it is an error). Assets are
// loaded by their full path and a type, alone or with their sub-assets, at once or in a
// later frame. The engine owns bundles and the objects loaded from them; `Unload(true)`
// destroys those objects (their handles read as null), `Unload(false)` leaves them alive.
// A loaded bundle keeps its file's bytes (an object loaded from it copies its own); after
// the unload of a big one they are given back in slices over the next frames, within 2 ms
// a frame. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async_operation.h"
#include "engine/bundle_format.h"
#include "engine/file_util.h"
#include "engine/handle.h"
#include "engine/object.h"

namespace engine {

class AssetBundleCreateRequest;
class AssetBundleRequest;

class AssetBundle final : public Object {
  struct Key {};

 public:
  // `content` views `file`, which the bundle keeps: loads copy an asset's bytes from it.
  AssetBundle(Key, std::string path, std::unique_ptr<const std::string> file, BundleContentView content);

  // The bundle in the file, or a null handle; `error`, when given, receives the reason.
  static Handle<AssetBundle> LoadFromFile(const std::string& path, std::string* error = nullptr);
  // Reads the file in pieces of 1 MiB, checksumming them as they come, from the pump of
  // the next frame on, as many per frame as all bundle reads together fit into 4 ms (at
  // least four); the bundle is made in the pump that reads the last piece. A request that
  // nobody holds any more stops reading and gives no bundle.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
  // Bundles loaded and not unloaded, in load order.
  static std::vector<Handle<AssetBundle>> GetAllLoadedAssetBundles();

  const std::string& FilePath() const { return _path; }
  bool isStreamedSceneAssetBundle() const { return _content.kind == BundleKind::Scenes; }
  bool Contains(const std::string& name) const;
  // Entry names of an asset bundle (empty for a scene bundle), in file order.
  std::vector<std::string> GetAllAssetNames() const;
  // Scene paths of a scene bundle (empty for an asset bundle), in file order.
  std::vector<std::string> GetAllScenePaths() const;

  // The asset named `name` (full path) as `type`, or a null handle: the main object when
  // its type matches (nullptr matches any), else its first sub-asset that matches. The
  // same entry gives the same object until the bundle is unloaded with its objects. A main
  // object is named after its file name without folders and extension ("Icon" for
  // "Assets/UI/Icon.png"), a sub-asset by its own name.
  Handle<Object> LoadAsset(const std::string& name, const Type* type = nullptr);
  template <class T>
  Handle<T> LoadAsset(const std::string& name) {
    return Handle<T>(std::dynamic_pointer_cast<T>(LoadAsset(name, &TypeOf<T>()).Lock()));
  }
  // The main object and its sub-assets whose type matches `type` (nullptr: all), main
  // first; empty when the bundle has no such asset.
  std::vector<Handle<Object>> LoadAssetWithSubAssets(const std::string& name, const Type* type = nullptr);
  // The same loads, finished in the pump of the next frame.
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(const std::string& name, const Type* type = nullptr);
  std::shared_ptr<AssetBundleRequest> LoadAssetWithSubAssetsAsync(const std::string& name,
                                                                  const Type* type = nullptr);

  // Unloads the bundle (its handles read as null); with `unloadAllLoadedObjects` the objects
  // loaded from it are destroyed too. Pending asset requests of the bundle then give none.
  void Unload(bool unloadAllLoadedObjects);

  // Internal: the scene entry for SceneLoading; nullptr when the bundle holds none.
  const BundleEntryView* FindScene(const std::string& nameOrPath) const;

 private:
  friend class AssetBundleCreateRequest;
  struct Loaded;
  // Decodes the bytes of the file at `path` (nothing: it could not be read) and registers
  // the bundle, which keeps them, or logs and reports why there is none. The decode reads
  // the index only: payloads stay where the file's bytes are.
  static Handle<AssetBundle> FromBytes(const std::string& path, std::optional<std::string> bytes,
                                       const std::optional<std::uint32_t>& checksum, std::string* error);
  const BundleEntryView* FindEntry(const std::string& name) const;
  std::shared_ptr<Object> MainObject(std::size_t entry);
  std::shared_ptr<Object> SubObject(std::size_t entry, std::size_t sub);
  std::shared_ptr<AssetBundleRequest> ScheduleLoad(const std::string& name, const Type* type, bool withSubAssets);

  std::string _path;
  std::unique_ptr<const std::string> _file;  // the file's bytes, which `_content` views
  BundleContentView _content;
  std::vector<std::shared_ptr<Loaded>> _loaded;  // per entry, made on first load
};

class AssetBundleCreateRequest final : public AsyncOperation {
  struct Key {};

 public:
  AssetBundleCreateRequest(Key, std::string path) : _path(std::move(path)) {}
  // The loaded bundle, or null; finishes the load in this call when it has not finished.
  Handle<AssetBundle> assetBundle();
  // Why no bundle was loaded; empty when one was (or the load has not finished).
  const std::string& error() const { return _error; }

 private:
  friend class AssetBundle;
  void Execute() override;
  bool Advance(bool wanted) override;
  // Reads pieces while `more` allows; true at the end of the file or on a read error.
  bool ReadPieces(const std::function<bool()>& more);
  std::string _path;
  Handle<AssetBundle> _bundle;
  std::string _error;
  // ---- The read in pieces
  FileDescriptor _file;
  bool _opened = false;
  bool _readFailed = false;
  bool _readDone = false;
  bool _cancelled = false;
  std::string _bytes;
  std::size_t _expected = 0;  // the file's length when it was opened
  std::uint32_t _checksum = 0;
  std::size_t _checksummed = 0;  // bytes of `_bytes` the checksum covers
};

class AssetBundleRequest final : public AsyncOperation {
  struct Key {};

 public:
  AssetBundleRequest(Key, Handle<AssetBundle> bundle, std::string name, const Type* type, bool withSubAssets)
      : _bundleHandle(std::move(bundle)), _name(std::move(name)), _type(type), _withSubAssets(withSubAssets) {}
  // The loaded object (the first of `allAssets` for a load with sub-assets), or null;
  // finishes the load in this call when it has not finished.
  Handle<Object> asset();
  std::vector<Handle<Object>> allAssets();

 private:
  friend class AssetBundle;
  void Execute() override;
  Handle<AssetBundle> _bundleHandle;
  std::string _name;
  const Type* _type;
  bool _withSubAssets;
  std::vector<Handle<Object>> _result;
};

}  // namespace engine
