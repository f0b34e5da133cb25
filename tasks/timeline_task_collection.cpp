/*
 * Runs child tasks against an accumulated clock. Each step advances the clock, then steps the
 * children already running, and only then moves newly due ones from RawList to CurRunTask. Stop,
 * Reset and Clear pair the base class's work with setting the clock back to zero.
 */
#include "tasks/timeline_task_collection.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/time.h"

namespace Ostrel {
namespace {

float ParseDecimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars accepts a leading '-' but no '+', so "+1.5" loses its sign and gives 1.5. "+-1" and
  // a lone "+" are left as they are, fail to parse and give 0.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up and finite: "2s", "inf" and "1e99" all give 0.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace

std::optional<float> TimelineTaskCollection::StartTimeOf(const std::any& time) {
  if (!time.has_value()) return std::nullopt;
  if (time.type() == typeid(std::int32_t)) return static_cast<float>(std::any_cast<std::int32_t>(time));
  if (time.type() == typeid(float)) return std::any_cast<float>(time);
  if (time.type() == typeid(std::string)) return ParseDecimal(std::any_cast<const std::string&>(time));
  return 0.0f;
}

int TimelineTaskCollection::Count() const {
  return static_cast<int>(RawList.size() + CurRunTask.size() + FinishList.size());
}

void TimelineTaskCollection::Stop() {
  TaskCollection::Stop();
  _currentTime = 0;
}

void TimelineTaskCollection::Reset() {
  TaskCollection::Reset();
  _currentTime = 0;
}

void TimelineTaskCollection::Clear() {
  TaskCollection::Clear();
  _currentTime = 0;
}

TaskStatus TimelineTaskCollection::RunTasksAndCheckIfDone() {
  _currentTime += engine::Time::DeltaTime();

  std::size_t index = 0;
  while (index < CurRunTask.size()) {
    ITask* child = CurRunTask[index].get();
    if (IsDoneStatus(StepChild(child))) {
      // index stays put: the loop relies on FinishRunning taking this entry out of CurRunTask.
      FinishRunning(index, child);
    } else {
      ++index;
    }
  }

  if (RawList.empty()) return CurRunTask.empty() ? TaskStatus::Success : TaskStatus::Running;

  // One sweep: the children due move to CurRunTask in RawList order, the others close up.
  std::size_t kept = 0;
  // At clock 1 with start times 0, 5, 1, the first and third move out, 5 closes up to slot 0 and
  // kept ends at 1.
  for (std::size_t i = 0; i < RawList.size(); ++i) {
    auto& child = RawList[i];
    const std::optional<float> start = child ? StartTimeOf(child->GetArg("time")) : std::nullopt;
    if (start && *start <= _currentTime) {
      CurRunTask.push_back(std::move(child));
    } else {
      if (kept != i) RawList[kept] = std::move(child);
      ++kept;
    }
  }
  RawList.resize(kept);
  return TaskStatus::Running;
}

}  // namespace Ostrel
