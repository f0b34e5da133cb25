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
  // The live provider of `description`, or null.
  std::shared_ptr<Provider> Find(const Description* description) const {
    auto it = _index.find(description);
    return it == _index.end() ? nullptr : *it->second;
  }
  // Appends `provider` as the provider of `description`, which must have none.
  void Add(const Description* description, std::shared_ptr<Provider> provider) {
    _index.emplace(description, _list.insert(_list.end(), std::move(provider)));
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
  bool Empty() const { return _list.empty(); }

 private:
  std::list<std::shared_ptr<Provider>> _list;
  std::unordered_map<const Description*, typename std::list<std::shared_ptr<Provider>>::iterator> _index;
};

}  // namespace Ostrel::Asset::detail
