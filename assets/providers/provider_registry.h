#pragma once
// The live providers of one kind, in creation order, found by the identity of their
// description object. Holding at most one live provider per description (the lookups
// create one only when none is found), the index gives the same provider as a walk of the
// list from its start, in constant time; removal keeps the order of the others. Internal
// to the providers; main thread only.

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Ostrel::Asset::detail {

template <class Provider, class Description>
class ProviderRegistry {
 public:
  // The live provider of `description`; when there is none, the one `make()` gives,
  // appended as its provider.
  template <class Make>
  std::shared_ptr<Provider> FindOrAdd(const Description* description, Make&& make) {
    if (auto it = _index.find(description); it != _index.end()) return *it->second;
    std::shared_ptr<Provider> provider = make();
    _index.emplace(description, _list.insert(_list.end(), provider));
    return provider;
  }
  // Removes the provider of `description` when `provider` is it.
  void Remove(const Description* description, const Provider* provider) {
    auto it = _index.find(description);
    if (it == _index.end() || it->second->get() != provider) return;
    _list.erase(it->second);
    _index.erase(it);
  }
  // A copy of the list, in creation order: callers may release or destroy while walking it.
  std::vector<std::shared_ptr<Provider>> Snapshot() const { return {_list.begin(), _list.end()}; }
  // Release(force) on every provider, in list order, that `pick` accepts. Walks a copy: a
  // release never destroys at once, but the list must not move under the walk.
  template <class Pick>
  void ReleaseAll(bool force, Pick&& pick) const {
    for (const auto& provider : Snapshot())
      if (pick(*provider)) provider->Release(force);
  }
  void ReleaseAll(bool force) const {
    ReleaseAll(force, [](const Provider&) { return true; });
  }

 private:
  std::list<std::shared_ptr<Provider>> _list;
  std::unordered_map<const Description*, typename std::list<std::shared_ptr<Provider>>::iterator> _index;
};

}  // namespace Ostrel::Asset::detail
