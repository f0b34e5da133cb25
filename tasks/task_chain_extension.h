#pragma once
// Shorthands that make an empty collection from inside any engine component; the
// component itself is not used.

#include <concepts>
#include <memory>

#include "engine/object.h"
#include "tasks/parallel_task_collection.h"
#include "tasks/sequence_task_collection.h"

namespace Ostrel::Extensions {

struct TaskChainExtension {
  template <class T>
    requires std::derived_from<T, engine::Component>
  static std::shared_ptr<SequenceTaskCollection> Sequence(const T& /*receiver*/) {
    return std::make_shared<SequenceTaskCollection>();
  }
  template <class T>
    requires std::derived_from<T, engine::Component>
  static std::shared_ptr<ParallelTaskCollection> Parallel(const T& /*receiver*/) {
    return std::make_shared<ParallelTaskCollection>();
  }
};

}  // namespace Ostrel::Extensions
