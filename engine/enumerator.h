#pragma once
// The polling face that routines wait on: `MoveNext` answers true while the thing waited
// for is not done yet. A routine asks once per frame in the frame driver's routine phase;
// asking must never advance the work itself.

namespace engine {

class IEnumerator {
 public:
  virtual ~IEnumerator() = default;
  virtual bool MoveNext() = 0;
  virtual const void* Current() const = 0;
  virtual void Reset() = 0;
};

}  // namespace engine
