// The walks up the code addresses answer as the per-address questions: the line of every halfword of each
// program, walked function by function as the disassembly export walks it (past each function's end, and
// back to the first function at the end), while most units are still unread and once all are, against
// ELFW_GetSrcLocAt on the whole table; and the next ELF symbol's address against ELFW_GetElfSymbolAt.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debuginfo/addr_walks.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "store_test_base.h"

namespace {

std::string LocText(const CSrcLoc& l) {
  return std::to_string(l.FileNo) + ":" + std::to_string(l.Line) + ":" + std::to_string(l.Column) + ":" +
         std::to_string(l.Status);
}

// Every halfword of each function in address order, 16 bytes past its end, then the first function again.
std::vector<U64> WalkAddrs() {
  std::vector<ELFW_ADDR_RANGE> ranges;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    if (r.first != ~0ull && r.second != 0 && r.second < 0x10000) ranges.push_back(r);
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const ELFW_ADDR_RANGE& a, const ELFW_ADDR_RANGE& b) { return a.first < b.first; });
  std::vector<U64> out;
  for (const ELFW_ADDR_RANGE& r : ranges)
    for (U64 a = r.first; a < r.first + r.second + 16; a += 2) out.push_back(a);
  if (!ranges.empty())
    for (U64 a = ranges[0].first; a < ranges[0].first + ranges[0].second; a += 2) out.push_back(a);
  return out;
}

std::vector<std::string> Walked(const std::vector<U64>& addrs) {
  CSrcLocWalk walk;
  std::vector<std::string> out;
  for (U64 a : addrs) out.push_back(LocText(walk.At(a)));
  return out;
}

struct AddrWalksTest : elftest::StoreTestBase {};

TEST_F(AddrWalksTest, LineWalkAnswersAsTheWholeTable) {
  for (const char* fixture :
       {"cm4_cxxo2", "cm4_o2", "demo_cm4", "cm4_dasm", "cm4_callgraph", "cm0p_dwarf4"}) {
    SCOPED_TRACE(fixture);
    const QString path = QString::fromStdString(elftest::FixturePath(fixture));
    ASSERT_EQ(ELFW_Open(path), 0);
    const std::vector<U64> addrs = WalkAddrs();
    ASSERT_GT(addrs.size(), 100u);
    EXPECT_GT(ELFW_GetUnreadLineUnitCount(), 0u);
    const std::vector<std::string> lazy = Walked(addrs);
    ELFW_Close();

    ASSERT_EQ(ELFW_Open(path), 0);
    ELFW_GetLineAddrs();
    std::vector<std::string> want;
    size_t valid = 0, near = 0;
    for (U64 a : addrs) {
      const CSrcLoc loc = ELFW_GetSrcLocAt(a);
      want.push_back(LocText(loc));
      valid += loc.IsValid();
      near += loc.IsValid() && !ELFW_HasOwnSrcLocAt(a);
    }
    // Lines found at line addresses and by the near rule between them, and addresses with none.
    EXPECT_GT(near, 10u);
    EXPECT_LT(valid, addrs.size());
    const std::vector<std::string> read = Walked(addrs);
    for (size_t i = 0; i < addrs.size(); ++i) {
      ASSERT_EQ(lazy[i], want[i]) << "units unread, at " << elftest::Hex(addrs[i]);
      ASSERT_EQ(read[i], want[i]) << "all units read, at " << elftest::Hex(addrs[i]);
    }
    ELFW_Close();
  }
}

TEST_F(AddrWalksTest, NextElfSymbolAddressIsWhereTheLookupFindsOne) {
  for (const char* fixture : {"cm4_dasm", "cm4_cpp", "cm0p_dwarf4"}) {
    SCOPED_TRACE(fixture);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(fixture))), 0);
    const std::vector<U64> addrs = WalkAddrs();
    size_t found = 0;
    for (size_t i = 0; i < addrs.size(); ++i) {
      const U64 a = addrs[i];
      const U64 next = ELFW_GetNextElfSymbolAddr(a);
      ASSERT_GE(next, a);
      ASSERT_EQ(ELFW_GetElfSymbolAt(a) != 0, next == a) << elftest::Hex(a);
      found += next == a;
      // Nothing in between: the lookup finds none at the halfwords before it.
      for (U64 b = a + 1; b < next && b < a + 8; ++b)
        ASSERT_EQ(ELFW_GetElfSymbolAt(b), 0u) << elftest::Hex(b);
    }
    EXPECT_GT(found, 10u);
    EXPECT_EQ(ELFW_GetNextElfSymbolAddr(~0ull - 1), ~0ull);
    ELFW_Close();
  }
}

}  // namespace
