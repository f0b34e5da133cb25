#pragma once
// Deferred destruction of released providers. A provider whose count falls to 0 lists
// itself here; the asset pump runs one pass per frame after the runners. A pass does
// nothing while the provider runner has a provider running (queued providers not yet
// taken into its running list do not count); otherwise it destroys, in release order, the
// listed providers that are done and unreferenced, each checked again just before its
// destruction. Providers released by those destructions (their bundles) wait for a later
// pass, so unloading goes in waves. Main thread only.

#include <memory>

namespace Ostrel::Asset {

// What the recycler can destroy.
class IRecyclable {
 public:
  virtual ~IRecyclable() = default;
  virtual bool IsDestroyed() const = 0;
  virtual bool CanDestroy() const = 0;
  virtual void Destroy() = 0;
};

struct Recycler {
  // Lists `recyclable` at the end, without looking for an earlier entry. Null is ignored.
  static void Add(std::shared_ptr<IRecyclable> recyclable);
  // Removes the first entry of that object, if any.
  static void Cancel(const IRecyclable& recyclable);
  // One pass (see above). An exception from a Destroy leaves the pass; the rest of its
  // batch is destroyed by the next pass.
  static void Update();
};

}  // namespace Ostrel::Asset
