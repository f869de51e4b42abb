// The tables the open leaves to their first question (the functions list with the inline expansions, the
// function tree, the file-function map, the file address ranges): built when a question reads them, with what
// they build on, and the store then answers exactly as one whose tables were all built at once, whichever
// question comes first.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_dump.h"
#include "store_test_base.h"

namespace {

using elftest::DumpStore;
using elftest::FirstDifference;
using elftest::FixturePath;

// A first question a user asks after the open, and the tables it must have built.
struct FIRST_QUESTION {
  const char* what;
  std::function<void()> ask;
  U32 pendingAfter;
};

U32 MainFileNo() {
  const CSrcLoc at = ELFW_GetSrcLocAt(ELFW_GetSymbolAddrRange(ELFW_GetMainFunction()).first);
  return at.FileNo;
}

std::vector<FIRST_QUESTION> FirstQuestions() {
  return {
      {"info line main",
       [] {
         ELF_SYM_HANDLE main = ELFW_GetMainFunction();
         ASSERT_NE(main, 0u);
         EXPECT_NE(ELFW_GetSrcLocAt(ELFW_GetSymbolAddrRange(main).first).Line, 0u);
       },
       ELFW_TABLES_ALL},
      {"address of a source line",
       [] {
         const U64 start = ELFW_GetSymbolAddrRange(ELFW_GetMainFunction()).first;
         EXPECT_EQ(ELFW_GetSrcLocAddr(ELFW_GetSrcLocAt(start)), start);
       },
       ELFW_TABLES_ALL},
      {"symbol by name",
       [] { EXPECT_FALSE(ELFW_FindSymbolsByName("main", true, false, false, true, true).isEmpty()); },
       ELFW_TABLE_FUNCTION_TREE | ELFW_TABLE_FILE_FUNCTIONS | ELFW_TABLE_FILE_RANGES},
      {"functions list", [] { EXPECT_FALSE(ELFW_GetFunctions().isEmpty()); },
       ELFW_TABLE_FUNCTION_TREE | ELFW_TABLE_FILE_FUNCTIONS | ELFW_TABLE_FILE_RANGES},
      // A halt's first questions (the line and the function at its PC) read the units around the PC alone.
      {"function at an address",
       [] {
         ELF_SYM_HANDLE main = ELFW_GetMainFunction();
         EXPECT_EQ(ELFW_GetFunctionAt(ELFW_GetSymbolAddrRange(main).first, true), main);
       },
       ELFW_TABLES_ALL},
      {"line and function at a PC that starts no row",
       [] {
         const ELFW_ADDR_RANGE main = ELFW_GetSymbolAddrRange(ELFW_GetMainFunction());
         const U64 pc = main.first + 2;
         EXPECT_NE(ELFW_GetSrcLocAt(pc).Line, 0u);
         EXPECT_NE(ELFW_GetFunctionAt(pc, false), 0u);
       },
       ELFW_TABLES_ALL},
      {"functions of a file", [] { EXPECT_FALSE(ELFW_GetSrcFileFunctions(MainFileNo()).isEmpty()); },
       ELFW_TABLE_FILE_RANGES},
      {"code size of a file", [] { EXPECT_NE(ELFW_GetSrcFileCodeSize(MainFileNo()), 0u); }, 0},
      {"address range of a file", [] { EXPECT_NE(ELFW_GetSrcFileAddrRange(MainFileNo()).second, 0u); }, 0},
  };
}

struct LazyTablesTest : elftest::StoreTestBase {
  // The dump of the store after a first question; empty when the file does not open. Its first figure,
  // the DWARF symbols made so far, counts the handles the questions before the dump made (a build made
  // before the dump makes its handles earlier): it is left out, the load's own figures stay.
  static std::string DumpAfter(const std::string& path, const std::function<void()>& first) {
    std::string dump;
    if (ELFW_Open(QString::fromStdString(path)) == 0) {
      first();
      dump = DumpStore();
      const size_t figure = dump.find(' ');
      dump.erase(figure, dump.find(' ', figure + 1) - figure);
    }
    ELFW_Close();
    return dump;
  }

  static void ExpectAnswersOfExpandedStore(const std::string& path, const std::string& what) {
    const std::string expanded = DumpAfter(path, [] { ELFW_ExpandAll(); });
    EXPECT_EQ(FirstDifference(DumpAfter(path, [] {}), expanded), "") << what << ": dump first";
    // The questions that build one table before another reads the store, each on a fresh open.
    const std::vector<std::pair<const char*, std::function<void()>>> firsts = {
        {"file ranges first",
         [] { ELFW_GetSrcFileCodeSize(ELFW_GetSrcFileNo(ELFW_GetSrcFilePaths().value(0))); }},
        {"ranges and types first",
         [] {
           // Ranges computed outside the functions list's build, which keeps its one-piece ranges for
           // the tree.
           for (U64 f : ELFW_State().DwarfFunctionList) ELFW_GetSymbolAddrRange(f);
           for (U64 t : ELFW_State().TypeList) ELFW_GetSymbolSize(t);
           ELFW_FindSymbolsByName("main", false, true, true, true, true);
         }},
        {"address first",
         [] {
           const QList<U64>& lines = ELFW_GetLineAddrs();
           if (!lines.isEmpty()) ELFW_GetFunctionsContaining(lines[lines.size() / 2]);
         }},
        // The locals of one unit registered before the others, from the last function backwards (the
        // dump asks them from the first), and a local found by its name alone.
        {"locals of the last function first",
         [] {
           const QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
           for (qsizetype i = functions.size() - 1; i >= 0 && i >= functions.size() - 3; --i) {
             ELFW_SetScopePC(ELFW_GetSymbolAddrRange(functions[i]).first);
             ELFW_GetScopeLocals(true);
           }
         }},
        // Questions that each reach a unit through another kind of DIE, before any table is built: the last
        // unit's type and global by name, an address inside an inlined instance, a function's scope.
        {"a type by its name first",
         [] {
           const QList<U64> types = ELFW_State().TypeList;
           if (!types.isEmpty())
             ELFW_FindSymbolsByName(ELFW_PlainSymbolName(types.back()), false, false, true, false, true);
         }},
        {"a global by its name first",
         [] {
           const QList<U64> globals = ELFW_State().GlobalVariableList;
           if (!globals.isEmpty())
             ELFW_FindSymbolsByName(ELFW_PlainSymbolName(globals.back()), true, false, false, false, true);
         }},
        {"an address in an inlined instance first",
         [] {
           ELF_FILE* file = ELFW_State().CurrentFile;
           const U64 count = ELF_GetInlinedCount(file);
           if (count == 0) return;
           const U64 start = ELFW_GetSymbolAddrRange(ELF_GetInlined(file, static_cast<U32>(count - 1))).first;
           ELFW_FindSymbolsAtAddr(start, true, true, false);
           ELFW_GetFunctionsContaining(start);
         }},
        {"a scope first",
         [] {
           const QList<U64> functions = ELFW_State().DwarfFunctionList;
           if (functions.isEmpty()) return;
           ELFW_GetScopeName(functions.back());
           ELFW_GetScopeAncestors(functions.back());
         }},
        {"a local by its name first",
         [] {
           ELFW_SetScopePC(ELFW_GetSymbolAddrRange(ELFW_GetMainFunction()).first);
           const QList<ELF_SYM_HANDLE> locals = ELFW_GetScopeLocals(true);
           if (!locals.isEmpty())
             ELFW_FindSymbolsByName(ELFW_PlainSymbolName(locals.back()), true, true, true, true, true);
         }},
    };
    for (const auto& [name, first] : firsts)
      EXPECT_EQ(FirstDifference(DumpAfter(path, first), expanded), "") << what << ": " << name;
  }
};

TEST_F(LazyTablesTest, OpenLeavesTheTablesToTheFirstQuestionThatReadsThem) {
  for (const char* fixture : {"cm4_o2", "demo_cm4", "cm4_store"}) {
    for (const FIRST_QUESTION& q : FirstQuestions()) {
      SCOPED_TRACE(std::string(fixture) + ": " + q.what);
      ASSERT_EQ(ELFW_Open(QString::fromStdString(FixturePath(fixture))), 0);
      EXPECT_EQ(ELFW_State().PendingTables, static_cast<U32>(ELFW_TABLES_ALL));
      q.ask();
      EXPECT_EQ(ELFW_State().PendingTables, q.pendingAfter);
      ELFW_ExpandAll();
      EXPECT_EQ(ELFW_State().PendingTables, 0u);
      ELFW_Close();
    }
  }
}

Dwarf_Die LocalsTestDie(ELF_SYM_HANDLE handle) {
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  return ELF_GetHandleDie(handle, &file, &die) ? die : nullptr;
}

// Locals and parameters wait unit by unit: a function's locals register its own unit's and no other's, a
// question about one DIE of a waiting unit (its tag, parent, handle) registers that unit, and the counts the
// open reports are the ones a load that registered everything gives.
TEST_F(LazyTablesTest, LocalsWaitForTheFirstQuestionAboutTheirUnit) {
  for (const char* fixture : {"demo_cm4", "cm4_cxxo2", "cm4_callgraph"}) {
    SCOPED_TRACE(fixture);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(FixturePath(fixture))), 0);
    ELF_FILE* file = ELFW_State().CurrentFile;
    const U64 waiting = ELF_GetDeferredLocalUnitCount(file);
    const U32 locals = ELF_GetLocalVariableCount(file);
    const U64 dies = ELF_GetWalkedDieCount(file);
    ASSERT_GT(waiting, 1u) << "the fixture has units with locals";
    // The waiting locals' expansion never moves the index under a reader: what it has no room for spills.
    const ELF_DIE_SLOT* index = file->dwarf.dies.entries;
    // The functions table reads every unit's functions and inline origins, and a frame's callers are the
    // parents of its inlined instance up to its function (lexical blocks between): none of them waits, so
    // that questions over a program's addresses leave its locals waiting.
    ELFW_GetFunctions();
    const QMultiHash<U64, U64>& expansions = ELFW_GetInlineExpansionMap();
    for (auto it = expansions.constBegin(); it != expansions.constEnd(); ++it)
      for (ELF_SYM_HANDLE h = it.value(); h != 0 && ELFW_GetSymbolTag(h) != 46; h = ELF_GetParent(h)) {
      }
    const U64 waitingAfterTables = ELF_GetDeferredLocalUnitCount(file);
    EXPECT_EQ(waitingAfterTables, waiting);

    // main's locals: its unit alone.
    const ELF_SYM_HANDLE main = ELFW_GetMainFunction();
    ELFW_SetScopePC(ELFW_GetSymbolAddrRange(main).first);
    ELFW_GetScopeLocals(true);
    EXPECT_EQ(ELF_GetDeferredLocalUnitCount(file), waitingAfterTables - 1);

    // A parameter of another unit's function reached by its offset alone: its tag and parent are there.
    bool probed = false;
    const U64 mainUnit = ELF_GetUnitStartOf(file, ELF_GetDieKey(LocalsTestDie(main)));
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      Dwarf_Die function = LocalsTestDie(f);
      if (!function || ELF_GetUnitStartOf(file, ELF_GetDieKey(function)) == mainUnit) continue;
      Dwarf_Die child = nullptr;
      Dwarf_Error error = nullptr;
      if (dwarf_child(function, &child, &error) != DW_DLV_OK) continue;
      const ELF_DIE_KEY childKey = ELF_GetDieKey(child);
      const U32 tag = ELF_GetDieTag(child);
      dwarf_dealloc_die(child);
      if (tag != 5) continue;
      const U64 before = ELF_GetDeferredLocalUnitCount(file);
      EXPECT_EQ(ELF_GetTagOfKey(file, childKey & ELF_DIE_KEY_OFFSET_MASK, true), 5u);
      EXPECT_EQ(ELF_GetDieParent(file, childKey), static_cast<U32>(ELF_GetDieOffset(function)));
      // A unit entered whole at the load (a link ahead, a look-up of one of its DIEs) has nothing waiting.
      if (ELF_GetDeferredLocalUnitCount(file) == before) continue;
      EXPECT_EQ(ELF_GetDeferredLocalUnitCount(file), before - 1);
      probed = true;
      break;
    }
    EXPECT_TRUE(probed) << "a function of another unit with a parameter";

    ELFW_ExpandAll();
    EXPECT_EQ(ELF_GetDeferredLocalUnitCount(file), 0u);
    EXPECT_EQ(file->dwarf.dies.entries, index);
    EXPECT_EQ(ELF_GetLocalVariableCount(file), locals);
    EXPECT_EQ(ELF_GetWalkedDieCount(file), dies);
    ELFW_Close();
  }
}

// Before the program's tables are built, the functions at an address come from the units around it: they
// are the ones the program's tree gives, in its order, at every address (the line and function asked at
// row starts, inside rows, between functions and around units' ends), however many units a window takes.
TEST_F(LazyTablesTest, FunctionsAtAnAddressAnswerAsTheProgramTree) {
  for (const char* name : {"cm4_o0", "cm4_o2", "cm4_cpp", "cm4_cxxo2", "rv32imac", "rv64", "cm4_callgraph",
                           "demo_cm4", "cm4_method", "cm4_ramcode", "cm4_store"}) {
    SCOPED_TRACE(name);
    const QString path = QString::fromStdString(FixturePath(name));
    // Every row start, one address inside each row, and the next one past it.
    std::vector<U64> addresses;
    ASSERT_EQ(ELFW_Open(path), 0);
    ELFW_ExpandAll();
    const QList<U64> rows = ELFW_GetLineAddrs();
    for (qsizetype i = 0; i < rows.size(); ++i) {
      addresses.push_back(rows[i]);
      addresses.push_back(rows[i] + 2);
      addresses.push_back(rows[i] + 1);
    }
    std::mt19937_64 rng(11);
    std::shuffle(addresses.begin(), addresses.end(), rng);
    if (addresses.size() > 600) addresses.resize(600);
    // File numbers follow the order units are read in: the line is compared by its file's path.
    std::vector<std::pair<QList<ELF_SYM_HANDLE>, std::pair<QString, U32>>> want;
    std::vector<U64> spanEnds;
    for (U64 a : addresses) {
      const CSrcLoc at = ELFW_GetSrcLocAt(a);
      want.emplace_back(ELFW_GetFunctionsContaining(a),
                        std::make_pair(ELFW_GetSrcFilePath(at.FileNo), at.Line));
      U64 last = 0;
      ELFW_GetFunctionAtSpan(a, true, &last);
      spanEnds.push_back(last);
    }
    ELFW_Close();
    // A few addresses per open, each asked before any table is built.
    for (size_t first = 0; first < addresses.size(); first += 6) {
      ASSERT_EQ(ELFW_Open(path), 0);
      for (size_t k = first; k < addresses.size() && k < first + 6; ++k) {
        const U64 a = addresses[k];
        const CSrcLoc at = ELFW_GetSrcLocAt(a);
        const QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctionsContaining(a);
        ASSERT_EQ(functions, want[k].first) << std::hex << a;
        ASSERT_EQ(std::make_pair(ELFW_GetSrcFilePath(at.FileNo), at.Line), want[k].second) << std::hex << a;
        // The outermost function over a span of addresses (the walks' question): the same function, over a
        // span that may end sooner (at the window's end), never later; and it holds at the span's end.
        U64 last = 0;
        const ELF_SYM_HANDLE outer = ELFW_GetFunctionAtSpan(a, true, &last);
        EXPECT_EQ(outer, ELFW_GetFunctionAt(a, true)) << std::hex << a;
        EXPECT_GE(last, a) << std::hex << a;
        EXPECT_LE(last, spanEnds[k]) << std::hex << a;
        if (last != ~0ull) {
          EXPECT_EQ(ELFW_GetFunctionAtSpan(last, true, nullptr), outer) << std::hex << a;
        }
      }
      EXPECT_TRUE(ELFW_State().PendingTables & ELFW_TABLE_FUNCTIONS);
      ELFW_Close();
    }
  }
}

TEST_F(LazyTablesTest, LazyStoreAnswersAsAFullyExpandedOne) {
  std::vector<std::string> names = elftest::FixtureNames();
  for (const char* more : {"cm4_store", "rv32_dir5", "cm4_method", "cm4_callgraph", "demo_cm4", "demo_rv32",
                           "cm4_cxxo2", "cm4_store_zstd", "cm4_ramcode", "cm4_bigunit"})
    names.push_back(more);
  for (const std::string& name : names) ExpectAnswersOfExpandedStore(FixturePath(name), name);
}

// The expansion on a first question gives the index entries a load that entered every DIE at once gives: the
// two dumps after a full expansion agree (a fault of the expansion itself shows on both sides of the
// comparisons above).
TEST_F(LazyTablesTest, ExpandedUnitsAnswerAsALoadThatEnteredEveryDie) {
  std::vector<std::string> names = elftest::FixtureNames();
  // cm4_bigunit: DIEs that wait far past their parent (the unit's or a namespace's DIE) and locals far past
  // their function, which do not wait.
  for (const char* more : {"cm4_store", "cm4_callgraph", "demo_cm4", "cm4_cxxo2", "cm4_store_selfsib",
                           "cm4_cxxo2_lastsib", "cm4_fuzz_nestedsib", "cm4_bigunit"})
    names.push_back(more);
  // The DIE index after a full expansion: per DIE its table index, parent, tag and how it was registered.
  const auto indexEntries = [](const std::string& path) {
    std::vector<std::tuple<U32, U32, U16, U8, U8>> entries;
    if (ELFW_Open(QString::fromStdString(path)) == 0) {
      ELFW_ExpandAll();
      for (const ELF_DIE_SLOT& e : ELF_GetDieIndexEntries(ELFW_State().CurrentFile))
        entries.emplace_back(e.key, e.parent, e.tag, e.visited, e.madeLater);
      std::sort(entries.begin(), entries.end());
    }
    ELFW_Close();
    return entries;
  };
  for (const std::string& name : names) {
    ELF_SetDeferredDies(false);
    const std::string whole = DumpAfter(FixturePath(name), [] { ELFW_ExpandAll(); });
    const auto wholeIndex = indexEntries(FixturePath(name));
    ELF_SetDeferredDies(true);
    EXPECT_EQ(FirstDifference(DumpAfter(FixturePath(name), [] { ELFW_ExpandAll(); }), whole), "") << name;
    EXPECT_EQ(FirstDifference(DumpAfter(FixturePath(name), [] {}), whole), "") << name << ": dump first";
    EXPECT_TRUE(indexEntries(FixturePath(name)) == wholeIndex) << name << ": DIE index";
  }
}

TEST_F(LazyTablesTest, DamagedCopiesAnswerAsWhenFullyExpanded) {
  for (const char* name : {"cm4_store_selfsib", "cm4_store_rnglists", "cm4_store_loclists",
                           "cm4_cxxo2_lastsib", "cm4_fuzz_nestedsib", "cm4_store_gz_cut"})
    ExpectAnswersOfExpandedStore(FixturePath(name), name);
  std::mt19937 rng(74);
  for (const char* name : {"cm4_cpp", "cm4_o0"})
    elftest::ForEachBitFlippedCopy(rng, name, 8, &LazyTablesTest::ExpectAnswersOfExpandedStore);
}

}  // namespace
