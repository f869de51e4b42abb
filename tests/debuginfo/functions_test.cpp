// Function interval tree against a brute-force scan, the store's functions list against nm, inline
// expansions and the per-file tables.

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "core/core.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_test_base.h"

namespace {

using Triple = std::tuple<U64, U64, U64>;

std::multiset<Triple> BruteForce(const std::vector<CAddrInterval>& all, U64 low, U64 high) {
  std::multiset<Triple> out;
  for (const CAddrInterval& i : all)
    if (i.Last >= low && i.First <= high) out.insert({i.First, i.Last, i.Payload});
  return out;
}

std::multiset<Triple> FromTree(const CIntervalTree& tree, U64 low, U64 high) {
  std::vector<CAddrInterval> found;
  tree.CollectOverlaps(low, high, found);
  std::multiset<Triple> out;
  for (const CAddrInterval& i : found) out.insert({i.First, i.Last, i.Payload});
  return out;
}

// Random nested and disjoint intervals, like functions holding inlined instances.
std::vector<CAddrInterval> RandomIntervals(std::mt19937_64& rng, size_t n, U64 span) {
  std::vector<CAddrInterval> out;
  std::uniform_int_distribution<U64> start(0, span), len(1, 4096), pick(0, 9);
  for (size_t k = 0; k < n; ++k) {
    if (!out.empty() && pick(rng) < 3) {
      const CAddrInterval& outer = out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng)];
      U64 w = outer.Last - outer.First;
      U64 a = outer.First + std::uniform_int_distribution<U64>(0, w)(rng);
      U64 b = a + std::uniform_int_distribution<U64>(0, outer.Last - a)(rng);
      out.push_back({a, b, k + 1});
    } else {
      U64 a = start(rng);
      out.push_back({a, a + len(rng), k + 1});
    }
  }
  return out;
}

TEST(IntervalTreeTest, AgreesWithBruteForceOnRandomSets) {
  std::mt19937_64 rng(12345);
  for (size_t n : {0u, 1u, 10u, 63u, 64u, 65u, 1000u, 20000u}) {
    SCOPED_TRACE(n);
    std::vector<CAddrInterval> all = RandomIntervals(rng, n, 1u << 24);
    std::vector<CAddrInterval> work = all;
    CIntervalTree tree(work, 16, 64, 0, 0, 512);
    CIntervalTree copy(tree);  // deep copy answers alike
    std::uniform_int_distribution<U64> q(0, (1u << 24) + 8192);
    for (int k = 0; k < 2000; ++k) {
      U64 a = q(rng);
      U64 b = k % 4 == 0 ? a + q(rng) % 10000 : a;
      ASSERT_EQ(FromTree(tree, a, b), BruteForce(all, a, b)) << std::hex << a << ".." << b;
      ASSERT_EQ(FromTree(copy, a, b), BruteForce(all, a, b));
    }
    // Every interval is found from its own ends.
    for (const CAddrInterval& i : all) {
      EXPECT_EQ(FromTree(tree, i.First, i.First).count({i.First, i.Last, i.Payload}), 1u);
      EXPECT_EQ(FromTree(tree, i.Last, i.Last).count({i.First, i.Last, i.Payload}), 1u);
    }
  }
}

TEST(IntervalTreeTest, EdgesOfTheAddressSpaceAndOrder) {
  const U64 top = ~0ull;
  std::vector<CAddrInterval> all = {{0, 0, 1}, {top - 2, top, 2}, {0x1000, 0x100E, 3}, {0x1004, 0x1008, 4}};
  std::vector<CAddrInterval> work = all;
  CIntervalTree tree(work, 16, 64, 0, 0, 512);
  EXPECT_EQ(FromTree(tree, 0, 0).size(), 1u);
  EXPECT_EQ(FromTree(tree, top, top).size(), 1u);
  EXPECT_EQ(FromTree(tree, 0x100F, 0x100F).size(), 0u);
  // The containing interval comes before the one nested in it.
  std::vector<CAddrInterval> found;
  tree.CollectOverlaps(0x1006, 0x1006, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Payload, 3u);
  EXPECT_EQ(found[1].Payload, 4u);
  // The input of the root is sorted in place.
  EXPECT_TRUE(std::is_sorted(work.begin(), work.end(), [](auto& x, auto& y) { return x.First < y.First; }));
  CIntervalTree empty;
  found.clear();
  empty.CollectOverlaps(0, top, found);
  EXPECT_TRUE(found.empty());
  // Depth 1 keeps everything in one node, still answering correctly.
  std::mt19937_64 rng(7);
  std::vector<CAddrInterval> many = RandomIntervals(rng, 3000, 1u << 20);
  std::vector<CAddrInterval> w2 = many;
  CIntervalTree flat(w2, 1, 64, 0, 0, 512);
  EXPECT_EQ(FromTree(flat, 5000, 9000), BruteForce(many, 5000, 9000));
}

struct FunctionsTest : elftest::StoreTestBase {
  void Open(const std::string& name) { Open2(elftest::FixturePath(name)); }
  void Open2(const std::string& path) { ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0); }
};

// The store's tree over the built intervals agrees with scanning them, at random addresses.
TEST_F(FunctionsTest, StoreTreeAgreesWithBruteForce) {
  std::mt19937_64 rng(99);
  for (const std::string& fixture : elftest::FixtureNames()) {
    SCOPED_TRACE(fixture);
    Open(fixture);
    const std::vector<CAddrInterval>& all = ELFW_GetFunctionIntervals();
    ASSERT_FALSE(all.empty());
    U64 lo = ~0ull, hi = 0;
    for (const CAddrInterval& i : all) {
      lo = std::min(lo, i.First);
      hi = std::max(hi, i.Last);
    }
    std::uniform_int_distribution<U64> q(lo > 16 ? lo - 16 : 0, hi + 16);
    for (int k = 0; k < 5000; ++k) {
      U64 a = q(rng);
      std::set<U64> want;
      for (const auto& t : BruteForce(all, a, a))
        if (ELFW_IsFunction(std::get<2>(t))) want.insert(std::get<2>(t));
      QList<ELF_SYM_HANDLE> got = ELFW_GetFunctionsContaining(a);
      std::set<U64> gotSet(got.begin(), got.end());
      if (want.empty()) want.insert(0);  // the miss marker
      ASSERT_EQ(gotSet, want) << std::hex << a;
      EXPECT_EQ(got.size(), static_cast<qsizetype>(gotSet.size()));
    }
    ELFW_Close();
  }
}

// Every function symbol readelf lists with a size starts a function of the list (no start is lost to
// another function's key), and no start appears twice.
TEST_F(FunctionsTest, FunctionsListCoversElfFunctionSymbols) {
  for (const std::string& fixture : elftest::FixtureNames()) {
    SCOPED_TRACE(fixture);
    std::string text;
    if (!elftest::RunCommand("readelf -sW " + elftest::FixturePath(fixture), &text)) GTEST_SKIP();
    Open(fixture);
    std::set<U64> starts;
    std::multiset<U64> all;
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
      if (r.second == 0) continue;  // inline-only functions have no code of their own
      starts.insert(r.first & ~1ull);
      all.insert(r.first & ~1ull);
    }
    for (U64 s : starts) EXPECT_EQ(all.count(s), 1u) << std::hex << s;
    std::istringstream in(text);
    int checked = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream w(line);
      std::string num, addr, size, type, bind, vis, ndx, name;
      if (!(w >> num >> addr >> size >> type >> bind >> vis >> ndx >> name) || type != "FUNC" || ndx == "UND")
        continue;
      // Start 0 never names a function (vector tables typed as functions sit there).
      if (size == "0" || std::stoull(addr, nullptr, 16) == 0) continue;
      ++checked;
      EXPECT_TRUE(starts.count(std::stoull(addr, nullptr, 16) & ~1ull)) << name << " at " << addr;
    }
    EXPECT_GT(checked, 5);
    ELFW_Close();
  }
}

TEST_F(FunctionsTest, InlineExpansionsAndFileTables) {
  Open("cm4_o2");
  // At -O2 the small helpers are inlined: some abstract function has instances, each inside a function.
  int instances = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    for (ELF_SYM_HANDLE i : ELFW_GetInlineExpansions(f)) {
      ++instances;
      EXPECT_EQ(ELFW_GetSymbolTag(i), 29);
      ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(i);
      QList<ELF_SYM_HANDLE> around = ELFW_GetFunctionsContaining(r.first);
      EXPECT_TRUE(around.contains(i));
      EXPECT_EQ(ELFW_GetFunctionAt(r.first, true) != i, true);
    }
  }
  EXPECT_GT(instances, 0);
  // compute.c: its range spans its functions, and its ranges are ascending and disjoint.
  U32 file = ELFW_FindSrcFileByName("compute.c");
  ASSERT_NE(file, 0u);
  QList<ELFW_ADDR_RANGE> ranges = ELFW_GetSrcFileAddrRanges(file);
  ASSERT_FALSE(ranges.isEmpty());
  for (qsizetype i = 1; i < ranges.size(); ++i)
    EXPECT_GT(ranges[i].first, ranges[i - 1].first + ranges[i - 1].second - 1);
  ELFW_ADDR_RANGE whole = ELFW_GetSrcFileAddrRange(file);
  EXPECT_EQ(whole.first, ranges.first().first);
  EXPECT_EQ(whole.first + whole.second, ranges.last().first + ranges.last().second);
  QList<ELF_SYM_HANDLE> fns = ELFW_GetSrcFileFunctions(file);
  EXPECT_FALSE(fns.isEmpty());
  for (ELF_SYM_HANDLE f : fns) EXPECT_EQ(ELFW_GetSrcFileNoAt(ELFW_GetSymbolAddrRange(f).first), file);
  EXPECT_GT(ELFW_GetSrcFileLineCount(file), 5u);
}

// A walk that asks once per span gets, at every address, the answer of the per-address question: the
// spans end where an inlined instance or a function starts or ends, not only at function boundaries.
TEST_F(FunctionsTest, FunctionSpansAgreeWithEveryAddress) {
  Open("cm4_o2");
  U64 low = ~0ull, high = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    if (r.first == ~0ull || r.second == 0) continue;
    low = std::min(low, r.first);
    high = std::max(high, r.first + r.second);
  }
  ASSERT_LT(low, high);
  int spans = 0, inlinedSpans = 0;
  for (bool outermost : {false, true}) {
    U64 last = 0;
    ELF_SYM_HANDLE answer = 0;
    // From below the first function to past the last: the gaps and the ends answer too.
    for (U64 a = low - 4; a < high + 4; a += 2) {
      if (a == low - 4 || a > last) {
        answer = ELFW_GetFunctionAtSpan(a, outermost, &last);
        ASSERT_GE(last, a);
        ++spans;
        inlinedSpans += answer && ELFW_GetSymbolTag(answer) == 29;
      }
      ASSERT_EQ(answer, ELFW_GetFunctionAt(a, outermost)) << std::hex << a << (outermost ? " outermost" : "");
    }
  }
  EXPECT_GT(inlinedSpans, 0) << "the fixture's inlined instances give spans of their own";
  EXPECT_GT(spans, 10);
}

}  // namespace

namespace {

// Two functions whose starts differ only above bit 31 are both listed and both found by address.
TEST_F(FunctionsTest, StartsEqualInTheLowHalfKeepBothFunctions) {
  if (!elftest::HaveTool("riscv64-unknown-elf-gcc")) GTEST_SKIP() << "riscv64-unknown-elf-gcc missing";
  std::string src = "/tmp/lines_hi_test.c", elf = "/tmp/lines_hi_test.elf";
  {
    std::ofstream out(src);
    out << "int low_fn(int x) { return x * 3 + 1; }\n"
           "__attribute__((section(\".hi\"))) int high_fn(int x) { return x * 5 + 2; }\n"
           "void _start(void) { for (;;) {} }\n";
  }
  std::string log;
  ASSERT_TRUE(
      elftest::RunCommand("riscv64-unknown-elf-gcc -march=rv64imac -mabi=lp64 -mcmodel=medany -g -O0 "
                          "-nostdlib -Wl,-e,_start -Wl,--section-start=.text=0x1000 "
                          "-Wl,--section-start=.hi=0x100001000 -o " +
                              elf + " " + src + " 2>&1",
                          &log))
      << log;
  Open2(elf);
  QSet<QString> names;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) names.insert(ELFW_PlainSymbolName(f));
  EXPECT_TRUE(names.contains("low_fn"));
  EXPECT_TRUE(names.contains("high_fn"));
  EXPECT_EQ(ELFW_PlainSymbolName(ELFW_GetFunctionAt(0x1000, false)), "low_fn");
  EXPECT_EQ(ELFW_PlainSymbolName(ELFW_GetFunctionAt(0x100001000ull, false)), "high_fn");
  EXPECT_EQ(
      ELFW_PlainSymbolName(ELFW_GetFunctionAt(ELFW_GetSrcLocAddr(ELFW_GetSrcLocAt(0x100001004ull)), false)),
      "high_fn");
}

// Symbols declared on a line, and the functions at a source location.
TEST_F(FunctionsTest, SymbolsDeclaredAtALine) {
  Open("cm4_o0");
  U32 file = ELFW_FindSrcFileByName("compute.c");
  ASSERT_NE(file, 0u);
  // "uint32_t factorial(uint32_t n)" is line 39 of compute.c.
  QList<ELF_SYM_HANDLE> declared = ELFW_GetSymbolsDeclaredAt(qMakePair(file, 39u));
  ASSERT_FALSE(declared.isEmpty());
  EXPECT_EQ(ELFW_PlainSymbolName(declared.first()), "factorial");
  CSrcLoc body;
  body.FileNo = file;
  body.Line = 44;  // inside factorial
  QList<ELF_SYM_HANDLE> at = ELFW_GetFunctionsAtSrcLoc(body);
  ASSERT_FALSE(at.isEmpty());
  EXPECT_EQ(ELFW_PlainSymbolName(at.first()), "factorial");
  EXPECT_EQ(ELFW_GetSymbolTag(at.last()), 17);  // its compile unit closes the list
  EXPECT_TRUE(ELFW_GetSymbolsDeclaredAt(qMakePair(file, 0u)).isEmpty());
}

}  // namespace
