// The function interval tree answers in the order of a plainly built centred tree (each node copying
// its lists), whichever way it is built: callers take the first overlap of a nested set as the
// outermost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "debuginfo/functions.h"

namespace {

// Equal intervals by their entries' order in the section (here the payloads are plain numbers): the outer
// of two nested entries comes first.
bool ByFirst(const CAddrInterval& a, const CAddrInterval& b) {
  if (a.First != b.First) return a.First < b.First;
  return a.Last != b.Last ? a.Last > b.Last : a.Payload < b.Payload;
}

// The tree as written first: lists copied per node, each sorted when it is not in order.
struct PlainTree {
  std::vector<CAddrInterval> own;
  std::unique_ptr<PlainTree> left, right;
  U64 centre = 0;

  PlainTree(std::vector<CAddrInterval>& in, int depth, size_t minBucket, U64 leftExtent, U64 rightExtent,
            size_t maxBucket) {
    auto sort = [](std::vector<CAddrInterval>& v) {
      if (!std::is_sorted(v.begin(), v.end(), ByFirst)) std::stable_sort(v.begin(), v.end(), ByFirst);
    };
    --depth;
    size_t n = in.size();
    if (depth <= 0 || (n < minBucket && n < maxBucket)) {
      sort(in);
      own = in;
      return;
    }
    U64 lo = leftExtent, hi = rightExtent;
    if (leftExtent == 0 && rightExtent == 0) {
      sort(in);
      lo = in.front().First;
      hi = 0;
      for (const CAddrInterval& i : in) hi = std::max(hi, i.Last);
    }
    centre = in[n / 2].First;
    std::vector<CAddrInterval> l, r;
    for (const CAddrInterval& i : in) {
      if (i.Last < centre)
        l.push_back(i);
      else if (i.First > centre)
        r.push_back(i);
      else
        own.push_back(i);
    }
    sort(own);
    if (!l.empty()) left = std::make_unique<PlainTree>(l, depth, 64, lo, centre, 512);
    if (!r.empty()) right = std::make_unique<PlainTree>(r, depth, 64, centre, hi, 512);
  }

  void Collect(U64 low, U64 high, std::vector<CAddrInterval>& out) const {
    if (!own.empty() && high >= own.front().First)
      for (const CAddrInterval& i : own)
        if (i.Last >= low && i.First <= high) out.push_back(i);
    if (left && centre >= low) left->Collect(low, high, out);
    if (right && high >= centre) right->Collect(low, high, out);
  }
};

std::vector<U64> Payloads(const std::vector<CAddrInterval>& v) {
  std::vector<U64> out;
  for (const CAddrInterval& i : v) out.push_back(i.Payload);
  return out;
}

// Functions with instances nested in them, many sharing a start, some at the ends of the address space.
std::vector<CAddrInterval> Program(std::mt19937_64& rng, size_t n) {
  std::vector<CAddrInterval> out;
  std::uniform_int_distribution<U64> start(0, 1u << 22), len(2, 600), pick(0, 9);
  for (size_t k = 0; k < n; ++k) {
    U64 p = pick(rng);
    if (!out.empty() && p < 4) {
      const CAddrInterval& outer = out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng)];
      U64 a = p == 0 ? outer.First : outer.First + (outer.Last - outer.First) / 3;
      out.push_back({a, std::min(outer.Last, a + len(rng) / 4), k + 1});
    } else if (p == 9) {
      U64 a = k % 2 ? 0 : ~0ull - len(rng);
      out.push_back({a, k % 2 ? len(rng) : ~0ull, k + 1});
    } else {
      U64 a = start(rng);
      out.push_back({a, a + len(rng), k + 1});
    }
  }
  return out;
}

// As the store lists them: runs in address order (ties of start in any order), a few runs out of place,
// and equal intervals.
std::vector<CAddrInterval> MostlySorted(std::mt19937_64& rng, size_t n) {
  std::vector<CAddrInterval> out = Program(rng, n);
  std::stable_sort(out.begin(), out.end(),
                   [](const CAddrInterval& a, const CAddrInterval& b) { return a.First < b.First; });
  for (size_t k = 0; k + 1 < out.size(); k += 37)
    out[k + 1] = CAddrInterval{out[k].First, out[k].Last, out[k + 1].Payload};
  if (out.size() > 10) {
    std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out.size() * 2 / 3), out.end());
    std::reverse(out.begin() + 3, out.begin() + 7);
    std::swap(out[1], out[out.size() / 2]);
    for (size_t k = 0; k < 60; k += 6) out.push_back(CAddrInterval{out[k].First, out[k].Last, n + k + 1});
  }
  return out;
}

TEST(IntervalTreeOrderTest, AnswersInThePlainTreesOrder) {
  std::mt19937_64 rng(2024);
  for (size_t n : {0u, 5u, 63u, 64u, 200u, 5000u, 40000u}) {
    for (int depth : {1, 3, 16}) {
      for (bool sorted : {false, true}) {
        SCOPED_TRACE(std::to_string(n) + " intervals, depth " + std::to_string(depth) +
                     (sorted ? ", mostly sorted" : ""));
        std::vector<CAddrInterval> all = sorted ? MostlySorted(rng, n) : Program(rng, n);
        std::vector<CAddrInterval> a = all, b = all;
        PlainTree plain(a, depth, 64, 0, 0, 512);
        CIntervalTree tree(b, depth, 64, 0, 0, 512);
        CIntervalTree scratch = CIntervalTree::FromScratch(std::vector<CAddrInterval>(all), depth, 64, 512);
        EXPECT_EQ(Payloads(b), Payloads(a));  // the caller's list sorted alike
        std::uniform_int_distribution<U64> q(0, (1u << 22) + 1000);
        for (int k = 0; k < 600; ++k) {
          U64 low = k == 0 ? 0 : q(rng);
          U64 high = k == 0 ? ~0ull : k % 3 == 0 ? low + q(rng) % 5000 : low;
          std::vector<CAddrInterval> want, got, gotScratch;
          plain.Collect(low, high, want);
          tree.CollectOverlaps(low, high, got);
          scratch.CollectOverlaps(low, high, gotScratch);
          ASSERT_EQ(Payloads(got), Payloads(want)) << std::hex << low << ".." << high;
          ASSERT_EQ(Payloads(gotScratch), Payloads(want)) << std::hex << low << ".." << high;
        }
      }
    }
  }
}

}  // namespace
