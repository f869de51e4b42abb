// Symbol lookup by name and address, filters, the current scope and its locals (against gdb's
// "info scope"), functions at addresses and the resolution of typed texts.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <fstream>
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

// Expected answer of ELFW_ResolveAddr for a text it cannot resolve. All 64 bits are set, so a
// failure stays distinct from address 0.
constexpr U64 kAllOnes = ~0ull;

struct SymbolLookupTest : elftest::StoreTestBase {
  void Open(const std::string& path) { ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0); }
};

// The set drops order and repeats, so callers use it for membership only; checks of order work on
// the handle list itself.
QSet<QString> Names(const QList<ELF_SYM_HANDLE>& list) {
  QSet<QString> out;
  for (ELF_SYM_HANDLE h : list) out.insert(ELFW_PlainSymbolName(h));
  return out;
}

// readelf's symbols of one type: name -> value.
std::map<std::string, U64> ReadelfSymbols(const std::string& elf, const std::string& type) {
  // -W keeps each symbol on one line however long its name is, which the word-by-word parsing
  // below depends on.
  std::string text;
  elftest::RunCommand("readelf -sW " + elf, &text);
  std::map<std::string, U64> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string num, addr, size, t, bind, vis, ndx, name;
    // Title and heading lines drop out here: they have too few words or a type column that differs
    // from the one asked for. Undefined symbols go too, as they carry no address to look up.
    if (!(w >> num >> addr >> size >> t >> bind >> vis >> ndx >> name) || t != type || ndx == "UND") continue;
    // The value column is hexadecimal without a prefix, hence base 16. Keeping only GLOBAL symbols
    // avoids static names that may occur in several units and would overwrite each other in the
    // map.
    if (bind == "GLOBAL") out[name] = std::stoull(addr, nullptr, 16);
  }
  return out;
}

TEST_F(SymbolLookupTest, GlobalsByNameAndByAddressAgreeWithReadelf) {
  for (const std::string fixture : {"cm4_o0", "cm4_o2", "rv32imac"}) {
    SCOPED_TRACE(fixture);
    std::string elf = elftest::FixturePath(fixture);
    Open(elf);
    int checked = 0;
    for (const auto& [name, addr] : ReadelfSymbols(elf, "OBJECT")) {
      QString n = QString::fromStdString(name);
      QList<ELF_SYM_HANDLE> byName = ELFW_FindSymbolsByName(n, true, false, false, true, true);
      ASSERT_FALSE(byName.isEmpty()) << name;
      EXPECT_TRUE(Names(byName).contains(n));
      // DWARF symbols before ELF symbols once ordered.
      bool seenElf = false;
      // One pass is enough to check the order: DWARF, DWARF, ELF passes, while ELF, DWARF fails at
      // the second handle.
      for (ELF_SYM_HANDLE h : byName) {
        if (ELF_IsElfSymbolHandle(h))
          seenElf = true;
        else
          EXPECT_FALSE(seenElf) << name;
      }
      EXPECT_TRUE(Names(ELFW_FindSymbolsAtAddr(addr, true, false, true)).contains(n)) << name;
      ++checked;
    }
    // Keeps the loop from passing without work, for instance when readelf gave no output.
    EXPECT_GT(checked, 3);
    for (const auto& [name, addr] : ReadelfSymbols(elf, "FUNC")) {
      // Thumb function symbols have bit 0 set in their value, but the code starts at the even
      // address: a value of 0x8001 has to resolve to 0x8000. On RISC-V the bit is already clear
      // and the mask changes nothing.
      ELFW_ADDR_RANGE r = ELFW_ResolveAddrText(QString::fromStdString(name));
      EXPECT_EQ(r.first, addr & ~1ull) << name;
      // The symbol may be filed under the even or the odd address. Joining both handles with OR
      // gives nonzero if at least one lookup succeeded.
      EXPECT_NE(ELFW_GetElfSymbolAt(addr & ~1ull) | ELFW_GetElfSymbolAt(addr), 0u) << name;
    }
    EXPECT_TRUE(ELFW_FindSymbolsByName(QString(), true, true, true, true, true).isEmpty());
    EXPECT_TRUE(ELFW_FindSymbolsByName("no_such_symbol_here", true, true, true, true, true).isEmpty());
    ELFW_Close();
  }
}

// Current scope following the program counter; gdb's "info scope" names the locals visible at a
// function's start, which the store's locals of that function must hold.
TEST_F(SymbolLookupTest, ScopeLocalsAgreeWithGdbInfoScope) {
  if (!elftest::HaveTool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch missing";
  struct Case {
    const char* fixture;
    const char* function;
  };
  const Case cases[] = {{"cm4_o0", "factorial"},     {"cm4_o0", "process_one"}, {"cm4_o0", "compute_run"},
                        {"cm4_o0", "clamp"},         {"cm4_o0", "main"},        {"rv32imac", "process_one"},
                        {"rv32imac", "compute_run"}, {"cm4_o2", "compute_run"}};
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.function);
    std::string elf = elftest::FixturePath(c.fixture);
    Open(elf);
    std::string text;
    // -nx skips gdb's startup files and -batch makes it exit after the command. The program is
    // never run; gdb answers from the debug information alone.
    elftest::RunCommand(
        "gdb-multiarch -nx -batch -ex 'info scope " + std::string(c.function) + "' " + elf + " 2>&1", &text);
    QSet<QString> gdbNames;
    // gdb writes one line starting with "Symbol <name> is" for each local. MultilineOption lets ^
    // match at every line start, not just at the start of the whole text.
    QRegularExpression re("^Symbol (\\w+) is ", QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(QString::fromStdString(text)); it.hasNext();)
      gdbNames.insert(it.next().captured(1));
    // Tag 46 is DWARF's subprogram, so other symbols with this name are dropped. The temporary
    // array lives until the end of the full expression, which keeps its pointer valid during the
    // call.
    QList<ELF_SYM_HANDLE> fns =
        ELFW_FilterSymbolsByTag(ELFW_FindSymbolsByName(c.function, true, false, false, false, true), 1,
                                std::array<I32, 1>{46}.data());
    ASSERT_FALSE(fns.isEmpty());
    U64 start = ELFW_GetSymbolAddrRange(fns.first()).first;
    // The scope queries below take no address; they answer for the program counter set here, so
    // this has to come first.
    ELFW_SetScopePC(start);
    EXPECT_EQ(ELFW_GetScopeFunction(), ELFW_GetFunctionAt(start, false));
    EXPECT_EQ(ELFW_GetFunctionAt(start, true), fns.first());
    QSet<QString> ours = Names(ELFW_GetScopeLocals(true));
    // The comparison runs one way: each name gdb gives must be found, while further names in the
    // store's list are accepted.
    for (const QString& n : gdbNames) {
      EXPECT_TRUE(ours.contains(n)) << n.toStdString();
      EXPECT_FALSE(ELFW_FindLocalsByName(n).isEmpty()) << n.toStdString();
      EXPECT_FALSE(ELFW_FindSymbolsByName(n, false, true, false, false, false).isEmpty());
    }
    compared += gdbNames.size();
    ELFW_Close();
  }
  // Without this total, a gdb whose output no longer fits the pattern would yield empty name sets
  // and pass.
  EXPECT_GT(compared, 5);
}

TEST_F(SymbolLookupTest, ScopeFollowsTheProgramCounter) {
  Open(elftest::FixturePath("cm4_o0"));
  // value(0) gives handle 0 when nothing was found, where first() would need a non-empty list. The
  // asserts below catch that 0.
  auto fn = [](const char* name) {
    return ELFW_FilterSymbolsByTag(ELFW_FindSymbolsByName(name, true, false, false, false, true), 1,
                                   std::array<I32, 1>{46}.data())
        .value(0);
  };
  ELF_SYM_HANDLE a = fn("process_one"), b = fn("factorial");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  U64 sa = ELFW_GetSymbolAddrRange(a).first, sb = ELFW_GetSymbolAddrRange(b).first;
  ELFW_SetScopePC(sa);
  QList<ELF_SYM_HANDLE> first = ELFW_GetScopeLocals(true);
  ASSERT_FALSE(first.isEmpty());
  ELFW_SetScopePC(sa + 2);  // same function: same list
  EXPECT_EQ(ELFW_GetScopeLocals(true), first);
  ELFW_SetScopePC(sb);
  EXPECT_EQ(ELFW_GetScopeFunction(), b);
  EXPECT_NE(ELFW_GetScopeLocals(true), first);
  EXPECT_TRUE(Names(ELFW_GetScopeLocals(true)).contains("n"));
  // Outside every function: scope 0, no locals; the miss is cached.
  ELFW_SetScopePC(0x1FFFFFF0);
  EXPECT_EQ(ELFW_GetScopeFunction(), 0u);
  EXPECT_TRUE(ELFW_GetScopeLocals(true).isEmpty());
  // A miss is a list holding the single handle 0, not an empty list, so callers cannot take a
  // non-empty result for a hit. The repeated call has to give the same answer once the miss is
  // cached.
  EXPECT_EQ(ELFW_GetFunctionsContaining(0x1FFFFFF0), QList<ELF_SYM_HANDLE>{0});
  EXPECT_EQ(ELFW_GetFunctionsContaining(0x1FFFFFF0), QList<ELF_SYM_HANDLE>{0});
  // Enclosing scopes: a local's function, its compile unit among the scope ancestors.
  ELFW_SetScopePC(sb);
  ELF_SYM_HANDLE n = ELFW_FindLocalsByName("n").value(0);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(ELFW_GetEnclosingFunction(n), b);
  QList<ELF_SYM_HANDLE> scopes = ELFW_GetScopeAncestors(n);
  ASSERT_FALSE(scopes.isEmpty());
  EXPECT_EQ(ELFW_GetSymbolTag(scopes.last()), 17);
  EXPECT_EQ(ELFW_GetEnclosingAggregate(n), 0u);
  EXPECT_EQ(ELFW_FilterSymbolsByScopeName({n}, b), QList<ELF_SYM_HANDLE>{n});
  // An ELF function symbol matches both function tags.
  ELF_SYM_HANDLE elfMain = ELFW_GetElfSymbolAt(ELFW_ResolveAddr("main"));
  ASSERT_TRUE(ELF_IsElfSymbolHandle(elfMain));
  const I32 tags[] = {46, 29};
  // The filter adds a handle once for each tag it matches, so with 46 and 29 the same symbol comes
  // back twice. A tag count of 0 means no filtering, whatever the array holds.
  EXPECT_EQ(ELFW_FilterSymbolsByTag({elfMain}, 2, tags), (QList<ELF_SYM_HANDLE>{elfMain, elfMain}));
  EXPECT_EQ(ELFW_FilterSymbolsByTag({elfMain}, 0, tags), QList<ELF_SYM_HANDLE>{elfMain});
}

TEST_F(SymbolLookupTest, InnermostAndOutermostFunctionInInlinedCode) {
  Open(elftest::FixturePath("cm4_o2"));
  int checked = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    for (ELF_SYM_HANDLE i : ELFW_GetInlineExpansions(f)) {
      U64 a = ELFW_GetSymbolAddrRange(i).first;
      ELF_SYM_HANDLE inner = ELFW_GetFunctionAt(a, false);
      ELF_SYM_HANDLE outer = ELFW_GetFunctionAt(a, true);
      // Tag 29 marks an inlined subroutine and 46 a real function. Only the tag of inner is
      // compared, not the handle i, because a nested expansion can start at the same address.
      EXPECT_EQ(ELFW_GetSymbolTag(inner), 29);
      EXPECT_EQ(ELFW_GetSymbolTag(outer), 46);
      EXPECT_TRUE(ELFW_GetFunctionsContaining(a).contains(outer));
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST_F(SymbolLookupTest, ResolvingTypedTexts) {
  Open(elftest::FixturePath("cm4_o0"));
  // 9 is none of the expected results, so a call that leaves the status untouched is noticed. The
  // values checked here are 0 for a number, 1 for a source line, 2 for a symbol and -1 for no
  // match.
  int status = 9;
  ELFW_ADDR_RANGE r = ELFW_ResolveAddrText("1234", &status);
  EXPECT_EQ(status, 0);
  // Digits without a prefix are read as hexadecimal: "1234" is 0x1234, not decimal 1234.
  EXPECT_EQ(r.first, 0x1234u);
  r = ELFW_ResolveAddrText("main", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(r.second, 0u);
  U32 file = ELFW_FindSrcFileByName("compute.c");
  CSrcLoc loc;
  loc.FileNo = file;
  loc.Line = 40;  // factorial's first statement
  ASSERT_TRUE(ELFW_SrcLocHasCode(loc));
  r = ELFW_ResolveAddrText("compute.c:40", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(r.first, ELFW_GetSrcLocAddr(loc));
  r = ELFW_ResolveAddrText("compute.c:1", &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(r, ELFW_ADDR_RANGE(0, 0));
  // ELFW_ResolveAddr has no status to report through, so failure shows as all ones, where
  // ELFW_ResolveAddrText gives the range (0, 0) with status -1.
  EXPECT_EQ(ELFW_ResolveAddr("no_such_thing"), kAllOnes);
  EXPECT_EQ(ELFW_ResolveAddr("nofile.c:12"), kAllOnes);
}

// Names made only of hexadecimal digits resolve to their symbols; other hexadecimal texts stay numbers.
TEST_F(SymbolLookupTest, HexLookingNamesAreFoundByName) {
  if (!elftest::HaveTool("arm-none-eabi-gcc")) GTEST_SKIP() << "arm-none-eabi-gcc missing";
  std::string src = "/tmp/lines_hexnames.c", elf = "/tmp/lines_hexnames.elf";
  {
    std::ofstream out(src);
    // add, cafe and face are all valid hexadecimal numbers, and beef, tested below, is
    // deliberately no symbol. face is the entry point and has no caller to return to, so it loops
    // forever.
    out << "int add = 3;\nint cafe(int x) { return x + add; }\n"
           "void face(void) { add = cafe(add); for (;;) {} }\n";
  }
  std::string log;
  // -nostdlib leaves out the startup code, which is why the linker is told to enter at face. The
  // text address 0x1000 keeps the code far from 0xFACE, so the result shows which reading of the
  // name won.
  ASSERT_TRUE(
      elftest::RunCommand("arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -g -O0 -nostdlib -Wl,-e,face "
                          "-Wl,-Ttext=0x1000 -o " +
                              elf + " " + src + " 2>&1",
                          &log))
      << log;
  Open(elf);
  int status = -1;
  ELFW_ADDR_RANGE r = ELFW_ResolveAddrText("face", &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(r.first,
            ELFW_GetSymbolAddrRange(ELFW_FindSymbolsByName("face", true, false, false, false, true).value(0))
                .first);
  EXPECT_NE(r.first, 0xFACEu);
  r = ELFW_ResolveAddrText("add", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(r.first, 0xADDu);
  // The second member is a size, not an end address: add is an int, which takes 4 bytes on this
  // target.
  EXPECT_EQ(r.second, 4u);
  r = ELFW_ResolveAddrText("beef", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.first, 0xBEEFu);
}

}  // namespace
