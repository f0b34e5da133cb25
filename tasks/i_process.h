#pragma once
// Something that advances by one step per call on the main thread.

#include "tasks/task_status.h"

namespace Ostrel {

class IProcess {
 public:
  virtual ~IProcess() = default;
  // Takes one step and returns the status after it.
  virtual TaskStatus Process() = 0;
};

}  // namespace Ostrel
