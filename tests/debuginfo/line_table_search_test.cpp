// The line table's address searches start where the previous one ended: whatever order the questions
// come in, the answers are those of a plain binary search over the sorted line addresses.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_test_base.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

struct LineTableSearchTest : elftest::StoreTestBase {};

// Every line address, its neighbours and the ends of the address space, in ascending, descending,
// strided and shuffled order, each checked against std::upper_bound / std::lower_bound.
TEST_F(LineTableSearchTest, AnswersAlikeInAnyQuestionOrder) {
  for (const char* name : {"cm4_o0", "cm4_cpp", "rv32imac", "demo_cm4"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
    const QList<U64> lines = ELFW_GetLineAddrs();
    ASSERT_GT(lines.size(), 10);
    std::vector<U64> asked = {0, 1, kAllOnes, kAllOnes - 1};
    for (U64 a : lines) {
      asked.push_back(a);
      asked.push_back(a - 1);
      asked.push_back(a + 1);
    }
    std::vector<std::vector<U64>> orders;
    orders.push_back(asked);
    std::sort(orders.back().begin(), orders.back().end());
    orders.push_back(std::vector<U64>(orders.back().rbegin(), orders.back().rend()));
    std::vector<U64> strided;
    for (size_t start = 0; start < 7; ++start)
      for (size_t i = start; i < orders[0].size(); i += 7) strided.push_back(orders[0][i]);
    orders.push_back(strided);
    orders.push_back(asked);
    std::shuffle(orders.back().begin(), orders.back().end(), std::mt19937(7));

    std::map<U64, U32> fileAt;  // the answers of the first order
    for (const std::vector<U64>& order : orders) {
      for (U64 a : order) {
        const U32 file = ELFW_GetSrcFileNoAt(a);
        ASSERT_EQ(fileAt.emplace(a, file).first->second, file) << std::hex << a;
        auto up = std::upper_bound(lines.begin(), lines.end(), a);
        auto low = std::lower_bound(lines.begin(), lines.end(), a);
        ASSERT_EQ(ELFW_GetNextLineAddr(a), up == lines.end() ? kAllOnes : *up) << std::hex << a;
        ASSERT_EQ(ELFW_GetPrevLineAddr(a), low == lines.begin() ? kAllOnes : *(low - 1)) << std::hex << a;
        ASSERT_EQ(ELFW_HasOwnSrcLocAt(a), low != lines.end() && *low == a) << std::hex << a;
        // The file in force comes from the row at or before the address.
        if (up == lines.begin()) {
          EXPECT_EQ(ELFW_GetSrcFileNoAt(a), 0xFFFFFFFFu) << std::hex << a;
        }
        ELFW_LINE_ROW row;
        if (ELFW_GetLineRowAt(a, &row) && up != lines.begin() && row.IsStmt) {
          ASSERT_EQ(row.Start, *(up - 1)) << std::hex << a;
        }
      }
    }
    ELFW_Close();
  }
}

// The batched file question answers as the single questions do, for the functions and inlined instances
// of the program (equal starts included) and for ranges that start between rows, at a row's end, past
// the near rule's reach and at the ends of the address space.
TEST_F(LineTableSearchTest, CodeFileNumbersAnswerAsSingleQuestions) {
  for (const char* name : {"cm4_o0", "cm4_o2", "cm4_cpp", "rv32imac", "demo_cm4"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
    std::vector<std::pair<U64, U64>> ranges = {{0, 0}, {0, kAllOnes}, {kAllOnes, 0}, {kAllOnes - 1, 4}};
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      QList<ELF_SYM_HANDLE> code = ELFW_GetInlineExpansions(f);
      code.append(f);
      for (ELF_SYM_HANDLE h : code) {
        const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(h);
        ranges.push_back({r.first, r.second});
        ranges.push_back({r.first, r.second});  // equal starts answer alike
        // Just past the end: the next function's code, or none, near a row of this one.
        for (U64 past : {U64(0), U64(2), U64(4)}) ranges.push_back({r.first + r.second + past, 2});
      }
    }
    for (U64 a : ELFW_GetLineAddrs())
      for (U64 d : {U64(1), U64(2), U64(255), U64(256), U64(257)})
        for (U64 size : {U64(0), U64(1), d, U64(64)}) ranges.push_back({a + d, size});
    std::shuffle(ranges.begin(), ranges.end(), std::mt19937(11));
    std::vector<ELFW_CODE_RANGE> sorted;
    for (size_t k = 0; k < ranges.size(); ++k)
      sorted.push_back(ELFW_CODE_RANGE{ranges[k].first, ranges[k].second, static_cast<U32>(k)});
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ELFW_CODE_RANGE& a, const ELFW_CODE_RANGE& b) { return a.Start < b.Start; });
    std::vector<U32> files;
    ELFW_GetCodeFileNos(sorted, &files);
    ASSERT_EQ(files.size(), ranges.size());
    size_t near = 0, none = 0;
    for (size_t k = 0; k < ranges.size(); ++k) {
      const U64 start = ranges[k].first;
      const U64 end = ranges[k].second > kAllOnes - start ? kAllOnes : start + ranges[k].second;
      const bool rowInside = ELFW_GetNextLineAddr(start) < end;
      const bool has = ELFW_HasSrcLocAt(start);
      if (has && !ELFW_HasOwnSrcLocAt(start)) ++near;
      const U32 expected = rowInside || has ? ELFW_GetSrcFileNoAt(start) : 0xFFFFFFFFu;
      if (expected == 0xFFFFFFFFu) ++none;
      ASSERT_EQ(files[k], expected) << std::hex << start << "+" << ranges[k].second;
    }
    // Both sides of the near rule and of the answer are met.
    EXPECT_GT(near, 0u);
    EXPECT_GT(none, 0u);
    EXPECT_LT(none, ranges.size());
    ELFW_Close();
  }
}

}  // namespace
