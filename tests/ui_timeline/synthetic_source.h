// Sample stores for the plot tests, benchmark and gallery: per pane, a ring of time-stamped samples with one
// value column per graph, reached through the pane's PLOT_SOURCE_OPS like the real stores.
#pragma once

#include <algorithm>
#include <vector>

#include "ui/windows/timeline/plot/graph_data.h"

struct SYNTHETIC_SOURCE {
  std::vector<U64> Times;                   // every sample ever taken, oldest first
  std::vector<std::vector<double>> Values;  // per graph id, parallel to Times
  U64 Capacity = ~0ull;                     // the ring keeps the newest Capacity samples

  U64 Held() const { return std::min<U64>(Times.size(), Capacity); }
  U64 Base() const { return Times.size() - Held(); }  // absolute index of store index 0
  void Clear(int graphs) {
    Times.clear();
    Values.assign(size_t(graphs), {});
  }
  void Append(U64 time, const std::vector<double>& values) {
    Times.push_back(time);
    for (size_t g = 0; g < Values.size(); ++g) Values[g].push_back(g < values.size() ? values[g] : 0.0);
  }
};

inline SYNTHETIC_SOURCE g_synthetic[PLOT_PANE_COUNT];

template <int Pane>
struct SyntheticOps {
  static U64 Count() { return g_synthetic[Pane].Held(); }
  static U64 MaxCount() { return g_synthetic[Pane].Capacity; }
  static U64 Time(U64 i) {
    const SYNTHETIC_SOURCE& s = g_synthetic[Pane];
    return i < s.Held() ? s.Times[s.Base() + i] : 0;
  }
  static double Value(U32 id, U64 i) {
    const SYNTHETIC_SOURCE& s = g_synthetic[Pane];
    return id < s.Values.size() && i < s.Held() ? s.Values[id][s.Base() + i] : 0;
  }
  static I64 Find(U64 t) {
    const SYNTHETIC_SOURCE& s = g_synthetic[Pane];
    const auto begin = s.Times.begin() + I64(s.Base());
    const auto it = std::upper_bound(begin, s.Times.end(), t);
    return I64(it - begin) - 1;
  }
  static U32 Format(U32) { return 0; }
  static void Install() {
    *Plot_GetSourceOps(Pane) = PLOT_SOURCE_OPS{Count, MaxCount, Time, Value, Find, Format};
  }
};

inline void InstallSyntheticSources() {
  SyntheticOps<0>::Install();
  SyntheticOps<1>::Install();
}

// Takes the graphs of both panes back to none and empties the stores.
inline void ResetSyntheticPanes(int graphs = 1) {
  for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
    PlotGraph_SetCount(pane, 0);
    g_synthetic[pane].Clear(graphs);
    g_synthetic[pane].Capacity = ~0ull;
  }
  InstallSyntheticSources();
}
