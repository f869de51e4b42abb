// The store on a C++ program built at -O2 the way large programs are, checked against addr2line and
// gdb-multiarch (tests/firmware/store_answers.py): the line of an address where several rows share it,
// frames of artificial functions (a unit's static initialisation, a lambda's operator()) inlined into
// real ones, one template member emitted as a COMDAT copy in four units of which the linker kept one,
// names given mangled, and a unit whose last sibling link is damaged.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_answers.h"
#include "store_test_base.h"

namespace {

using elftest::BaseName;
using elftest::Frame;
using elftest::GdbLine;
using elftest::ParseGdbLine;
using elftest::ReadAddr2Line;
using elftest::ReadGdb;

struct StoreCxxAnswersTest : elftest::StoreTestBase {
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

// At an address with rows of its own, the line is that of the last statement row there, as gdb gives it
// (the store once took the last distinct line in first-seen order, which differs where a line repeats).
TEST_F(StoreCxxAnswersTest, LineAtAnAddressIsTheLastStatementRow) {
  for (const char* program : {"cm4_store", "cm4_cxxo2"}) {
    SCOPED_TRACE(program);
    Open(program);
    U32 compared = 0, shared = 0;
    for (const auto& [key, text] : ReadGdb(program, "gdb-lines")) {
      if (key.rfind("pc 0x", 0) != 0) continue;
      const U64 pc = std::stoull(key.substr(5), nullptr, 16);
      const GdbLine want = ParseGdbLine(text);
      if (want.start != pc || !ELFW_HasOwnSrcLocAt(pc)) continue;
      const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
      EXPECT_EQ(loc.Line, want.line) << std::hex << pc;
      EXPECT_EQ(ELFW_GetSrcFilePath(loc.FileNo).toStdString(), want.file) << std::hex << pc;
      ++compared;
      if (ELFW_GetSrcLocsAt(pc).size() > 1) ++shared;
    }
    EXPECT_GT(compared, 40u);
    EXPECT_GT(shared, 3u);  // addresses where the rule matters
    ELFW_Close();
  }
}

// Every instruction: as many frames as addr2line lists (the static initialisation and the lambda inlined
// into their callers included; the COMDAT member's inlined helper once, not once per unit), the
// innermost one by name.
TEST_F(StoreCxxAnswersTest, FramesAgreeWithAddr2line) {
  Open("cm4_cxxo2");
  std::map<U64, std::vector<Frame>> answers = ReadAddr2Line("cm4_cxxo2");
  ASSERT_GT(answers.size(), 100u);
  std::map<std::string, U32>
      framesSeen;  // frames of the names below that the store gives where addr2line does
  const std::vector<std::string> watched = {"__static_initialization_and_destruction_0", "operator()",
                                            "moveItems", "reallocateUnaligned"};
  for (const auto& [addr, frames] : answers) {
    QList<ELF_SYM_HANDLE> containing = ELFW_GetFunctionsContaining(addr);
    containing.removeAll(0);
    EXPECT_EQ(containing.size(), static_cast<qsizetype>(frames.size())) << std::hex << addr;
    ELF_SYM_HANDLE innermost = ELFW_GetFunctionAt(addr, false);
    ASSERT_NE(innermost, 0u) << std::hex << addr;
    // At the first address of an instance split into ranges addr2line names the caller twice.
    const std::string base = BaseName(ELFW_PlainSymbolName(innermost));
    if (frames.size() == 1 || frames.front().name != frames.back().name) {
      EXPECT_NE(frames.front().name.find(base), std::string::npos)
          << std::hex << addr << ": " << frames.front().name << " vs " << base;
    }
    for (const std::string& name : watched) {
      bool listed = false, given = false;
      for (const Frame& f : frames) listed = listed || f.name.find(name) != std::string::npos;
      for (ELF_SYM_HANDLE h : containing) given = given || ELFW_PlainSymbolName(h).startsWith(name.c_str());
      if (!listed) continue;
      EXPECT_TRUE(given) << std::hex << addr << ": " << name;
      framesSeen[name] += given;
    }
  }
  for (const std::string& name : watched) EXPECT_GT(framesSeen[name], 0u) << name;
  // The artificial origins are listed, once each, like any inline-only function.
  QStringList names;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    names.append(QString::fromStdString(BaseName(ELFW_PlainSymbolName(f))));
  EXPECT_EQ(names.count(QStringLiteral("__static_initialization_and_destruction_0")), 1);
  EXPECT_EQ(names.count(QStringLiteral("moveItems")), 1);
  // The COMDAT member: four units describe its one kept copy; it is listed once, and its inlined helper
  // has one instance there.
  EXPECT_EQ(names.count(QStringLiteral("reallocateUnaligned")), 1);
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    if (BaseName(ELFW_PlainSymbolName(f)) == "moveItems") {
      EXPECT_EQ(ELFW_GetInlineExpansions(f).size(), 1);
    }
}

// A mangled name finds the one function the linker knows by it, at the line gdb gives it.
TEST_F(StoreCxxAnswersTest, MangledNamesFindTheirFunction) {
  Open("cm4_cxxo2");
  U32 checked = 0;
  for (const auto& [key, text] : ReadGdb("cm4_cxxo2", "gdb-lines")) {
    if (key.rfind("name ", 0) != 0) continue;
    const QString name = QString::fromStdString(key.substr(5));
    const GdbLine want = ParseGdbLine(text);
    ASSERT_NE(want.start, ~0ull) << text;
    QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(name, true, true, false, true, true);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    for (ELF_SYM_HANDLE h : found)
      EXPECT_EQ(ELFW_GetSymbolAddr(h, false) & ~1ull, want.start) << name.toStdString();
    int status = -1;
    const ELFW_ADDR_RANGE range = ELFW_ResolveAddrText(name, &status);
    EXPECT_EQ(status, 2) << name.toStdString();
    EXPECT_EQ(range.first & ~1ull, want.start) << name.toStdString();
    // The DWARF function comes first, and its line is gdb's.
    EXPECT_EQ(ELFW_GetSymbolTag(found.first()), 46) << name.toStdString();
    EXPECT_EQ(ELFW_GetSrcLocAt(want.start).Line, want.line) << name.toStdString();
    ++checked;
  }
  EXPECT_EQ(checked, 4u);
  // Not a symbol: a mangled name of nothing in the program, and a demangled text that is no symbol's.
  EXPECT_TRUE(ELFW_FindSymbolsByName(QStringLiteral("_Z6crunchf"), true, true, true, true, true).isEmpty());
  EXPECT_TRUE(ELFW_FindSymbolsByName(QStringLiteral("_Zjunk"), true, true, true, true, true).isEmpty());
}

// Damaged sibling links: the last top-level one of a unit, and the first one of the C++ store program,
// each pointing at its own DIE. Every function and variable gdb reads from the damaged file is in the
// store, those of the damaged unit included.
TEST_F(StoreCxxAnswersTest, DamagedSiblingKeepsWhatGdbReads) {
  struct Case {
    const char* program;
    const char* damagedUnit;
  };
  for (const Case& c : {Case{"cm4_cxxo2_lastsib", "src/common/firmware.c"},
                        Case{"cm4_store_selfsib", "src/store/main.cpp"}}) {
    SCOPED_TRACE(c.program);
    Open(c.program);
    QSet<QString> functions, globals;
    // Debugging entries only: the ELF symbols would name the functions of a unit that was dropped.
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
      if (!ELF_IsElfSymbolHandle(f))
        functions.insert(QString::fromStdString(BaseName(ELFW_PlainSymbolName(f))));
    for (U64 g : ELFW_State().GlobalVariableList) globals.insert(ELFW_PlainSymbolName(g));
    std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + c.program + ".gdb-symbols.txt");
    static const std::regex entry(
        "^\\d+:\\s+.*?([A-Za-z_][A-Za-z0-9_]*)(?:<.*>)?(?:\\(.*\\))?(?:\\[\\d*\\])?;$");
    bool variables = false;
    std::string file;
    U32 fromDamagedUnit = 0, compared = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("All defined variables", 0) == 0) variables = true;
      if (line.rfind("File ", 0) == 0) file = line.substr(5, line.size() - 6);
      std::smatch m;
      if (!std::regex_match(line, m, entry)) continue;
      const QString name = QString::fromStdString(m[1]);
      EXPECT_TRUE(variables ? globals.contains(name) : functions.contains(name)) << file << ": " << line;
      ++compared;
      if (file == c.damagedUnit) ++fromDamagedUnit;
    }
    EXPECT_GT(compared, 20u);
    EXPECT_GE(fromDamagedUnit, 4u);
    ELFW_Close();
  }
}

}  // namespace
