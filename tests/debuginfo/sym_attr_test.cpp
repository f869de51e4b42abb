// Symbol attributes and locations: tags, ranges, declaration and call-site locations and location
// texts, checked against llvm-dwarfdump and gdb-multiarch run on the fixtures.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMultiMap>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cstring>

#include "core/core.h"
#include "core_services.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_store.h"
#include "dwarf_test_support.h"
#include "elf_test_support.h"
#include "foundation/format.h"

namespace {

// Opens fixture programs in the process-wide symbol store and compares its answers about tags,
// ranges, addresses and source locations with what llvm-dwarfdump and gdb print for the same
// program. A test gets a handle either by name from the store's lists or by the offset of a debug
// entry, which ties it to the dumped entry at that offset. The open file, the hooks and the static
// info are global, so the fixture saves or resets them around each test. A test that walks several
// programs closes one before it opens the next. The location and register text tests need no
// program, as they build their locations by hand.
struct SymAttrTest : ::testing::Test {
  CORE_STATIC_INFO savedInfo;
  void SetUp() override {
    savedInfo = Core::GetStaticInfo();
    // Four-byte addresses fix the width of address texts at eight digits, as in "[0x20000000]".
    // LocationTexts changes the width itself for its last check.
    Core::GetStaticInfo().AddrSize = 4;
  }
  // Runs also when a test stops at a failed assertion or a skip, so the next test finds no open
  // file and no hook from this one. RegisterTexts relies on this, since it never takes its own
  // service hooks out again.
  void TearDown() override {
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    coretest::InstallCoreServices();
    ELF_ErrorCallback = nullptr;
    Core::GetStaticInfo() = savedInfo;
  }
  // Zero from ELFW_Open is success. The helper returns void because ASSERT_EQ needs that.
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

// Turns an offset as the dump prints it into a store handle; the key is the offset with the info
// bit set. Needs an open file, and gives 0 where no entry is found, which the callers assert
// against.
ELF_SYM_HANDLE HandleAt(U64 offset) {
  ELF_FILE* file = ELFW_State().CurrentFile;
  Dwarf_Die die = ELF_GetDieByOffset(file, ELF_DIE_KEY_INFO_BIT | offset);
  return die ? ELF_MakeDieHandle(file, die) : 0;
}

// The way back from a handle to its entry, used to look the same entry up in the dump. The result
// starts as null, so a lookup that fills nothing in yields null.
Dwarf_Die DieOf(ELF_SYM_HANDLE h) {
  Dwarf_Die die = nullptr;
  ELF_GetHandleDie(h, nullptr, &die);
  return die;
}

// The first match in list order wins, and 0 means none. Entries without a name are passed over
// because strcmp cannot take null. Where a name has several entries and the one with code is
// wanted, the caller has to search for itself.
ELF_SYM_HANDLE FindNamed(const QList<U64>& list, const char* name) {
  for (U64 h : list) {
    const char* raw = ELF_GetSymbolRawName(h);
    if (raw && std::strcmp(raw, name) == 0) return h;
  }
  return 0;
}

// Clearing the whole structure first leaves the nested fields and the unused pieces at zero, so a
// case differs from another only in what it passes. The kind is taken as it comes, which lets a
// case pass 99.
ELF_SYM_LOC Piece(U32 kind, U64 address, U32 reg, I64 offset) {
  ELF_SYM_LOC loc;
  std::memset(&loc, 0, sizeof(loc));
  loc.count = 1;
  loc.pieces[0].kind = kind;
  loc.pieces[0].address = address;
  loc.pieces[0].reg = reg;
  loc.pieces[0].offset = offset;
  return loc;
}

// Two offsets take part: the nested one belongs inside the brackets with the register, the outer
// one follows them. MemRegPiece(7, 8, 4) therefore reads "[R7+8]+4". The outer register stays 0
// and must not show up in the text.
ELF_SYM_LOC MemRegPiece(U32 reg, I64 offset, I64 added) {
  ELF_SYM_LOC loc = Piece(ELF_LOC_MEM_REG_OFFSET, 0, 0, added);
  loc.pieces[0].nestedKind = ELF_LOC_REG_OFFSET;
  loc.pieces[0].nestedReg = reg;
  loc.pieces[0].nestedOffset = offset;
  return loc;
}

// Single quotes keep the shell from touching the ^ and $ of the patterns, so a command must not
// contain a single quote itself. -nx keeps a user's gdb start-up files from changing the output.
// Error text is dropped, and callers judge success by whether the expected words appear in what is
// returned.
std::string Gdb(const std::string& elf, const std::vector<std::string>& commands) {
  std::string cmd = "timeout 60 gdb-multiarch -nx -batch";
  for (const std::string& c : commands) cmd += " -ex '" + c + "'";
  std::string out;
  elftest::RunCommand(cmd + " " + elf + " 2>/dev/null", &out);
  return out;
}

}  // namespace

// The kind decides which fields reach the text: ELF_LOC_ADDR leaves out its offset of 12 while
// ELF_LOC_ADDR_OFFSET prints it, and ELF_LOC_REG leaves out its offset of 5. A zero offset prints
// nothing, not "+0", and an unknown kind reads "N/A".
TEST_F(SymAttrTest, LocationTexts) {
  struct Case {
    ELF_SYM_LOC loc;
    bool compact;
    const char* text;
  } cases[] = {
      {Piece(ELF_LOC_SP_OFFSET, 0, 0, -8), false, "SP-8"},
      {Piece(ELF_LOC_SP_OFFSET, 0, 0, 0), false, "SP"},
      {Piece(ELF_LOC_MEM_BP_OFFSET, 0, 0, 16), false, "[BP+16]"},
      {Piece(ELF_LOC_MEM_BP_OFFSET, 0, 0, 0), false, "[BP]"},
      // The memory at a register plus an offset, as the location reader builds it (register and offset in
      // the nested part), then what a member adds.
      {MemRegPiece(7, 8, 0), false, "[R7+8]"},
      {MemRegPiece(7, -12, 0), false, "[R7-12]"},
      {MemRegPiece(13, 0, 0), false, "[R13]"},
      {MemRegPiece(7, 8, 4), false, "[R7+8]+4"},
      {Piece(ELF_LOC_ADDR, 0x20000000, 0, 0), false, "[0x20000000]"},
      {Piece(ELF_LOC_ADDR, 0x20000000, 0, 12), false, "[0x20000000]"},
      {Piece(ELF_LOC_ADDR_OFFSET, 0x20000000, 0, 12), false, "[0x20000000]+12"},
      {Piece(ELF_LOC_REG, 0, 3, 5), false, "R3"},
      {Piece(ELF_LOC_REG_OFFSET, 0, 3, -5), false, "R3-5"},
      {Piece(ELF_LOC_CFA_OFFSET, 0, 0, 4), false, "CFA+4"},
      {Piece(ELF_LOC_BP_OFFSET, 0, 0, -4), false, "BP-4"},
      {Piece(ELF_LOC_MEM_SP_OFFSET, 0, 0, 8), false, "[SP+8]"},
      {Piece(ELF_LOC_MEM_CFA_OFFSET, 0, 0, -16), false, "[CFA-16]"},
      {Piece(ELF_LOC_PARENT_VALUE_OFFSET, 0, 0, 2), false, "Parent value + 2"},
      {Piece(ELF_LOC_PARENT_LOC_OFFSET, 0, 0, 0), false, "Parent loc"},
      {Piece(ELF_LOC_ENTRY_VALUE, 0, 0, 0), false, "? (on entry)"},
      {Piece(ELF_LOC_CONST, 0, 0, 9), false, "const"},
      {Piece(ELF_LOC_NONE, 0, 0, 0), false, "N/A"},
      {Piece(ELF_LOC_STACK_VALUE, 0, 0, 0), false, "N/A"},
      {Piece(99, 0, 0, 0), false, "N/A"},
      {Piece(ELF_LOC_SP_OFFSET, 0, 0, INT64_MIN), false, "SP-9223372036854775808"},
  };
  // The case with INT64_MIN is there because its magnitude does not fit a signed 64-bit value, so
  // a formatter cannot simply negate the offset and print a minus sign before it.
  for (const Case& c : cases) EXPECT_EQ(ELFW_FormatSymLoc(c.loc, c.compact).toStdString(), c.text);
  // Compact: no prefix; grouped or not by the preference.
  QString compact = ELFW_FormatSymLoc(Piece(ELF_LOC_ADDR, 0x20000000, 0, 0), true);
  // Dropping everything but digits and brackets accepts whatever separator the grouping uses. This
  // works only because the address has no hex letters; one with a to f would lose them here.
  EXPECT_TRUE(compact == "[20000000]" ||
              QString(compact).remove(QRegularExpression("[^0-9\\[\\]]")) == "[20000000]")
      << compact.toStdString();
  EXPECT_FALSE(compact.contains("0x"));
  // The same address is now padded to sixteen digits, so the width follows the target's address
  // size and not the value.
  Core::GetStaticInfo().AddrSize = 8;
  EXPECT_EQ(ELFW_FormatSymLoc(Piece(ELF_LOC_ADDR, 0x20000000, 0, 0), false), "[0x0000000020000000]");
}

TEST_F(SymAttrTest, RegisterTexts) {
  EXPECT_STREQ(ELFW_GetRegisterText(1035), "same as caller");
  EXPECT_STREQ(ELFW_GetRegisterText(1034), "<undefined>");
  EXPECT_STREQ(ELFW_GetRegisterText(13), "R13");
  ELFW_SERVICE_HOOKS hooks = {};
  // Starting from the core's own hooks leaves the other services as they were; only the register
  // names are replaced.
  Core::FillStoreHooks(&hooks);
  // Three shapes of answer: several names, of which the first is used; an empty first name, which
  // falls back to "R14" even though "LR" follows; and an empty list, which falls back to "R40".
  hooks.GetRegisterNames = [](U32 reg) -> QStringList {
    if (reg == 13) return {"SP", "R13"};
    if (reg == 14) return {QString(), "LR"};
    return {};
  };
  ELFW_SetServiceHooks(&hooks);
  EXPECT_STREQ(ELFW_GetRegisterText(13), "SP");
  EXPECT_STREQ(ELFW_GetRegisterText(14), "R14");  // an empty first name is no name
  EXPECT_STREQ(ELFW_GetRegisterText(40), "R40");
  // Location texts take their register names from the same place, so register 13 with offset 8 now
  // reads "SP+8".
  EXPECT_EQ(ELFW_FormatSymLoc(Piece(ELF_LOC_REG_OFFSET, 0, 13, 8), false), "SP+8");
}

TEST_F(SymAttrTest, HandleZeroAndCaches) {
  Open("cm4_o0");
  EXPECT_EQ(ELFW_GetSymbolTag(0), 0xFFFF);
  EXPECT_EQ(ELFW_GetSymbolSize(0), 0u);
  EXPECT_EQ(ELFW_GetSymbolAddrRange(0), ELFW_ADDR_RANGE(0, 0));
  // An unknown address is all ones and not 0, because 0 can be a real address. An unknown range is
  // told by its size of 0.
  EXPECT_EQ(ELFW_GetSymbolAddr(0), ~0ull);
  EXPECT_EQ(ELFW_GetSymbolDeclLoc(0), CSrcLoc());
  EXPECT_EQ(ELFW_GetSymbolDefLoc(0), CSrcLoc());
  EXPECT_EQ(ELFW_GetSymbolSrcLoc(0), CSrcLoc());
  EXPECT_EQ(ELFW_GetAccessibility(0), 0);
  EXPECT_FALSE(ELFW_IsFunction(0));
  EXPECT_FALSE(ELFW_IsDataSymbol(0));
  EXPECT_FALSE(ELFW_IsInFunctionScope(0));
  EXPECT_TRUE(ELFW_GetSymbolFileName(0).isEmpty());
  EXPECT_EQ(ELFW_GetSymbolLoc(0, 0).count, 0u);
  EXPECT_EQ(ELFW_GetMemberCount(0), 0);
  const ELFW_STATE& s = ELFW_State();
  // Must follow the queries above: they all asked about handle 0, and none of them may have left
  // an entry for it in these caches.
  EXPECT_FALSE(s.TagCache.contains(0));
  EXPECT_FALSE(s.DeclLocCache.contains(0));
  // An ELF function symbol is a function; an ELF object symbol is not a data symbol.
  U64 fn = 0, obj = 0;
  for (U64 h : s.ElfSymbolList) {
    if (!fn && ELF_GetSymbolTag(h) == 2) fn = h;
    if (!obj && ELF_GetSymbolTag(h) == 1) obj = h;
  }
  ASSERT_TRUE(fn && obj);
  EXPECT_TRUE(ELFW_IsFunction(fn));
  EXPECT_FALSE(ELFW_IsDataSymbol(obj));
  EXPECT_EQ(ELFW_GetSymbolAddrRange(fn).first, ELF_GetElfSymbolValue(fn));
  // The calls just above filled these caches, so the checks depend on that order.
  EXPECT_TRUE(s.TagCache.contains(fn));
  EXPECT_TRUE(s.RangeCache.contains(fn));
  ELFW_Close();
  // Cached answers belong to handles of the closed file; kept, they could answer for an equal
  // handle of the next file.
  EXPECT_TRUE(ELFW_State().TagCache.isEmpty());
  EXPECT_TRUE(ELFW_State().RangeCache.isEmpty());
}

// gdb gives the addresses and the lines it lists, while the dump gives the separate declaration
// entries that the store follows.
TEST_F(SymAttrTest, AddressesAndDeclarationsAgreeWithGdb) {
  if (!elftest::HaveTool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch not installed";
  struct Fixture {
    const char* name;
    std::vector<const char*> globals;
    std::vector<const char*> functions;
  } fixtures[] = {
      {"cm4_o0",
       {"sensors", "call_depth", "test_result", "current_mode", "reducer", "crc_seed"},
       {"factorial", "fibonacci", "compute_run", "process_one", "add_reducer"}},
      {"rv32imac", {"sensors", "call_depth", "test_done"}, {"factorial", "compute_run", "clamp"}},
      {"cr5_be", {"sensors", "current_mode"}, {"factorial", "fw_mix"}},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string elf = elftest::FixturePath(f.name);
    dwarftest::Dump dump;
    if (!dwarftest::LoadDump(elf, &dump)) GTEST_SKIP() << "llvm-dwarfdump not installed";
    Open(f.name);
    const ELFW_STATE& s = ELFW_State();
    for (const char* g : f.globals) {
      SCOPED_TRACE(g);
      ELF_SYM_HANDLE h = FindNamed(s.GlobalVariableList, g);
      if (!h) {
        // File-static variables are not in the global list: find them through the unit's children.
        for (U64 unit : s.CompileUnitList)
          for (U64 i = 0; !h && i < ELF_GetChildCount(unit); ++i) {
            // Tag 52 is DW_TAG_variable, so a function or type of the same name is passed over.
            // The test of h in the loop condition ends the search at the first hit, for the later
            // units as well.
            ELF_SYM_HANDLE c = ELF_GetChild(unit, i);
            const char* raw = ELF_GetSymbolRawName(c);
            if (raw && std::strcmp(raw, g) == 0 && ELF_GetSymbolTag(c) == 52) h = c;
          }
      }
      ASSERT_NE(h, 0u);
      // The anchors keep a name from matching longer ones that contain it, and -n leaves out
      // symbols without debugging information, which have no file and line to compare.
      std::string out =
          Gdb(elf, {std::string("info address ") + g, std::string("info variables -n ^") + g + "$"});
      QRegularExpressionMatch addr =
          QRegularExpression("static storage at address 0x([0-9a-f]+)").match(QString::fromStdString(out));
      ASSERT_TRUE(addr.hasMatch()) << out;
      U64 expected = addr.captured(1).toULongLong(nullptr, 16);
      // Static storage needs no frame, so both values of the flag must give the same address; the
      // locals in the next test have none with either.
      EXPECT_EQ(ELFW_GetSymbolAddr(h, true), expected);
      EXPECT_EQ(ELFW_GetSymbolAddr(h, false), expected);
      EXPECT_EQ(ELFW_FormatSymLoc(ELFW_GetSymbolLoc(h, 0), false),
                QString::asprintf("[0x%08llX]", (unsigned long long)expected));
      EXPECT_FALSE(ELFW_IsInFunctionScope(h));
      EXPECT_TRUE(ELFW_IsDataSymbol(h));
      QRegularExpressionMatch decl =
          QRegularExpression("File ([^\\n:]+):\\n(\\d+):").match(QString::fromStdString(out));
      ASSERT_TRUE(decl.hasMatch()) << out;
      // The definition's own coordinates are the ones gdb lists.
      CSrcLoc own = ELFW_ReadSrcLocAttrs(h, 0);
      EXPECT_EQ(own.Line, decl.captured(2).toUInt());
      // Both paths are cleaned because the two tools may spell one file differently, for instance
      // with "./" or "..".
      EXPECT_EQ(QDir::cleanPath(ELFW_GetSrcFilePath(own.FileNo)), QDir::cleanPath(decl.captured(1)));
      // The declaration is the separate declaration entry where there is one (an extern in a header).
      CSrcLoc loc = ELFW_GetSymbolDeclLoc(h);
      const dwarftest::DumpDie* die = dump.At(ELF_GetDieOffset(DieOf(h)));
      ASSERT_NE(die, nullptr);
      const dwarftest::DumpDie* declDie =
          die->attrs.count("DW_AT_specification")
              ? dump.At(dwarftest::RefOffset(die->attrs.at("DW_AT_specification")))
              : die;
      ASSERT_NE(declDie, nullptr);
      // Base 0 lets stoul read the dumped number in decimal or with a 0x prefix.
      EXPECT_EQ(loc.Line, std::stoul(declDie->attrs.at("DW_AT_decl_line"), nullptr, 0));
      std::string declFile = declDie->attrs.at("DW_AT_decl_file");
      // The dump keeps the quotes around a string, so the first and last characters are cut off.
      EXPECT_EQ(QDir::cleanPath(ELFW_GetSrcFilePath(loc.FileNo)),
                QDir::cleanPath(QString::fromStdString(declFile.substr(1, declFile.size() - 2))));
      // A global has no code, so what is shown for it is its declaration.
      EXPECT_EQ(ELFW_GetSymbolSrcLoc(h), loc);
      EXPECT_EQ(ELFW_GetSymbolDefLoc(h), CSrcLoc());
    }
    for (const char* fn : f.functions) {
      SCOPED_TRACE(fn);
      // The out-of-line instance: the entry with code.
      ELF_SYM_HANDLE h = 0;
      for (U64 c : s.DwarfFunctionList) {
        const char* raw = ELF_GetSymbolRawName(c);
        // The first entry of the name is kept as a fallback, and a later one replaces it only if
        // it has code. With sizes 0, 40 and 0 the second is chosen: it has code, and the third has
        // none.
        if (raw && std::strcmp(raw, fn) == 0 && (h == 0 || ELFW_GetSymbolAddrRange(c).second != 0)) h = c;
      }
      ASSERT_NE(h, 0u);
      EXPECT_TRUE(ELFW_IsFunction(h));
      std::string out =
          Gdb(elf, {std::string("info functions -n ^") + fn + "$", std::string("info address ") + fn});
      QRegularExpressionMatch decl =
          QRegularExpression("File ([^\\n:]+):\\n(\\d+):").match(QString::fromStdString(out));
      ASSERT_TRUE(decl.hasMatch()) << out;
      CSrcLoc loc = ELFW_GetSymbolDeclLoc(h);
      EXPECT_EQ(loc.Line, decl.captured(2).toUInt());
      EXPECT_EQ(QDir::cleanPath(ELFW_GetSrcFilePath(loc.FileNo)), QDir::cleanPath(decl.captured(1)));
      // Without a line table there is no defining location: the unit's file name.
      EXPECT_EQ(ELFW_GetSymbolFileName(h), QFileInfo(decl.captured(1)).fileName());
      QRegularExpressionMatch at =
          QRegularExpression("is a function at address 0x([0-9a-f]+)").match(QString::fromStdString(out));
      ASSERT_TRUE(at.hasMatch()) << out;
      EXPECT_EQ(ELFW_GetSymbolAddr(h), at.captured(1).toULongLong(nullptr, 16));
    }
    ELFW_Close();
  }
}

TEST_F(SymAttrTest, LocalLocationsAgreeWithGdbInfoScope) {
  if (!elftest::HaveTool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch not installed";
  for (const char* fixture : {"cm4_o0", "rv32imac"}) {
    SCOPED_TRACE(fixture);
    std::string elf = elftest::FixturePath(fixture);
    Open(fixture);
    const ELFW_STATE& s = ELFW_State();
    int checked = 0;
    for (const char* fn : {"factorial", "process_one", "compute_run", "clamp"}) {
      ELF_SYM_HANDLE f = FindNamed(s.DwarfFunctionList, fn);
      ASSERT_NE(f, 0u) << fn;
      QList<U64> locals;
      ELFW_BuildLocalsList(locals, f);
      QString out = QString::fromStdString(Gdb(elf, {std::string("info scope ") + fn}));
      // Only locals whose expression starts with an offset from the frame base are compared; those
      // gdb describes in another way are passed over.
      QRegularExpression re("Symbol (\\w+) is a complex DWARF expression:\\s*0: DW_OP_fbreg (-?\\d+)");
      for (auto it = re.globalMatch(out); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        QByteArray name = m.captured(1).toUtf8();
        ELF_SYM_HANDLE h = FindNamed(locals, name.constData());
        ASSERT_NE(h, 0u) << fn << " " << name.constData();
        long long offset = m.captured(2).toLongLong();
        EXPECT_TRUE(ELFW_IsInFunctionScope(h));
        EXPECT_TRUE(ELFW_IsDataSymbol(h));
        ELF_SYM_LOC loc = ELFW_GetSymbolLoc(h, ELFW_GetSymbolAddrRange(f).first);
        // The format forces a sign, so 12 gives "[BP+12]" and -20 gives "[BP-20]". Zero is handled
        // apart because the store prints no offset then.
        QString expected = offset == 0 ? QString("[BP]") : QString::asprintf("[BP%+lld]", offset);
        EXPECT_EQ(ELFW_FormatSymLoc(loc, false), expected) << name.constData();
        // Frame-relative: no address without a frame.
        EXPECT_EQ(ELFW_GetSymbolAddr(h, true), ~0ull);
        EXPECT_EQ(ELFW_GetSymbolAddr(h, false), ~0ull);  // the current frame is not valid
        // A local shows its declaration.
        EXPECT_NE(ELFW_GetSymbolSrcLoc(h).Line, 0u);
        ++checked;
      }
    }
    // Without a lower bound the test would pass with nothing compared if gdb worded its answer
    // differently.
    EXPECT_GT(checked, 3);
    ELFW_Close();
  }
}

TEST_F(SymAttrTest, InlinedInstancesAndRangesAgreeWithDwarfdump) {
  dwarftest::Dump dump;
  std::string elf = elftest::FixturePath("cm4_o2");
  if (!dwarftest::LoadDump(elf, &dump)) GTEST_SKIP() << "llvm-dwarfdump not installed";
  Open("cm4_o2");
  int inlined = 0;
  for (const dwarftest::DumpDie& d : dump.dies) {
    if (d.tag != "DW_TAG_inlined_subroutine") continue;
    ELF_SYM_HANDLE h = HandleAt(d.offset);
    ASSERT_NE(h, 0u);
    // 29 is DW_TAG_inlined_subroutine.
    EXPECT_EQ(ELFW_GetSymbolTag(h), 29);
    EXPECT_TRUE(ELFW_IsFunction(h));
    // The range: the first piece after joining touching pieces, empty pieces dropped.
    std::vector<std::pair<U64, U64>> pieces;
    for (auto r : d.ranges)
      if (r.first < r.second) pieces.push_back(r);
    if (d.attrs.count("DW_AT_low_pc") && d.attrs.count("DW_AT_high_pc")) {
      U64 low = dwarftest::Hex(d.attrs.at("DW_AT_low_pc"));
      U64 high = dwarftest::Hex(d.attrs.at("DW_AT_high_pc"));
      if (low < high) pieces.push_back({low, high});
    }
    // The single pass below compares a piece only with the last merged one, so the pieces must be
    // in address order.
    std::sort(pieces.begin(), pieces.end());
    std::vector<std::pair<U64, U64>> merged;
    for (auto p : pieces) {
      // Touching pieces join as well as overlapping ones: 0x100-0x110 and 0x110-0x120 become
      // 0x100-0x120, while 0x130-0x140 stays apart. Taking the larger end keeps 0x100-0x140 whole
      // when 0x110-0x120 lies inside it.
      if (!merged.empty() && p.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, p.second);
      else
        merged.push_back(p);
    }
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(h);
    if (merged.empty()) {
      EXPECT_EQ(r, ELFW_ADDR_RANGE(0, 0));
    } else {
      // The store gives start and size, the pieces here are start and end. For 0x100-0x120 the
      // expected pair is 0x100 and 0x20.
      EXPECT_EQ(r, ELFW_ADDR_RANGE(merged[0].first, merged[0].second - merged[0].first))
          << std::hex << d.offset;
      // A range can describe only one piece, so the store notes in its state that it met a symbol
      // with more.
      if (merged.size() > 1) {
        EXPECT_TRUE(ELFW_State().MultiPieceWarned);
      }
    }
    // The call site from DW_AT_call_file and DW_AT_call_line.
    if (d.attrs.count("DW_AT_call_line")) {
      CSrcLoc call = ELFW_GetInlineCallSiteLoc(h);
      EXPECT_EQ(call.Line, static_cast<U32>(std::stoul(d.attrs.at("DW_AT_call_line"), nullptr, 0)));
      std::string file = d.attrs.at("DW_AT_call_file");
      file = file.substr(1, file.size() - 2);
      EXPECT_EQ(QFileInfo(ELFW_GetSrcFilePath(call.FileNo)).fileName(),
                QFileInfo(QString::fromStdString(file)).fileName());
      if (d.attrs.count("DW_AT_call_column")) {
        EXPECT_EQ(call.Column, static_cast<U32>(std::stoul(d.attrs.at("DW_AT_call_column"), nullptr, 0)));
      }
      // An inlined instance is defined where it is called.
      EXPECT_EQ(ELFW_GetSymbolDefLoc(h), call);
    }
    ++inlined;
  }
  EXPECT_GT(inlined, 2);
}

// The expected numbers are DWARF's access codes: 1 public, 2 protected, 3 private.
TEST_F(SymAttrTest, AccessibilityOfClassAndStructMembers) {
  dwarftest::Dump dump;
  if (!dwarftest::LoadDump(elftest::FixturePath("cm4_cpp"), &dump))
    GTEST_SKIP() << "llvm-dwarfdump not installed";
  Open("cm4_cpp");
  const ELFW_STATE& s = ELFW_State();
  struct Case {
    const char* type;
    const char* member;
    int access;
  } cases[] = {
      {"Point", "x", 1},     {"Shape", "name_", 2}, {"Shape", "id_", 2},      {"Shape", "area", 1},
      {"Rect", "width_", 2}, {"Rect", "corner", 1}, {"Circle", "radius_", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "::" + c.member);
    // The member entries named so whose parent is the type of that name.
    ELF_SYM_HANDLE member = 0;
    for (const dwarftest::DumpDie& d : dump.dies) {
      auto n = d.attrs.find("DW_AT_name");
      // Names in the dump carry their quotes, so the wanted name is quoted too. The name alone is
      // not enough, as another type may have a member called the same; the parent check below
      // settles it.
      if (n == d.attrs.end() || n->second != "\"" + std::string(c.member) + "\"") continue;
      const dwarftest::DumpDie* parent = dump.At(d.parent);
      if (parent && parent->attrs.count("DW_AT_name") &&
          parent->attrs.at("DW_AT_name") == "\"" + std::string(c.type) + "\"")
        member = HandleAt(d.offset);
    }
    ASSERT_NE(member, 0u);
    EXPECT_EQ(ELFW_GetAccessibility(member), c.access);
    EXPECT_EQ(ELFW_GetAccessibility(member), c.access);  // cached
  }
  ELF_SYM_HANDLE shape = 0;
  for (U64 h : s.TypeList)
    if (std::strcmp(ELF_GetSymbolRawName(h) ? ELF_GetSymbolRawName(h) : "", "Point") == 0) shape = h;
  EXPECT_EQ(ELFW_GetMemberCount(shape), 2);
}

namespace {

// A line table from the program's line rows: address -> locations in row order.
QMultiMap<U64, CSrcLoc>& Rows() {
  static QMultiMap<U64, CSrcLoc> rows;
  return rows;
}

// Needs the file already open, and drops the rows of an earlier load. File paths become the
// store's own file numbers, so a location from here can be compared directly with one the store
// returns. Rows that cannot be read are skipped.
void LoadRows() {
  Rows().clear();
  ELF_FILE* file = ELFW_State().CurrentFile;
  for (U64 i = 0; i < ELF_GetSrcLineCount(); ++i) {
    ELF_SRC_LINE row = {};
    if (ELF_GetSrcLine(file, static_cast<U32>(i), &row) < 0) continue;
    CSrcLoc loc;
    loc.FileNo = ELFW_SrcPathToFileNo(row.file);
    loc.Line = row.line;
    loc.Column = row.column;
    Rows().insert(row.address, loc);
  }
}

}  // namespace

// The hooks stand in for the line table. They look at the rows only when called, so they can be
// installed before the program is opened and the rows loaded.
TEST_F(SymAttrTest, DefiningLocationOfFunctionsIsTheLineThatNamesThem) {
  if (!elftest::HaveTool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch not installed";
  ELFW_PART_HOOKS hooks = {};
  hooks.GetSrcLocsAt = [](U64 a) {
    QList<CSrcLoc> l = Rows().values(a);
    std::reverse(l.begin(), l.end());  // QMultiMap gives the newest first
    return l;
  };
  hooks.GetSrcLocAt = [](U64 a) { return Rows().contains(a) ? Rows().values(a).last() : CSrcLoc(); };
  hooks.HasSrcLocAt = [](U64 a) { return Rows().contains(a); };
  hooks.GetPrevLineAddr = [](U64 a) -> U64 {
    // lowerBound finds the first row at or above the address, so the one before it has the nearest
    // lower address. With rows at 0x100 and 0x104, asking for 0x104 gives 0x100; asking for 0x100
    // gives all ones, as does an empty table.
    auto it = Rows().lowerBound(a);
    return it == Rows().begin() ? ~0ull : std::prev(it).key();
  };
  ELFW_SetPartHooks(&hooks);
  std::string elf = elftest::FixturePath("cm4_o0");
  Open("cm4_o0");
  LoadRows();
  const ELFW_STATE& s = ELFW_State();
  for (const char* fn : {"factorial", "fibonacci", "compute_run", "main"}) {
    SCOPED_TRACE(fn);
    ELF_SYM_HANDLE h = FindNamed(s.DwarfFunctionList, fn);
    ASSERT_NE(h, 0u);
    QRegularExpressionMatch decl =
        QRegularExpression("File ([^\\n:]+):\\n(\\d+):")
            .match(QString::fromStdString(Gdb(elf, {std::string("info functions -n ^") + fn + "$"})));
    ASSERT_TRUE(decl.hasMatch());
    CSrcLoc def = ELFW_GetSymbolDefLoc(h);
    EXPECT_EQ(def.Line, decl.captured(2).toUInt());
    EXPECT_EQ(QDir::cleanPath(ELFW_GetSrcFilePath(def.FileNo)), QDir::cleanPath(decl.captured(1)));
    // A function with code is shown at its definition, unlike the globals above, which fall back
    // to their declaration.
    EXPECT_EQ(ELFW_GetSymbolSrcLoc(h), def);
    EXPECT_EQ(ELFW_GetSymbolFileName(h), QFileInfo(decl.captured(1)).fileName());
    // The first instruction's row lies in the same file, at or after the declaration.
    CSrcLoc code = hooks.GetSrcLocAt(ELFW_GetSymbolAddr(h));
    EXPECT_EQ(code.FileNo, def.FileNo);
    EXPECT_GE(code.Line, def.Line);
  }
  ELFW_Close();
  ELFW_SetPartHooks(nullptr);
}
