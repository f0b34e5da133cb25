#pragma once
// Starts each child at the time given by its argument "time", counted in seconds of scaled
// game time from the collection's start: the frame delta is added at every collection
// step, so a child with time 0 starts in the first step and is first stepped in the
// second. The start time is read from an int (32-bit) or a float; a std::string is parsed
// as a decimal number with '.' as the separator (text that does not parse gives 0); any
// other type, a double included, gives 0. A child without "time", or a null entry, never
// starts, and then the timeline never completes. A failing child never fails a timeline.
// Started children leave RawList, so a second run holds only children that never started.

#include "tasks/task_collection.h"

namespace Ostrel {

class TimelineTaskCollection : public TaskCollection {
 public:
  TimelineTaskCollection() : TaskCollection(std::string()) {}

  // Children not started yet, running and finished.
  int Count() const override;
  void Stop() override;
  void Reset() override;
  void Clear() override;

  // The start time a "time" argument gives (see above); nullopt when it is not set.
  static std::optional<float> StartTimeOf(const std::any& time);

 protected:
  TaskStatus RunTasksAndCheckIfDone() override;

 private:
  // Seconds of scaled game time accumulated over the steps since the start.
  float _currentTime = 0;
};

}  // namespace Ostrel
