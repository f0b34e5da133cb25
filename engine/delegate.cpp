#include "engine/delegate.h"

namespace engine::detail {

std::uintptr_t NextDelegateKey() {
  // Small counter values never collide with the addresses used as keys elsewhere.
  static std::uintptr_t next = 1;
  const std::uintptr_t key = next;
  next += 2;
  return key;
}

}  // namespace engine::detail
