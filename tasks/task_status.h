#pragma once
// The status every task reports. "Done" means Success or Fail.

#include <cstdint>

namespace Ostrel {

enum class TaskStatus : std::int32_t {
  None = 0,     // not started, or stopped or reset: the next step starts the task
  Running = 1,  // started and not yet done
  Success = 2,  // done, successfully
  Fail = 3,     // done, failed; the error text says why
};

constexpr bool IsDoneStatus(TaskStatus status) {
  return status == TaskStatus::Success || status == TaskStatus::Fail;
}

// "None", "Running", "Success" or "Fail"; "Unknown" for any other value.
const char* TaskStatusName(TaskStatus status);

}  // namespace Ostrel
