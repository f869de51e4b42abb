// The open reads no unit's line rows: a question reads the units it needs. Each question asked on a fresh
// open, with most units still unread, answers as it does once every unit is read: addresses inside a unit,
// between two units and outside all, a source line's addresses, a file's line list over several units, a
// range over two units.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "store_test_base.h"

namespace {

using elftest::Hex;

constexpr U64 kAllOnes = ~0ull;

std::string LocText(const CSrcLoc& l) {
  return std::to_string(l.FileNo) + ":" + std::to_string(l.Line) + ":" + std::to_string(l.Column);
}

struct QUESTION {
  std::string what;
  std::function<std::string()> ask;
};

// The answers about one address: its locations, the row in force, its neighbours and its file.
std::string AboutAddress(U64 a) {
  std::ostringstream out;
  out << LocText(ELFW_GetSrcLocAt(a)) << " [";
  for (const CSrcLoc& l : ELFW_GetSrcLocsAt(a)) out << LocText(l) << " ";
  ELFW_LINE_ROW row;
  const bool hasRow = ELFW_GetLineRowAt(a, &row);
  out << "] row " << hasRow << " " << Hex(row.Start) << "-" << Hex(row.End) << " " << LocText(row.Loc) << " "
      << row.IsStmt << " has " << ELFW_HasSrcLocAt(a) << ELFW_HasOwnSrcLocAt(a) << " rows "
      << ELFW_GetLineRowCountAt(a) << " cont " << ELFW_IsLineContinuationAt(a) << " prev "
      << Hex(ELFW_GetPrevLineAddr(a)) << " next " << Hex(ELFW_GetNextLineAddr(a)) << " file "
      << ELFW_GetSrcFileNoAt(a) << " start " << ELFW_IsLineStartAddr(a);
  return out.str();
}

// A file's line list: every line with code, its addresses and the line with code before it.
std::string FileLines(U32 file, U32 lastLine) {
  std::ostringstream out;
  for (U32 line = 0; line <= lastLine + 1; ++line) {
    CSrcLoc loc;
    loc.FileNo = file;
    loc.Line = line;
    if (!ELFW_SrcLocHasCode(loc)) continue;
    out << line << " first " << Hex(ELFW_GetSrcLocAddr(loc)) << " prev " << ELFW_GetPrevCodeLine(loc).Line
        << " start " << ELFW_SrcLocHasLineStartAddr(loc) << ":";
    for (U64 a : ELFW_GetSrcLocAddrs(loc)) out << " " << Hex(a);
    for (const ELFW_ADDR_RANGE& b : ELFW_GetSrcLocAddrBlocks(loc, 0, kAllOnes))
      out << " " << Hex(b.first) << "+" << Hex(b.second);
    out << "\n";
  }
  return out.str();
}

struct LineUnitsTest : elftest::StoreTestBase {
  // The questions, chosen from the whole table: addresses spread over it (line addresses, the bytes after
  // them, the middle of wide gaps, before the first and after the last), each source file's line list and
  // ranges from one part of the table to another.
  static std::vector<QUESTION> Questions() {
    std::vector<QUESTION> out;
    const QList<U64> lines = ELFW_GetLineAddrs();
    if (lines.isEmpty()) return out;
    std::set<U64> addrs = {lines.first() - 2, lines.last() + 2, lines.last() + 0x1000, 0};
    const qsizetype step = std::max<qsizetype>(lines.size() / 24, 1);
    for (qsizetype i = 0; i < lines.size(); i += step) {
      for (U64 d : {U64(0), U64(1), U64(2)}) addrs.insert(lines[i] + d);
      if (i + 1 < lines.size() && lines[i + 1] - lines[i] > 16)
        addrs.insert(lines[i] + (lines[i + 1] - lines[i]) / 2);
    }
    for (U64 a : addrs) out.push_back({"address " + Hex(a), [a] { return AboutAddress(a); }});
    std::map<U32, U32> fileLines;  // file -> highest line
    for (U64 a : lines)
      for (const CSrcLoc& l : ELFW_GetSrcLocsAt(a))
        fileLines[l.FileNo] = std::max(fileLines[l.FileNo], l.Line);
    for (const auto& [file, last] : fileLines)
      out.push_back({"lines of file " + std::to_string(file),
                     [file = file, last = last] { return FileLines(file, last); }});
    for (qsizetype i = 0; i + 2 * step < lines.size(); i += 3 * step) {
      const QList<ELFW_ADDR_RANGE> ranges = {ELFW_ADDR_RANGE(lines[i], lines[i + 2 * step] - lines[i])};
      out.push_back(
          {"range " + Hex(lines[i]), [ranges] { return std::to_string(ELFW_GetLineCountOfRanges(ranges)); }});
    }
    out.push_back({"main's line range", [] {
                     const auto r = ELFW_GetFunctionLineRange(ELFW_GetMainFunction());
                     return LocText(r.first) + " " + LocText(r.second);
                   }});
    return out;
  }
};

TEST_F(LineUnitsTest, QuestionsBeforeTheWholeTableIsReadAnswerAsAfter) {
  for (const char* fixture :
       {"cm4_cxxo2", "demo_cm4", "cm4_callgraph", "cm4_store", "rv32_dir5", "cm0p_dwarf4"}) {
    SCOPED_TRACE(fixture);
    const QString path = QString::fromStdString(elftest::FixturePath(fixture));
    ASSERT_EQ(ELFW_Open(path), 0);
    const std::vector<QUESTION> questions = Questions();
    ELFW_Close();
    ASSERT_FALSE(questions.empty());
    size_t partial = 0;  // questions answered while units were still unread
    for (const QUESTION& q : questions) {
      ASSERT_EQ(ELFW_Open(path), 0);
      EXPECT_GT(ELFW_GetUnreadLineUnitCount(), 0u) << "the open reads no unit's rows";
      const std::string before = q.ask();
      if (ELFW_GetUnreadLineUnitCount() != 0) ++partial;
      ELFW_Close();
      ASSERT_EQ(ELFW_Open(path), 0);
      ELFW_GetLineAddrs();
      EXPECT_EQ(ELFW_GetUnreadLineUnitCount(), 0u);
      EXPECT_EQ(before, q.ask()) << q.what;
      ELFW_Close();
    }
    EXPECT_GT(partial, questions.size() / 2) << "most questions read only some units";
  }
}

// Questions asked one after another on one open read the units in the order they reach them, and each
// read merges its units' rows into the table built so far: in any order, every answer is the whole table's.
TEST_F(LineUnitsTest, UnitsReadInAnyOrderGiveTheWholeTablesAnswers) {
  for (const char* fixture : {"cm4_units_gcc", "cm4_units_clang", "semi_cm4", "cm0p_dwarf4", "cm4_cxxo2"}) {
    SCOPED_TRACE(fixture);
    const QString path = QString::fromStdString(elftest::FixturePath(fixture));
    ASSERT_EQ(ELFW_Open(path), 0);
    const std::vector<QUESTION> questions = Questions();
    std::vector<std::string> whole;
    for (const QUESTION& q : questions) whole.push_back(q.ask());
    ELFW_Close();
    ASSERT_FALSE(questions.empty());
    size_t merges = 0;  // questions that read more units into a table that already had some
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
      SCOPED_TRACE(seed);
      std::vector<size_t> order(questions.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::mt19937 rng(seed);
      std::shuffle(order.begin(), order.end(), rng);
      ASSERT_EQ(ELFW_Open(path), 0);
      const U32 total = ELFW_GetUnreadLineUnitCount();
      for (size_t i : order) {
        const U32 unread = ELFW_GetUnreadLineUnitCount();
        const std::string answer = questions[i].ask();
        const U32 after = ELFW_GetUnreadLineUnitCount();
        if (after < unread && after != 0 && unread != total) ++merges;
        EXPECT_EQ(whole[i], answer) << questions[i].what;
      }
      ELFW_Close();
    }
    EXPECT_GT(merges, 0u) << "some questions merged units into a table read in part";
  }
}

// "info line main" reads main's unit and no other on a program of many units.
TEST_F(LineUnitsTest, InfoLineMainReadsOneUnit) {
  for (const char* fixture : {"cm4_cxxo2", "demo_cm4", "cm4_callgraph"}) {
    SCOPED_TRACE(fixture);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(fixture))), 0);
    const U32 units = ELFW_GetUnreadLineUnitCount();
    ASSERT_GT(units, 1u);
    EXPECT_NE(ELFW_GetSrcLocAt(ELFW_GetSymbolAddrRange(ELFW_GetMainFunction()).first).Line, 0u);
    EXPECT_EQ(ELFW_GetUnreadLineUnitCount(), units - 1);
    ELFW_Close();
  }
}

}  // namespace
