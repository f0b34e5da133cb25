#pragma once
// The loaded catalogue and its lookups. `Addressable` holds the current implementation
// through which the whole asset system asks; each `Addressable::Load` builds a new one
// from the cached catalogue files and installs it only when it loaded. Before the first
// successful load every lookup answers nothing. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/catalog/asset_info.h"
#include "assets/catalog/catalog_records.h"
#include "assets/catalog/version_data_reader.h"

namespace engine {
class Type;
}

namespace Ostrel::Asset {

using AssetInfoPtr = std::shared_ptr<AssetInfo>;
using BundleInfoPtr = std::shared_ptr<BundleInfo>;

class IAddressableImpl {
 public:
  virtual ~IAddressableImpl() = default;
  virtual void Load() = 0;
  virtual void UpdateBundleInfo(std::string_view bundleName) = 0;
  virtual std::shared_ptr<VersionData> GetVersionData() = 0;
  virtual std::shared_ptr<PackageData> GetPackageData(std::string_view packageName) = 0;
  virtual AssetInfoPtr GetAssetInfo(std::string_view path, const engine::Type* type) = 0;
  virtual BundleInfoPtr GetBundleInfo(const AssetInfoPtr& assetInfo) = 0;
  virtual BundleInfoPtr GetBundleInfo(const std::shared_ptr<BundleData>& bundleData) = 0;
  virtual std::vector<BundleInfoPtr> GetAllBundleInfo() = 0;
  virtual std::vector<BundleInfoPtr> GetAllDependBundleInfos(const AssetInfoPtr& assetInfo) = 0;
};

// The implementation over a VersionDataReader, with one description per request key and
// per bundle name.
class AddressableRuntimeImpl final : public IAddressableImpl {
 public:
  static std::shared_ptr<IAddressableImpl> CreateInstance();

  // Builds a new index; when that throws, the index loaded before stays. The descriptions
  // handed out before stay the answers to their request keys.
  void Load() override;
  // Empty name: every cached bundle description chooses its place anew; otherwise only the
  // description of that name, when there is one.
  void UpdateBundleInfo(std::string_view bundleName) override;
  std::shared_ptr<VersionData> GetVersionData() override;
  // The first package of that name in file order.
  std::shared_ptr<PackageData> GetPackageData(std::string_view packageName) override;
  // Alias first, then path; the same object for every request of one key. Unknown path:
  // nullptr, and nothing is cached.
  AssetInfoPtr GetAssetInfo(std::string_view path, const engine::Type* type) override;
  // Throws std::invalid_argument "BundleData NOT NULL!" when the asset or its bundle is
  // not indexed.
  BundleInfoPtr GetBundleInfo(const AssetInfoPtr& assetInfo) override;
  // Throws std::invalid_argument "BundleData NOT NULL!" for a null record.
  BundleInfoPtr GetBundleInfo(const std::shared_ptr<BundleData>& bundleData) override;
  std::vector<BundleInfoPtr> GetAllBundleInfo() override;
  // The asset's bundle, then the bundles of its dependency list (one level).
  std::vector<BundleInfoPtr> GetAllDependBundleInfos(const AssetInfoPtr& assetInfo) override;

  // A bundle in the cache with its full size is loaded from there, else one the shipped
  // content holds from there, else from the content server.
  static BundleLoadMode GetBundleLoadMode(const BundleData& bundleData);

 private:
  BundleInfoPtr CreateBundleInfo(const std::shared_ptr<BundleData>& bundleData);

  // The request key path + "[" + type name + "]" names one record and one type name: the
  // descriptions are kept by the two, so that a repeated request neither forms nor hashes
  // the key's text.
  struct DescriptionKey {
    const AssetData* record;
    std::string typeName;
  };
  struct DescriptionKeyView {
    const AssetData* record;
    std::string_view typeName;
  };
  struct DescriptionHash {
    using is_transparent = void;
    size_t operator()(const DescriptionKeyView& key) const;
    size_t operator()(const DescriptionKey& key) const { return (*this)(DescriptionKeyView{key.record, key.typeName}); }
  };
  struct DescriptionEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.record == b.record && std::string_view(a.typeName) == std::string_view(b.typeName);
    }
  };

  std::unique_ptr<VersionDataReader> _versionDataReader;
  std::unordered_map<DescriptionKey, AssetInfoPtr, DescriptionHash, DescriptionEqual> _assetInfos;
  // By request key, the descriptions made before this implementation loaded again.
  std::unordered_map<std::string, AssetInfoPtr> _earlierAssetInfos;
  std::unordered_map<std::string, BundleInfoPtr> _bundleInfos;
};

class Addressable {
 public:
  using Factory = std::function<std::shared_ptr<IAddressableImpl>()>;

  Addressable() = delete;

  // The factory of the next Load; AddressableRuntimeImpl::CreateInstance by default.
  static Factory& CreateHandler();

  // Makes a new implementation and loads it; it becomes the current one only when its
  // load succeeded. A failed load throws and leaves the catalogue loaded before in place.
  static void Load();
  // True once a load has succeeded.
  static bool IsLoaded();

  static void UpdateBundleInfo(std::string_view bundleName);
  static std::shared_ptr<VersionData> GetVersionData();
  static std::shared_ptr<PackageData> GetPackageData(std::string_view packageName);
  static AssetInfoPtr GetAssetInfo(std::string_view path, const engine::Type* type = nullptr);
  static BundleInfoPtr GetBundleInfo(const AssetInfoPtr& assetInfo);
  static BundleInfoPtr GetBundleInfo(const std::shared_ptr<BundleData>& bundleData);
  static std::vector<BundleInfoPtr> GetAllBundleInfo();
  static std::vector<BundleInfoPtr> GetAllDependBundleInfos(const AssetInfoPtr& assetInfo);
  // The bundles whose place is the shipped content, in catalogue order.
  static std::vector<BundleInfoPtr> GetCanUnpackBundles();
  // The bundles whose place is the content server, in catalogue order.
  static std::vector<BundleInfoPtr> GetCanDownloadBundles();
};

}  // namespace Ostrel::Asset
