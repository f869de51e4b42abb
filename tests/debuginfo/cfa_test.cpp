// Call-frame queries against the rows that readelf --debug-dump=frames-interp prints for the Arm and
// RISC-V fixtures: the canonical frame address, the return-address register, the caller's register
// places and the frame sizes; plus the rule conversion and the limits.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/core.h"
#include "debuginfo/cfa.h"
#include "dwarf_test_support.h"

using namespace elftest;
using namespace dwarftest;

namespace {

// One line of readelf's table: its rule texts hold for the addresses in [pc, end). columns maps a
// heading such as "r4" or "ra" to its rule, while the CFA column is kept apart in cfa.
struct Row {
  U64 pc = 0;
  U64 end = 0;  // next row's PC or the FDE's end
  std::string cfa;
  std::map<std::string, std::string> columns;
};

// Covers [low, high). ra is not printed on the FDE's own line; it comes from the CIE that the FDE
// names.
struct Fde {
  U64 low = 0, high = 0;
  U32 ra = 0;
  std::vector<Row> rows;
};

bool IsRiscV(const std::string& name) { return name.rfind("rv", 0) == 0; }

// Walks the dump line by line as a small state machine: a CIE line records its return-address
// register, an FDE line opens a new entry, a LOC line names the columns, and each following row
// goes to the newest FDE. A failing command gives an empty list.
std::vector<Fde> ReadFrames(const std::string& name, const std::string& path) {
  std::vector<Fde> out;
  std::string text;
  std::string tool = IsRiscV(name) ? "riscv64-unknown-elf-readelf" : "arm-none-eabi-readelf";
  if (!RunCommand(tool + " --debug-dump=frames-interp '" + path + "' 2>/dev/null", &text)) return out;
  std::vector<std::string> header;
  U32 lastRa = 0;
  // Keyed by the CIE's section offset, which is what an FDE line repeats after "cie=".
  std::map<U64, U32> cieRa;
  // Stays false through a CIE's own rows, so they are dropped rather than added to the FDE before
  // them, or to out.back() of an empty list.
  bool inFde = false;
  for (const std::string& line : Lines(text)) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 4 && w[3] == "CIE") {
      for (const std::string& x : w)
        if (x.rfind("ra=", 0) == 0) lastRa = static_cast<U32>(std::stoul(x.substr(3)));
      cieRa[Hex(w[0])] = lastRa;
      inFde = false;
      continue;
    }
    if (w.size() >= 6 && w[3] == "FDE") {
      Fde f;
      // Cuts off "pc=": from "pc=00008000..00008040" the low address is 0x8000 and the high one,
      // which is exclusive, 0x8040.
      std::string range = w[5].substr(3);
      f.low = Hex(range.substr(0, range.find("..")));
      f.high = Hex(range.substr(range.find("..") + 2));
      // Needs the CIE to be printed before its FDEs; an offset not yet seen would insert and
      // return 0.
      f.ra = cieRa[Hex(w[4].substr(4))];
      out.push_back(f);
      inFde = true;
      continue;
    }
    if (!inFde || w.empty()) continue;
    if (w[0] == "LOC") {
      header = w;
      continue;
    }
    // Values are paired with headings by position, so a line counts as a row only if it has as
    // many words as the latest LOC line and starts with a hex digit.
    if (w.size() != header.size() || !IsHex(w[0][0])) continue;
    Row r;
    r.pc = Hex(w[0]);
    r.cfa = w[1];
    // Starts at 2 because words 0 and 1 are the address and the CFA, which have fields of their
    // own.
    for (size_t i = 2; i < w.size(); ++i) r.columns[header[i]] = w[i];
    out.back().rows.push_back(r);
  }
  // Done in a second pass since a row's end is the start of the row after it; the last row runs to
  // the FDE's end.
  for (Fde& f : out)
    for (size_t i = 0; i < f.rows.size(); ++i)
      f.rows[i].end = i + 1 < f.rows.size() ? f.rows[i + 1].pc : f.high;
  return out;
}

// DWARF register number of a readelf register name; -1 for names not handled here.
I32 RegisterNumber(const std::string& name, bool riscv) {
  // The digit test keeps "ra" out: "r13" gives 13, but "ra" gives -1.
  if (!riscv)
    return name.size() > 1 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1]))
               ? std::stoi(name.substr(1))
               : -1;
  static const std::map<std::string, I32> names = {
      {"zero", 0}, {"ra", 1},  {"sp", 2},   {"gp", 3},   {"tp", 4},  {"t0", 5},  {"t1", 6},  {"t2", 7},
      {"s0", 8},   {"s1", 9},  {"a0", 10},  {"a1", 11},  {"a2", 12}, {"a3", 13}, {"a4", 14}, {"a5", 15},
      {"a6", 16},  {"a7", 17}, {"s2", 18},  {"s3", 19},  {"s4", 20}, {"s5", 21}, {"s6", 22}, {"s7", 23},
      {"s8", 24},  {"s9", 25}, {"s10", 26}, {"s11", 27}, {"t3", 28}, {"t4", 29}, {"t5", 30}, {"t6", 31}};
  auto it = names.find(name);
  return it == names.end() ? -1 : it->second;
}

// Opens one fixture with the register numbers of its architecture and compares single readelf
// rules with locations. Tests call Open themselves, so a test that skips first leaves file_ null
// and TearDown has nothing to close.
class FrameFile : public ::testing::Test {
 protected:
  void Open(const std::string& name) {
    riscv_ = IsRiscV(name);
    sp_ = riscv_ ? 2 : 13;
    pcIndex_ = riscv_ ? 32 : 15;
    // The static info is shared by the whole process, so it is reset before the fields are set;
    // otherwise values from an earlier test would remain.
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::GetStaticInfo().SPRegIndex = sp_;
    Core::GetStaticInfo().PCRegIndex = pcIndex_;
    Core::InstallCoreCallbacks();
    path_ = FixturePath(name);
    file_ = ELF_Open(path_.c_str(), 1);
    ASSERT_NE(file_, nullptr);
    ELF_SetCurrentFile(file_);
  }
  void TearDown() override {
    if (file_) ELF_Close(file_);
  }
  // Checks one readelf rule text against a location.
  void ExpectRule(const std::string& rule, const ELF_SYM_LOC& loc, U32 column, const std::string& where) {
    // The order of these tests matters: "vexp" has to be caught before the check for a leading
    // 'v', and "u" and "s" are compared as whole strings so that RISC-V names such as "s0" and
    // "sp" reach the register case at the end.
    if (rule == "exp" || rule == "vexp") {
      EXPECT_EQ(loc.count, 0u) << where;  // expression rules are not converted
      return;
    }
    // A fatal check, because everything below reads pieces[0].
    ASSERT_EQ(loc.count, 1u) << where;
    const ELF_SYM_LOC_PIECE& p = loc.pieces[0];
    if (rule == "u") {
      // readelf's initial rule; libdwarf starts columns as "same value".
      EXPECT_EQ(p.kind, ELF_LOC_REG) << where;
      EXPECT_TRUE(p.reg == column || p.reg == ELF_REG_UNDEFINED) << where << " reg " << p.reg;
    } else if (rule == "s") {
      EXPECT_EQ(p.kind, ELF_LOC_REG) << where;
      EXPECT_EQ(p.reg, column) << where;
    } else if (rule[0] == 'c') {
      // The text after the letter is the signed offset: "c-8" means saved in memory at CFA-8 and
      // must read as -8.
      EXPECT_EQ(p.kind, ELF_LOC_MEM_CFA_OFFSET) << where;
      EXPECT_EQ(p.offset, std::stoll(rule.substr(1))) << where;
    } else if (rule[0] == 'v') {
      // The value is the CFA plus an offset itself, not memory at that place. Just the kind is
      // compared here.
      EXPECT_EQ(p.kind, ELF_LOC_CFA_OFFSET) << where;
    } else {
      // What is left is a plain register name: the caller's value sits in that other register.
      EXPECT_EQ(p.kind, ELF_LOC_REG) << where;
      EXPECT_EQ(static_cast<I32>(p.reg), RegisterNumber(rule, riscv_)) << where;
    }
  }
  bool riscv_ = false;
  U32 sp_ = 0, pcIndex_ = 0;
  std::string path_;
  ELF_FILE* file_ = nullptr;
};

class FixtureFrames : public FrameFile, public ::testing::WithParamInterface<const char*> {};

// Takes readelf's rows as the expected answer and asks the library at both ends of each row. A
// third part closes and reopens the file to check the answers on a fresh handle.
TEST_P(FixtureFrames, AgreeWithReadelfRows) {
  const std::string name = GetParam();
  if (!HaveTool(IsRiscV(name) ? "riscv64-unknown-elf-readelf" : "arm-none-eabi-readelf"))
    GTEST_SKIP() << "cross readelf not installed";
  Open(name);
  std::vector<Fde> fdes = ReadFrames(name, path_);
  ASSERT_FALSE(fdes.empty());
  ASSERT_EQ(ELF_GetFdeCount(file_), fdes.size());
  EXPECT_EQ(ELF_GetReturnAddrRegister(), static_cast<I32>(fdes[0].ra));
  U64 rows = 0;
  ELF_SYM_LOC locs[64];
  for (const Fde& f : fdes) {
    // Frame size: the largest CFA offset of the FDE's rows.
    I64 largest = 0;
    // The offset is taken with its sign and made absolute: "r13+16" gives 16. A CFA given by an
    // expression has no sign in its text and is passed over, so an FDE with nothing but such rows
    // expects 0.
    for (const Row& r : f.rows) {
      size_t plus = r.cfa.find_first_of("+-");
      if (plus != std::string::npos)
        largest = std::max<I64>(largest, std::llabs(std::stoll(r.cfa.substr(plus))));
    }
    EXPECT_EQ(ELF_GetMaxFrameSize(file_, f.low), largest) << name << " FDE at 0x" << std::hex << f.low;
    for (const Row& r : f.rows) {
      // Probes the first and the last address of the row, to catch a boundary that is off by one:
      // a row 0x8002..0x8008 is asked at 0x8002 and 0x8007. A row of one byte asks the same
      // address twice.
      for (U64 pc : {r.pc, r.end > r.pc + 1 ? r.end - 1 : r.pc}) {
        std::ostringstream where;
        where << name << " pc 0x" << std::hex << pc;
        ASSERT_EQ(ELF_GetFrameRegisterLocs(file_, pc, 64, locs), 64u) << where.str();
        // Counts queries, two for each row, not the rows themselves.
        ++rows;
        size_t plus = r.cfa.find_first_of("+-");
        if (plus != std::string::npos) {
          // The caller's stack pointer is the CFA: register + offset.
          // A CFA rule without an offset (plain register) reads as the register itself.
          const ELF_SYM_LOC_PIECE& c = locs[sp_].pieces[0];
          EXPECT_TRUE(c.kind == ELF_LOC_REG_OFFSET || (c.kind == ELF_LOC_REG && c.offset == 0))
              << where.str();
          EXPECT_EQ(static_cast<I32>(c.reg), RegisterNumber(r.cfa.substr(0, plus), riscv_)) << where.str();
          EXPECT_EQ(c.offset, std::stoll(r.cfa.substr(plus))) << where.str();
          ELF_SYM_LOC cfa = ELF_GetCfaLoc(file_, pc);
          // The CFA asked for directly must match what the stack pointer's entry gave.
          EXPECT_EQ(cfa.pieces[0].reg, c.reg);
          EXPECT_EQ(cfa.pieces[0].offset, c.offset);
        }
        for (const auto& [column, rule] : r.columns) {
          // f.ra is passed as the expected column, so as long as the return address is unsaved,
          // the PC entry has to name the return-address register, or be undefined under a "u"
          // rule.
          if (column == "ra") {
            // The caller's PC is where the return address was saved; the return-address register
            // itself has no value in the caller.
            ExpectRule(rule, locs[pcIndex_], f.ra, where.str() + " pc column");
            // If the return-address column were the PC index itself, its entry would hold the rule
            // just checked, not "undefined". The bound keeps the index inside locs.
            if (f.ra != pcIndex_ && f.ra < 64) {
              EXPECT_EQ(locs[f.ra].pieces[0].kind, ELF_LOC_REG);
              EXPECT_EQ(locs[f.ra].pieces[0].reg, ELF_REG_UNDEFINED);
            }
            continue;
          }
          I32 reg = RegisterNumber(column, riscv_);
          // Leaves out names without a number, the stack pointer, which was checked as the CFA,
          // and the return-address register, which was checked through the PC.
          if (reg < 0 || reg >= 64 || static_cast<U32>(reg) == sp_ || static_cast<U32>(reg) == f.ra) continue;
          ExpectRule(rule, locs[reg], static_cast<U32>(reg), where.str() + " " + column);
        }
      }
    }
  }
  // Guards against a parse that found next to nothing, in which case the loops above would pass
  // without comparing much.
  EXPECT_GT(rows, 10u);
  // The open gave its entries back and the questions above read them again: the counts and the
  // return-address rule read then are the open's.
  EXPECT_EQ(ELF_GetFdeCount(file_), fdes.size());
  EXPECT_EQ(ELF_GetReturnAddrRegister(), static_cast<I32>(fdes[0].ra));
  // A file closed and opened again answers from entries read again once more.
  ELF_Close(file_);
  // Stored in file_ again so that TearDown closes the new handle and the old one is closed just
  // once.
  file_ = ELF_Open(path_.c_str(), 1);
  ASSERT_NE(file_, nullptr);
  ELF_SetCurrentFile(file_);
  size_t asked = 0;
  // Goes from the last FDE backwards and stops after the first one that has a row with a CFA
  // offset, so the fresh handle is first asked about the far end of the table.
  for (auto f = fdes.rbegin(); f != fdes.rend() && asked == 0; ++f) {
    for (const Row& r : f->rows) {
      const size_t plus = r.cfa.find_first_of("+-");
      if (plus == std::string::npos) continue;
      EXPECT_EQ(ELF_GetCfaLoc(file_, r.pc).pieces[0].offset, std::stoll(r.cfa.substr(plus))) << name;
      ++asked;
    }
  }
  EXPECT_GT(asked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureFrames,
                         ::testing::Values("cm4_o0", "cm4_o2", "cm0p_dwarf4", "cm4_cpp", "cr5_be", "rv32imac",
                                           "rv64"));

// At -O0 the frame base of every function is the CFA (Arm) or a register; the CFA form agrees with
// the rows.
TEST_F(FrameFile, FrameBaseIsTheCfaAtThePc) {
  if (!HaveTool("arm-none-eabi-readelf")) GTEST_SKIP() << "arm-none-eabi-readelf not installed";
  Open("cm4_o0");
  std::vector<Fde> fdes = ReadFrames("cm4_o0", path_);
  U64 checked = 0;
  for (U64 i = 0; i < ELF_GetFunctionCount(file_); ++i) {
    ELF_SYM_HANDLE h = ELF_GetFunction(file_, static_cast<U32>(i));
    U64 range[2];
    if (ELF_GetSymbolAddrRanges(h, 1, range) == 0) continue;
    for (const Fde& f : fdes) {
      // Function and FDE are matched by start address; a function whose first range starts at no
      // FDE adds nothing to checked.
      if (f.low != range[0]) continue;
      for (const Row& r : f.rows) {
        // The location is asked at each row's PC since the CFA rule changes as the prologue moves
        // the stack pointer.
        ELF_SYM_LOC base = ELF_GetSymLoc(h, r.pc);
        size_t plus = r.cfa.find_first_of("+-");
        ASSERT_EQ(base.count, 1u);
        EXPECT_EQ(base.pieces[0].kind, ELF_LOC_REG_OFFSET);
        EXPECT_EQ(static_cast<I32>(base.pieces[0].reg), RegisterNumber(r.cfa.substr(0, plus), false));
        EXPECT_EQ(base.pieces[0].offset, std::stoll(r.cfa.substr(plus)));
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 20u);
}

TEST_F(FrameFile, LimitsAndMissingFrames) {
  Open("cm4_o0");
  std::vector<ELF_SYM_LOC> many(20000);
  // Bit 0 of an Arm entry point marks Thumb state and is not part of the address: 0x8001 becomes
  // 0x8000.
  U64 entry = ELF_GetEntryPoint(file_) & ~1ull;
  // The rule table covers the registers of the supported cores and stops there.
  EXPECT_EQ(ELF_GetFrameRegisterLocs(file_, entry, 20000, many.data()), ELF_MAX_FRAME_REGISTERS);
  // The vector starts zeroed, so a count of 0 one past the limit shows that no location was put
  // there.
  EXPECT_EQ(many[ELF_MAX_FRAME_REGISTERS].count, 0u);
  EXPECT_EQ(ELF_GetFrameRegisterLocs(file_, 0x7FFFFFF0, 16, many.data()), 0u);
  EXPECT_EQ(ELF_GetFrameRegisterLocs(file_, ~0ull, 16, many.data()), 0u);
  EXPECT_EQ(ELF_GetFrameRegisterLocs(file_, entry, 0, many.data()), 0u);
  EXPECT_EQ(ELF_GetFrameRegisterLocs(file_, entry, 16, nullptr), 0u);
  // An address without an FDE gives -1, because 0 is a valid frame size.
  EXPECT_EQ(ELF_GetMaxFrameSize(file_, 0x7FFFFFF0), -1);
  EXPECT_EQ(ELF_GetMaxFrameSize(file_, ~0ull), -1);
  EXPECT_EQ(ELF_GetMaxFrameSize(nullptr, entry), -1);
  EXPECT_EQ(ELF_GetCfaLoc(file_, 0x7FFFFFF0).count, 0u);
}

TEST(CfiRule, Conversions) {
  Core::GetStaticInfo() = {};
  // Column 13 is thereby the stack pointer, whose offset rule is read as the CFA itself: register
  // 7 plus 16. The same rule type for column 4 means a slot in memory at the CFA plus the offset.
  Core::GetStaticInfo().SPRegIndex = 13;
  Core::GetStaticInfo().InstAlignment = 1;
  Core::InstallCoreCallbacks();
  ErrorRecorder recorder;
  ELF_SYM_LOC l = ELF_CfiRuleToSymLoc(DW_EXPR_OFFSET, 1, 13, 7, 16);
  EXPECT_EQ(l.pieces[0].kind, ELF_LOC_REG_OFFSET);
  EXPECT_EQ(l.pieces[0].reg, 7u);
  EXPECT_EQ(l.pieces[0].offset, 16);
  l = ELF_CfiRuleToSymLoc(DW_EXPR_OFFSET, 1, 4, 0, -8);
  EXPECT_EQ(l.pieces[0].kind, ELF_LOC_MEM_CFA_OFFSET);
  EXPECT_EQ(l.pieces[0].offset, -8);
  l = ELF_CfiRuleToSymLoc(DW_EXPR_OFFSET, 0, 4, ELF_REG_UNDEFINED, 0);
  EXPECT_EQ(l.pieces[0].kind, ELF_LOC_REG);
  EXPECT_EQ(l.pieces[0].reg, ELF_REG_UNDEFINED);
  // "Same value" is turned into the column's own number, so the result is register 4 and not the
  // special code.
  l = ELF_CfiRuleToSymLoc(DW_EXPR_OFFSET, 0, 4, ELF_REG_SAME_VALUE, 0);
  EXPECT_EQ(l.pieces[0].reg, 4u);
  l = ELF_CfiRuleToSymLoc(DW_EXPR_VAL_OFFSET, 1, 4, 0, 12);
  EXPECT_EQ(l.pieces[0].kind, ELF_LOC_CFA_OFFSET);
  EXPECT_TRUE(ErrorRecorder::Entries().empty());
  struct Case {
    U8 type;
    I32 code;
  } cases[] = {{DW_EXPR_EXPRESSION, ELF_ERR_CFA_EXPRESSION},
               {DW_EXPR_VAL_EXPRESSION, ELF_ERR_CFA_VAL_EXPRESSION},
               {9, ELF_ERR_CFA_VALUE_TYPE}};
  for (const Case& c : cases) {
    // Cleared for each case so that the size check below counts one error from this call alone.
    ErrorRecorder::Entries().clear();
    EXPECT_EQ(ELF_CfiRuleToSymLoc(c.type, 1, 4, 0, 0).count, 0u);
    ASSERT_EQ(ErrorRecorder::Entries().size(), 1u);
    EXPECT_EQ(ErrorRecorder::Entries()[0].code, c.code);
  }
}

}  // namespace

namespace {

// A program file with only code and a hand-written .debug_frame: CIE 0 (data alignment -4), CIE 1
// (data alignment -8) and three FDEs.
std::vector<U8> FrameElf(bool iar) {
  std::vector<U8> frame;
  auto put32 = [&](U32 v) {
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<U8>(v >> (8 * i)));
  };
  // Pads the body to a multiple of four, then writes its length, which leaves out the length field
  // itself. The 12-byte body of CIE 0 therefore takes 16 bytes.
  auto entry = [&](std::vector<U8> body) {
    while ((body.size() + 4) % 4) body.push_back(0);  // DW_CFA_nop
    put32(static_cast<U32>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
  };
  auto le = [](U32 v) { return std::vector<U8>{U8(v), U8(v >> 8), U8(v >> 16), U8(v >> 24)}; };
  auto cat = [](std::vector<U8> a, const std::vector<U8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // CIE 0 at offset 0: version 1, "", code 2, data -4, return register 14, def_cfa r13 0.
  entry({0xff, 0xff, 0xff, 0xff, 1, 0, 2, 0x7c, 14, 0x0c, 13, 0});
  // Taken between the two entries, so it is the offset of CIE 1, here 16. An FDE in .debug_frame
  // names its CIE by this section offset.
  const U32 cie1 = static_cast<U32>(frame.size());
  // CIE 1, version 3 (expression rules): data alignment -8.
  entry({0xff, 0xff, 0xff, 0xff, 3, 0, 2, 0x78, 14, 0x0c, 13, 0});
  // FDE [0x1000, 0x1040): CFA offsets 16, 32, 8; r4 at CFA-8.
  entry(cat(cat(le(0), le(0x1000)), cat(le(0x40), {0x41, 0x0e, 16, 0x41, 0x0e, 32, 0x41, 0x0e, 8, 0x84, 2})));
  // FDE [0x1040, 0x1080) of CIE 1: def_cfa_offset_sf -4 -> 32; r5 by an expression rule.
  entry(cat(cat(le(cie1), le(0x1040)), cat(le(0x40), {0x13, 0x7c, 0x10, 5, 1, 0x30})));
  // FDE [0x1080, 0x10c0): CFA offset 2.
  entry(cat(cat(le(0), le(0x1080)), cat(le(0x40), {0x0e, 2})));
  ElfBuilder b;
  b.machine = 40;
  b.entry = 0x1000;
  Section text;
  text.name = ".text";
  text.flags = 6;
  text.addr = 0x1000;
  text.data.assign(0x100, 0);
  b.sections.push_back(text);
  Section debugFrame;
  debugFrame.name = ".debug_frame";
  debugFrame.data = frame;
  b.sections.push_back(debugFrame);
  // The frame bytes are the same with and without this section; its presence is the one difference
  // between the two kinds of file.
  if (iar) {
    Section note;
    note.name = ".note.iar";
    note.type = 7;
    note.data.assign(16, 0);
    b.sections.push_back(note);
  }
  b.symbols.push_back({"f1", 0x1000, 0x40, 2, 1, 1});
  b.symbols.push_back({"f2", 0x1040, 0x40, 2, 1, 1});
  b.symbols.push_back({"f3", 0x1080, 0x40, 2, 1, 1});
  Segment seg;
  seg.offsetOfSection = 1;
  seg.vaddr = seg.paddr = 0x1000;
  seg.filesz = seg.memsz = 0x100;
  b.segments.push_back(seg);
  return b.Build();
}

// Runs on a file built in memory and written to a temporary path, so its tests need no cross tools
// and every expected number follows from the bytes in FrameElf.
class HandMadeFrames : public ::testing::Test {
 protected:
  void Open(bool iar) {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 2;
    Core::GetStaticInfo().SPRegIndex = 13;
    Core::GetStaticInfo().PCRegIndex = 15;
    Core::InstallCoreCallbacks();
    temp_ = std::make_unique<TempFile>(FrameElf(iar));
    file_ = ELF_Open(temp_->path(), 1);
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(ELF_GetFdeCount(file_), 3u);
  }
  void TearDown() override {
    if (file_) ELF_Close(file_);
  }
  // Has to outlive the open handle: TearDown closes file_ before the members are destroyed.
  std::unique_ptr<TempFile> temp_;
  ELF_FILE* file_ = nullptr;
};

TEST_F(HandMadeFrames, FrameSizesAndRules) {
  Open(false);
  // The largest offset counts, not the last: this FDE goes through 0, 16, 32 and 8.
  EXPECT_EQ(ELF_GetMaxFrameSize(file_, 0x1000), 32);
  EXPECT_EQ(ELF_GetMaxFrameSize(file_, 0x1040), 32);
  EXPECT_EQ(ELF_GetMaxFrameSize(file_, 0x1080), 2);
  EXPECT_EQ(ELF_GetMaxFrameSize(file_, 0x2000), -1);
  ELF_SYM_LOC locs[16];
  // Each advance of 1 is scaled by the code alignment 2, so the offsets change at 0x1002, 0x1004
  // and 0x1006. At 0x1006 the CFA is r13+8, and r4 has factored offset 2 times -4, which is -8.
  ASSERT_EQ(ELF_GetFrameRegisterLocs(file_, 0x1006, 16, locs), 16u);
  EXPECT_EQ(locs[13].pieces[0].kind, ELF_LOC_REG_OFFSET);
  EXPECT_EQ(locs[13].pieces[0].offset, 8);
  EXPECT_EQ(locs[4].pieces[0].kind, ELF_LOC_MEM_CFA_OFFSET);
  EXPECT_EQ(locs[4].pieces[0].offset, -8);
  // Return-address register 14: its rule serves the PC (index 15); 14 itself is undefined.
  EXPECT_EQ(locs[14].pieces[0].reg, ELF_REG_UNDEFINED);
  EXPECT_EQ(locs[15].pieces[0].kind, ELF_LOC_REG);
  EXPECT_EQ(locs[15].pieces[0].reg, 14u);
  ErrorRecorder recorder;
  ASSERT_EQ(ELF_GetFrameRegisterLocs(file_, 0x1044, 16, locs), 16u);
  // An expression rule is reported and gives no location (not "same value").
  EXPECT_EQ(locs[5].count, 0u);
  bool warned = false;
  // Looks for the code among all entries, so other reports do not disturb the check.
  for (const auto& e : ErrorRecorder::Entries()) warned = warned || e.code == ELF_ERR_CFA_EXPRESSION;
  EXPECT_TRUE(warned);
  ASSERT_EQ(ELF_GetFrameRegisterLocs(file_, 0x1084, 16, locs), 16u);
  EXPECT_EQ(locs[13].pieces[0].offset, 2);
}

TEST_F(HandMadeFrames, IarOffsetsCountInWords) {
  Open(true);
  ELF_SYM_LOC locs[16];
  ASSERT_EQ(ELF_GetFrameRegisterLocs(file_, 0x1084, 16, locs), 16u);
  EXPECT_EQ(locs[13].pieces[0].kind, ELF_LOC_REG_OFFSET);
  // The same FDE gave 2 without the IAR section; counted in 4-byte words it becomes 8.
  EXPECT_EQ(locs[13].pieces[0].offset, 8);
  // The CFA location itself is not scaled.
  EXPECT_EQ(ELF_GetCfaLoc(file_, 0x1084).pieces[0].offset, 2);
}

}  // namespace
