/*
 * Keeps the vector and the pointer set of BundleDataSet in step, and sums the listed sizes in 64
 * bits.
 */
#include "assets/update/update_context.h"

#include "assets/catalog/catalog_records.h"

namespace Ostrel::Asset {

bool BundleDataSet::Add(std::shared_ptr<BundleData> bundle) {
  // The set takes the raw pointer before the move below empties `bundle`.
  if (!bundle || !_members.insert(bundle.get()).second) return false;
  _order.push_back(std::move(bundle));
  return true;
}

void BundleDataSet::Clear() {
  _order.clear();
  _members.clear();
}

int64_t UpdateContext::DownloadTotalSize() const {
  int64_t total = 0;
  for (const auto& bundle : NeedUpdateBundleList) total += static_cast<int64_t>(bundle->Size);
  return total;
}

}  // namespace Ostrel::Asset
