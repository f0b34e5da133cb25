#pragma once
// Repeated measurements of one figure, for the benchmark programs: median and range of what
// was recorded. Benchmarks only.

#include <algorithm>
#include <vector>

namespace bench {

struct Samples {
  std::vector<double> values;

  void Add(double value) { values.push_back(value); }
  // Each read needs at least one value.
  double Median() const {
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double Min() const { return *std::min_element(values.begin(), values.end()); }
  double Max() const { return *std::max_element(values.begin(), values.end()); }
};

}  // namespace bench
