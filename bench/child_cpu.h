// A reference tool timed in a benchmark by the child process's own CPU; the benchmark programs only (the
// image header is shared with tests, which do not link the benchmark library).
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dasm_image.h"

namespace dasm_image {

// A reference tool's runs timed by its own CPU (each iteration's time), their mean also as child_cpu_ms.
inline void MeasureChildCpu(benchmark::State& state, const std::vector<std::string>& command) {
  double total = 0;
  for (auto _ : state) {
    const double seconds = RunChildCpuSeconds(command);
    if (seconds < 0) {
      state.SkipWithError((command.front() + " failed").c_str());
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["child_cpu_ms"] = total * 1e3 / static_cast<double>(state.iterations());
}

}  // namespace dasm_image
