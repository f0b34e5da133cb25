#pragma once
// What an update check found: the content server's version record when it differs from
// the loaded one, and the bundle records to download. Filled by the check, read by the
// launcher (download size) and applied by the version switch. Main thread only.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Ostrel::Asset {

struct BundleData;
struct VersionData;

// A set of bundle records by identity, enumerated in the order they were added.
class BundleDataSet {
 public:
  using value_type = std::shared_ptr<BundleData>;

  // Adds the record unless this very record is already there (or it is null). Returns
  // true when it was added.
  bool Add(std::shared_ptr<BundleData> bundle);
  bool Contains(const BundleData* bundle) const { return _members.count(bundle) != 0; }
  std::size_t Count() const { return _order.size(); }
  bool Empty() const { return _order.empty(); }
  void Clear();

  std::vector<value_type>::const_iterator begin() const { return _order.begin(); }
  std::vector<value_type>::const_iterator end() const { return _order.end(); }

 private:
  std::vector<value_type> _order;
  std::unordered_set<const BundleData*> _members;
};

class UpdateContext {
 public:
  UpdateContext() = default;

  // The bundles to download; empty means nothing to download.
  BundleDataSet NeedUpdateBundleList;
  // The server's version record when it differs from the loaded one; null otherwise.
  std::shared_ptr<VersionData> NewVersionData;

  // Sum of the sizes in NeedUpdateBundleList, in 64 bits, computed at each call.
  int64_t DownloadTotalSize() const;
};

}  // namespace Ostrel::Asset
