// Data symbol locations: single operations and composite descriptions built by hand, and the
// locations of every parameter and variable of the fixtures at the PCs where llvm-dwarfdump lists
// them, at -O0 and -O2 and for DWARF 4 and 5 location lists.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstring>

#include "core/core.h"
#include "debuginfo/loc_expr.h"
#include "debuginfo/sym_loc.h"
#include "dwarf_test_support.h"

using namespace elftest;
using namespace dwarftest;

namespace {

// Starts from an all-zero static info, so nothing set by an earlier test's core carries over, and
// installs the callbacks after the register indices are filled in.
void SetCore(U32 sp, U32 pc) {
  Core::GetStaticInfo() = {};
  Core::GetStaticInfo().InstAlignment = 1;
  Core::GetStaticInfo().SPRegIndex = sp;
  Core::GetStaticInfo().PCRegIndex = pc;
  Core::InstallCoreCallbacks();
}

// Holds one open ELF file and the DIE of its first compile unit. A test calls Open first; Eval
// then passes that DIE as the entry that owns the hand-made operations, and TearDown closes
// whatever file is still open.
class LocFile : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros return from the function without a value. It overwrites
  // file_ without closing it, so a test that opens several fixtures closes the previous one
  // itself.
  void Open(const std::string& name) {
    bool riscv = name.rfind("rv", 0) == 0;
    // The name decides the register numbers: one starting with "rv" gets 2 for the stack pointer
    // and 32 for the PC, the rest 13 and 15. A new RISC-V fixture therefore needs the "rv" prefix.
    SetCore(riscv ? 2 : 13, riscv ? 32 : 15);
    path_ = FixturePath(name);
    file_ = ELF_Open(path_.c_str(), 1);
    ASSERT_NE(file_, nullptr);
    ELF_SetCurrentFile(file_);
    Dwarf_Die unit = nullptr;
    ASSERT_TRUE(ELF_GetHandleDie(ELF_GetCompileUnit(file_, 0), nullptr, &unit));
    unit_ = unit;
  }
  // Relocation ranges are cleared without naming a file, so ranges left by one test would
  // otherwise still apply in the next. The null check covers a test whose Open failed.
  void TearDown() override {
    ELF_ClearRelocRanges();
    if (file_) ELF_Close(file_);
  }
  // Evaluates one description given as operations.
  I32 Eval(const std::vector<ELF_LOC_OP>& ops, U16 attr, ELF_SYM_LOC* out, U64 pc = 0x100) {
    *out = {};
    // The unit's DIE stands in for the entry, so pieces that must be found again carry its handle.
    // The ConstantsAndWarnings test calls ELF_EvalLocOps directly to pass a null entry instead.
    return ELF_EvalLocOps(file_->dwarf.debug, unit_, pc, attr, ops.data(), ops.size(), out);
  }
  std::string path_;
  ELF_FILE* file_ = nullptr;
  Dwarf_Die unit_ = nullptr;
};

// Reads the recorder's static entries, so the argument itself goes unused; it makes the caller
// have a recorder in scope. The codes keep the order in which the errors were recorded.
std::vector<I32> Codes(const ErrorRecorder&) {
  std::vector<I32> codes;
  for (const auto& e : ErrorRecorder::Entries()) codes.push_back(e.code);
  return codes;
}

// ---- hand-made descriptions ----

constexpr U64 Neg(I64 v) { return static_cast<U64>(v); }

// Each row yields exactly one piece, whether from a single operation or from a pair that folds
// together. Operands are unsigned, so negative offsets are passed through Neg.
TEST_F(LocFile, SingleOperationsAndPatterns) {
  Open("cm4_o0");
  struct Case {
    const char* what;
    std::vector<ELF_LOC_OP> ops;  // operands not written are 0
    // The attribute is part of the input because it changes the result: DW_OP_breg13 is the value
    // register plus offset under DW_AT_frame_base, but memory at that address under
    // DW_AT_location.
    U16 attr;
    U32 kind0;
    U64 address;
    U32 reg;
    I64 offset;
    // For a memory or stack value piece, the nested fields say how the address or value is
    // computed, while reg and offset of the piece itself may stay 0.
    U32 nestedKind;
    U64 nestedReg;
    I64 nestedOffset;
  };
  const Case cases[] = {
      {"addr", {{DW_OP_addr, 0x12345678}}, DW_AT_location, ELF_LOC_ADDR, 0x12345678, 0, 0, 0, 0, 0},
      {"fbreg -12", {{DW_OP_fbreg, Neg(-12)}}, DW_AT_location, ELF_LOC_MEM_BP_OFFSET, 0, 0, -12, 0, 0, 0},
      {"breg13 frame base", {{DW_OP_breg13, 0}}, DW_AT_frame_base, ELF_LOC_REG_OFFSET, 0, 13, 0, 0, 0, 0},
      {"breg13+8 variable",
       {{DW_OP_breg13, 8}},
       DW_AT_location,
       ELF_LOC_MEM_REG_OFFSET,
       0,
       0,
       0,
       ELF_LOC_REG_OFFSET,
       13,
       8},
      {"bregx 79 -4",
       {{DW_OP_bregx, 79, Neg(-4)}},
       DW_AT_location,
       ELF_LOC_MEM_REG_OFFSET,
       0,
       0,
       0,
       ELF_LOC_REG_OFFSET,
       79,
       -4},
      {"regx 77", {{DW_OP_regx, 77}}, DW_AT_location, ELF_LOC_REG, 0, 77, 0, 0, 0, 0},
      {"addr + plus_uconst 8",
       {{DW_OP_addr, 0x20001000}, {DW_OP_plus_uconst, 8}},
       DW_AT_location,
       ELF_LOC_ADDR,
       0x20001008,
       0,
       0,
       0,
       0,
       0},
      {"reg3 + plus_uconst 8",
       {{DW_OP_reg3}, {DW_OP_plus_uconst, 8}},
       DW_AT_location,
       ELF_LOC_REG_OFFSET,
       0,
       3,
       8,
       0,
       0,
       0},
      {"reg5 stack_value",
       {{DW_OP_reg5}, {DW_OP_stack_value}},
       DW_AT_location,
       ELF_LOC_STACK_VALUE,
       0,
       5,
       0,
       ELF_LOC_REG,
       5,
       0},
      {"breg5+4 stack_value",
       {{DW_OP_breg5, 4}, {DW_OP_stack_value}},
       DW_AT_location,
       ELF_LOC_STACK_VALUE,
       0,
       0,
       0,
       ELF_LOC_REG_OFFSET,
       5,
       4},
      {"const1u 200", {{DW_OP_const1u, 200}}, DW_AT_location, ELF_LOC_CONST, 0, 0, 0, 0, 0, 0},
      {"member plus_uconst 16",
       {{DW_OP_plus_uconst, 16}},
       DW_AT_data_member_location,
       ELF_LOC_PARENT_LOC_OFFSET,
       0,
       0,
       16,
       0,
       0,
       0},
  };
  // The value bytes are not in the table, so the const1u row checks the kind and that the address,
  // register, offset and nested fields stay 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ELF_SYM_LOC loc;
    ASSERT_EQ(Eval(c.ops, c.attr, &loc), 0);
    EXPECT_EQ(loc.count, 1u);
    EXPECT_EQ(loc.pieces[0].kind, c.kind0);
    EXPECT_EQ(loc.pieces[0].address, c.address);
    EXPECT_EQ(loc.pieces[0].reg, c.reg);
    EXPECT_EQ(loc.pieces[0].offset, c.offset);
    EXPECT_EQ(loc.pieces[0].nestedKind, c.nestedKind);
    EXPECT_EQ(loc.pieces[0].nestedReg, c.nestedReg);
    EXPECT_EQ(loc.pieces[0].nestedOffset, c.nestedOffset);
  }
}

// The in-register and in-memory predicates speak for the whole location, so one register part next
// to one memory part satisfies neither and is reported as mixed.
TEST_F(LocFile, CompositesAndPredicates) {
  Open("cm4_o0");
  ELF_SYM_LOC loc;
  ASSERT_EQ(Eval({{DW_OP_reg0}, {DW_OP_piece, 4}, {DW_OP_reg1}, {DW_OP_piece, 4}}, DW_AT_location, &loc), 0);
  EXPECT_EQ(loc.count, 2u);
  EXPECT_EQ(loc.pieces[0].size, 4u);
  EXPECT_EQ(loc.pieces[1].size, 4u);
  EXPECT_EQ(loc.pieces[1].reg, 1u);
  EXPECT_TRUE(ELF_IsSymLocInRegister(loc));
  EXPECT_FALSE(ELF_IsSymLocInMemory(loc));
  EXPECT_FALSE(ELF_IsSymLocMixed(loc));
  // Registers can be read without a frame base, so two plain register parts are frame independent.
  EXPECT_TRUE(ELF_IsSymLocFrameIndependent(loc));
  ASSERT_EQ(Eval({{DW_OP_reg0}, {DW_OP_piece, 4}, {DW_OP_addr, 0x20000000}, {DW_OP_piece, 4}}, DW_AT_location,
                 &loc),
            0);
  EXPECT_TRUE(ELF_IsSymLocMixed(loc));
  EXPECT_FALSE(ELF_IsSymLocInMemory(loc));
  EXPECT_FALSE(ELF_IsSymLocInRegister(loc));
  // A computed value as one piece of a composite.
  ASSERT_EQ(Eval({{DW_OP_breg5, 0}, {DW_OP_stack_value}, {DW_OP_piece, 4}, {DW_OP_reg1}, {DW_OP_piece, 4}},
                 DW_AT_location, &loc),
            0);
  // DW_OP_stack_value directly before DW_OP_piece wraps the piece in front of it, so this stays a
  // two-part location and is not handed to the stack machine.
  EXPECT_EQ(loc.count, 2u);
  EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_STACK_VALUE);
  EXPECT_EQ(loc.pieces[0].size, 4u);
  // Register 1034 (undefined) is not frame independent.
  ELF_SYM_LOC undefined = {};
  undefined.count = 1;
  undefined.pieces[0].kind = ELF_LOC_REG;
  undefined.pieces[0].reg = ELF_REG_UNDEFINED;
  EXPECT_FALSE(ELF_IsSymLocFrameIndependent(undefined));
  // The kind alone decides this predicate: the piece still counts as a register although its
  // number says undefined.
  EXPECT_TRUE(ELF_IsSymLocInRegister(undefined));
  // With no pieces at all, a test that asks about all pieces would be true by default; these
  // checks pin it to false.
  ELF_SYM_LOC none = {};
  EXPECT_FALSE(ELF_IsSymLocFrameIndependent(none));
  EXPECT_FALSE(ELF_IsSymLocInMemory(none));
  EXPECT_FALSE(ELF_IsSymLocInRegister(none));
}

TEST_F(LocFile, ConstantsAndWarnings) {
  Open("cm4_o0");
  ErrorRecorder recorder;
  ELF_SYM_LOC loc;
  static const U8 four[] = {0x11, 0x22, 0x33, 0x44};
  // The second operand of DW_OP_implicit_value is the address of the bytes, passed as a number, so
  // the array has to outlive the call.
  ASSERT_EQ(Eval({{DW_OP_implicit_value, 4, reinterpret_cast<U64>(four)}}, DW_AT_location, &loc), 0);
  EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_CONST);
  EXPECT_EQ(loc.pieces[0].size, 4u);
  EXPECT_EQ(std::memcmp(loc.pieces[0].value, four, 4), 0);
  EXPECT_TRUE(Codes(recorder).empty());

  static const U8 twelve[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(Eval({{DW_OP_implicit_value, 12, reinterpret_cast<U64>(twelve)}}, DW_AT_location, &loc), 0);
  // A piece keeps at most 8 bytes of a constant: the twelve are cut to the first eight, so
  // value[7] is 8. The call still returns 0 and reports the cut as a warning.
  EXPECT_EQ(loc.pieces[0].size, 8u);
  EXPECT_EQ(loc.pieces[0].value[7], 8);
  EXPECT_EQ(Codes(recorder), std::vector<I32>{ELF_ERR_IMPLICIT_VALUE_SIZE});

  // More parts than the record holds: one piece that finds the description again, part by part.
  ErrorRecorder::Entries().clear();
  // Three parts of 4 bytes exceed the two pieces of the record. The single composite piece then
  // holds the total size 12 and, in reg, the number of parts, 3.
  ASSERT_EQ(
      Eval({{DW_OP_reg0}, {DW_OP_piece, 4}, {DW_OP_reg1}, {DW_OP_piece, 4}, {DW_OP_reg2}, {DW_OP_piece, 4}},
           DW_AT_location, &loc, 0x1234),
      0);
  ASSERT_EQ(loc.count, 1u);
  EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_COMPOSITE);
  EXPECT_EQ(loc.pieces[0].size, 12u);
  EXPECT_EQ(loc.pieces[0].reg, 3u);
  // The nested fields are reused as a key here: entry handle, PC and attribute. This is why a
  // distinctive PC, 0x1234, is passed in.
  EXPECT_EQ(loc.pieces[0].nestedReg, ELF_MakeDieHandle(file_, unit_));
  EXPECT_EQ(loc.pieces[0].nestedAddress, 0x1234u);
  EXPECT_EQ(loc.pieces[0].nestedOffset, DW_AT_location);
  // A composite makes no statement about where its parts live, so the predicates are false even
  // though these three parts are all registers.
  EXPECT_FALSE(ELF_IsSymLocFrameIndependent(loc));
  EXPECT_FALSE(ELF_IsSymLocInMemory(loc));
  EXPECT_FALSE(ELF_IsSymLocInRegister(loc));
  EXPECT_TRUE(Codes(recorder).empty());
  // Without an entry to find it again by, the first two parts, as before.
  ELF_SYM_LOC unnamed = {};
  // The temporary vector lives until the end of the full expression, so data() stays valid
  // throughout the call.
  ASSERT_EQ(
      ELF_EvalLocOps(
          file_->dwarf.debug, nullptr, 0x100, DW_AT_location,
          std::vector<ELF_LOC_OP>{
              {DW_OP_reg0}, {DW_OP_piece, 4}, {DW_OP_reg1}, {DW_OP_piece, 4}, {DW_OP_reg2}, {DW_OP_piece, 4}}
              .data(),
          6, &unnamed),
      0);
  EXPECT_EQ(unnamed.count, 2u);
  // Dropping the third part is reported, whereas the composite above, which loses nothing,
  // recorded no code.
  EXPECT_EQ(Codes(recorder), std::vector<I32>{ELF_ERR_LOC_TOO_MANY_PARTS});
}

// An operation the pieces cannot represent must not leave a partial location behind that reads the wrong
// bytes: the whole description goes to the expression stack machine, a piece of it per DW_OP_piece, each
// naming the entry, the PC and the attribute it is found again by. What the machine cannot take either (a
// bit piece) is refused; more than two parts make a composite (below).
TEST_F(LocFile, OperationsThePiecesCannotHoldGoToTheStackMachine) {
  Open("cm4_o0");
  ErrorRecorder recorder;
  struct Case {
    const char* what;
    std::vector<ELF_LOC_OP> ops;
    std::vector<U64> sizes;  // the parts' sizes; empty: refused
    I32 warning;
  };
  const Case cases[] = {
      {"deref inside a composite",
       {{DW_OP_breg5, 0}, {DW_OP_deref}, {DW_OP_piece, 4}, {DW_OP_reg1}, {DW_OP_piece, 4}},
       {4, 4},
       0},
      {"breg then deref", {{DW_OP_breg13, 8}, {DW_OP_deref}}, {0}, 0},
      {"arithmetic", {{DW_OP_reg0}, {DW_OP_lit1}, {DW_OP_plus}, {DW_OP_stack_value}}, {0}, 0},
      {"typed conversion", {{DW_OP_breg0, 0}, {DW_OP_convert, 0x2b}, {DW_OP_stack_value}}, {0}, 0},
      {"bit piece", {{DW_OP_reg0}, {DW_OP_bit_piece, 3, 0}}, {}, ELF_ERR_UNALIGNED_PIECES},
  };
  // All the expected parts share this handle, since Eval passes the same unit entry for each case.
  const ELF_SYM_HANDLE unit = ELF_MakeDieHandle(file_, unit_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorRecorder::Entries().clear();
    ELF_SYM_LOC loc;
    // A refusal is checked twice: the return value is -1 and, just below, the count equals the
    // empty size list, so no partial piece remains.
    EXPECT_EQ(Eval(c.ops, DW_AT_location, &loc, 0x1234), c.sizes.empty() ? -1 : 0);
    ASSERT_EQ(loc.count, c.sizes.size());
    for (U32 i = 0; i < loc.count; ++i) {
      EXPECT_EQ(loc.pieces[i].kind, ELF_LOC_EXPR);
      // For a stack machine piece, reg is the index of the part in the description, not a
      // register. The size is 0 when no DW_OP_piece gives one.
      EXPECT_EQ(loc.pieces[i].reg, i);
      EXPECT_EQ(loc.pieces[i].size, c.sizes[i]);
      EXPECT_EQ(loc.pieces[i].nestedReg, unit);
      EXPECT_EQ(loc.pieces[i].nestedAddress, 0x1234u);
      EXPECT_EQ(loc.pieces[i].nestedOffset, DW_AT_location);
    }
    // A description passed on to the stack machine loses nothing and records no code; the bit
    // piece row expects exactly one.
    EXPECT_EQ(Codes(recorder), c.warning ? std::vector<I32>{c.warning} : std::vector<I32>{});
  }
}

// Whether an address moves depends on its old value: 0x1100 becomes 0x1400, and 0x1ff0 becomes
// 0x22f0 although that lies beyond the range. The address ~0 is in no range and stays.
TEST_F(LocFile, RelocationMovesAddressesThatFallInARange) {
  Open("cm4_o0");
  ELF_SYM_LOC loc = {};
  loc.count = 2;
  loc.pieces[0].kind = ELF_LOC_ADDR;
  loc.pieces[0].address = 0x1100;
  loc.pieces[1].kind = ELF_LOC_ADDR;
  loc.pieces[1].address = ~0ull;
  // Both address fields of one piece are tested separately, so the nested address moves while the
  // outer one does not.
  loc.pieces[1].nestedAddress = 0x1ff0;
  ELF_AddRelocRange("0x1000-0x2000", 0x300);
  ELF_ResolveAllRelocRanges();
  // The result is a moved copy. The original keeps 0x1100 and is used again for the second range
  // below.
  ELF_SYM_LOC moved = ELF_RelocateSymLoc(loc);
  EXPECT_EQ(moved.pieces[0].address, 0x1400u);
  EXPECT_EQ(moved.pieces[1].address, ~0ull);
  EXPECT_EQ(moved.pieces[1].nestedAddress, 0x22f0u);
  // The first range has to go before the second is added, because both cover 0x1100 and the last
  // check must see the effect of the second alone.
  ELF_ClearRelocRanges();
  ELF_AddRelocRange("0x1000-0x2000", -0x2000);  // would wrap below 0: passed over
  ELF_ResolveAllRelocRanges();
  EXPECT_EQ(ELF_RelocateSymLoc(loc).pieces[0].address, 0x1100u);
}

TEST_F(LocFile, ElfSymbolHandlesAndMembers) {
  Open("cm4_o0");
  std::string nm;
  // Object symbols are at their value; function symbols have no location.
  for (U32 i = 1; i < ELF_GetElfSymbolCount(file_); ++i) {
    const ELF_SYMBOL* s = ELF_GetElfSymbol(file_, i);
    ELF_SYM_LOC loc = ELF_GetSymLoc(ELF_GetElfSymbolHandle(file_, i), 0);
    // The low four bits of st_info are the symbol type: 1 is an object, 2 a function and 0 no
    // type. Other types, such as sections and files, are not checked.
    U32 type = s->st_info & 0xF;
    if (type == 1) {
      ASSERT_EQ(loc.count, 1u);
      EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_ADDR);
      EXPECT_EQ(loc.pieces[0].address, s->st_value);
    } else if (type == 2) {
      EXPECT_EQ(loc.count, 0u);
    } else if (type == 0) {
      ASSERT_EQ(loc.count, 1u);
      // For a symbol without a type, the test reads the number through the piece value and leaves
      // the kind of the piece open.
      EXPECT_EQ(ELF_GetSymLocPieceValue(loc.pieces[0]), s->st_value);
    }
  }
  // Handle 0 stands for no symbol and gives an empty location.
  EXPECT_EQ(ELF_GetSymLoc(0, 0).count, 0u);
}

// ---- the fixtures against llvm-dwarfdump ----

struct ListEntry {
  bool single = false;
  U64 low = 0, high = 0;
  std::string ops;
};

// A DIE that has the wanted attribute: its offset and tag from the dump, and one entry for a plain
// description or several for a location list.
struct LocatedDie {
  U64 offset = 0;
  std::string tag;
  std::vector<ListEntry> entries;
};

// Splits "op, op(...), op" at the top level.
std::vector<std::string> SplitOps(const std::string& text) {
  // Counts parentheses so that commas inside a nested description do not split it:
  // "DW_OP_entry_value(DW_OP_reg0 R0), DW_OP_stack_value" gives two operations.
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      // Skips the blank after the comma, so that each operation starts with its name, as the
      // prefix comparisons in Expected need.
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Opening minus closing parentheses. A result below 0 shows that the text also holds the
// parenthesis that closes the attribute around it.
int Balance(const std::string& s) {
  int b = 0;
  for (char c : s) b += c == '(' ? 1 : c == ')' ? -1 : 0;
  return b;
}

std::vector<LocatedDie> LocatedDies(const std::string& path, const char* attrName) {
  // Walks the dump line by line. A DIE header sets the current offset and tag, and attribute lines
  // after it belong to that DIE. If the command fails the list is empty.
  std::vector<LocatedDie> out;
  std::string text;
  if (!RunCommand("llvm-dwarfdump --debug-info '" + path + "' 2>/dev/null", &text)) return out;
  std::vector<std::string> lines = Lines(text);
  U64 offset = 0;
  std::string tag;
  // The tab and parenthesis belong to the key, so an attribute whose name merely begins with
  // attrName does not match.
  const std::string key = std::string(attrName) + "\t(";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t t = line.find("DW_TAG_");
    if (line.rfind("0x", 0) == 0 && t != std::string::npos) {
      // A header looks like "0x0000002a: DW_TAG_variable"; the digits between "0x" and the colon
      // are the offset.
      offset = Hex(line.substr(2, line.find(':') - 2));
      tag = Words(line.substr(t))[0];
      continue;
    }
    size_t a = line.find(key);
    if (a == std::string::npos) continue;
    LocatedDie d;
    d.offset = offset;
    d.tag = tag;
    std::string value = line.substr(a + key.size());
    // A location list prints its section offset followed by a colon, and its entries on the lines
    // below; a plain description begins with an operation name instead.
    if (value.rfind("0x", 0) == 0 && value.find(": ") != std::string::npos) {
      for (size_t k = i + 1; k < lines.size(); ++k) {
        const std::string& e = lines[k];
        size_t open = e.find('[');
        size_t close = e.find("): ");
        // A line without both range marks is not an entry, so it ends the list even if no closing
        // parenthesis was found.
        if (open == std::string::npos || close == std::string::npos) break;
        ListEntry entry;
        // For "[0x00000010, 0x00000020): DW_OP_reg0 R0" the low end starts three characters after
        // the bracket, past "[0x", and the high end four characters after the comma, past ", 0x".
        entry.low = Hex(e.substr(open + 3, e.find(',', open) - open - 3));
        entry.high = Hex(e.substr(e.find(", 0x", open) + 4, close - e.find(", 0x", open) - 4));
        entry.ops = e.substr(close + 3);
        // The last entry also carries the parenthesis that closes the attribute: "DW_OP_reg0 R0)"
        // has balance -1, so that character is removed and the scan stops.
        bool last = Balance(entry.ops) < 0;
        if (last) entry.ops.pop_back();
        d.entries.push_back(entry);
        if (last) break;
      }
    } else {
      ListEntry entry;
      entry.single = true;
      // Drops the parenthesis that closes the attribute, matching the one at the end of key.
      entry.ops = value.substr(0, value.size() - 1);
      d.entries.push_back(entry);
    }
    out.push_back(d);
  }
  return out;
}

U64 Number(const std::string& s) { return s.rfind("0x", 0) == 0 ? Hex(s) : std::stoull(s); }
// Takes the sign off before Number looks for "0x", so "+8" gives 8 and "-0x10" gives -16.
I64 Signed(const std::string& s) {
  return s[0] == '-' ? -static_cast<I64>(Number(s.substr(1)))
                     : static_cast<I64>(Number(s[0] == '+' ? s.substr(1) : s));
}

// The register number in llvm-dwarfdump's operand text: "R13", "X10", "0x4d".
U64 RegisterOf(const std::string& s) {
  // Has to come before the digit search, which would find the 0 of "0x4d" and read register 0.
  if (s.rfind("0x", 0) == 0) return Hex(s);
  size_t d = s.find_first_of("0123456789");
  return std::stoull(s.substr(d));
}

// A description the pieces cannot hold: a part per DW_OP_piece for the expression stack machine (which the
// caller completes with the entry, PC and attribute), at most two; refused with a bit piece.
ELF_SYM_LOC ExpressionParts(const std::vector<std::string>& ops) {
  ELF_SYM_LOC loc = {};
  // True while operations have been seen that no DW_OP_piece has closed yet.
  bool open = false;
  for (const std::string& text : ops) {
    const std::string op = Words(text)[0];
    if (op == "DW_OP_bit_piece") return {};
    if (op != "DW_OP_piece") {
      open = true;
      continue;
    }
    if (loc.count == 2) return {};
    ELF_SYM_LOC_PIECE& p = loc.pieces[loc.count];
    // A DW_OP_piece with nothing before it is a gap in the value. It has no expression to run, but
    // still takes a slot and an index.
    p.kind = open ? ELF_LOC_EXPR : ELF_LOC_NONE;
    p.reg = loc.count++;
    p.size = Number(Words(text)[1]);
    open = false;
  }
  // Operations left without a DW_OP_piece form a last part of size 0. "DW_OP_breg13 R13+8,
  // DW_OP_deref" thus becomes one expression piece with index 0.
  if (open) {
    if (loc.count == 2) return {};
    loc.pieces[loc.count].kind = ELF_LOC_EXPR;
    loc.pieces[loc.count].reg = loc.count;
    ++loc.count;
  }
  return loc;
}

// The location the text of llvm-dwarfdump describes, converted by the module's rules: each operation
// one piece (a second one in the same part makes a computation for the stack machine), DW_OP_plus_uconst
// merged, a trailing DW_OP_stack_value wrapping the piece (a constant
// stays a constant), a DW_OP_piece with no operation before it an empty part; anything else refuses
// the description (count 0). known is false for operations whose piece depends on the frame
// information (DW_OP_call_frame_cfa).
ELF_SYM_LOC Expected(const std::string& text, bool frameBase, bool* known) {
  *known = true;
  ELF_SYM_LOC loc = {};
  U32 n = 0;
  // True at the start and after each DW_OP_piece, when the next operation begins a new part. While
  // it is false, a second operation in the part would make it a computation.
  bool closed = true;
  std::vector<std::string> ops = SplitOps(text);
  // More than two parts and no bit piece: one composite piece (completed by the caller as for the machine).
  {
    // The parts are counted before any conversion because more than two of them override all other
    // rules, whatever operations they contain. Three registers of 4 bytes give 3 parts and size
    // 12.
    U32 parts = 0;
    U64 size = 0;
    bool open = false, bits = false;
    for (const std::string& op : ops) {
      const std::string name = Words(op)[0];
      bits = bits || name == "DW_OP_bit_piece";
      if (name != "DW_OP_piece") {
        open = true;
        continue;
      }
      ++parts;
      size += Number(Words(op)[1]);
      open = false;
    }
    // Trailing operations without a DW_OP_piece count as a part but add nothing to the size, which
    // the text does not give.
    if (open) ++parts;
    if (!bits && parts > 2) {
      loc.count = 1;
      loc.pieces[0].kind = ELF_LOC_COMPOSITE;
      loc.pieces[0].size = size;
      loc.pieces[0].reg = parts;
      return loc;
    }
  }
  for (size_t i = 0; i < ops.size(); ++i) {
    std::vector<std::string> w = Words(ops[i]);
    // gcc's DW_OP_GNU_uninit (0xf0, which the dump cannot name) only marks a value not set yet.
    if (w.size() >= 2 && w[0] == "<decoding" && w.back() == "f0") continue;
    const std::string& op = w[0];
    ELF_SYM_LOC_PIECE p = {};
    bool piece = true;
    // "DW_OP_reg" has 9 characters, so the limit of 11 leaves room for two digits and keeps out
    // DW_OP_regval_type; DW_OP_regx is short enough to need its own exclusion.
    if (op.rfind("DW_OP_reg", 0) == 0 && op.size() <= 11 && op != "DW_OP_regx") {
      p.kind = ELF_LOC_REG;
      p.reg = static_cast<U32>(std::stoul(op.substr(9)));
    } else if (op == "DW_OP_regx" || op == "DW_OP_regval_type") {
      p.kind = ELF_LOC_REG;
      // For DW_OP_regval_type the register is kept and the type operand is ignored.
      p.reg = static_cast<U32>(RegisterOf(w[1]));
    } else if ((op.rfind("DW_OP_breg", 0) == 0 && op != "DW_OP_bregx") || op == "DW_OP_bregx") {
      U64 reg;
      I64 off;
      if (op == "DW_OP_bregx") {
        reg = Number(w[1]);
        off = Signed(w[2]);
      } else {
        reg = std::stoull(op.substr(10));
        const std::string& operand = w[1];  // "R13+8"
        // In "R13+8" the register was already taken from the operation name, so just the text from
        // the sign onwards is read.
        size_t sign = operand.find_first_of("+-");
        off = Signed(operand.substr(sign));
      }
      // A frame base is the address itself, register plus offset; for a variable the same sum is
      // where the variable lies in memory, so it goes into the nested fields.
      if (frameBase) {
        p.kind = ELF_LOC_REG_OFFSET;
        p.reg = static_cast<U32>(reg);
        p.offset = off;
      } else {
        p.kind = ELF_LOC_MEM_REG_OFFSET;
        p.nestedKind = ELF_LOC_REG_OFFSET;
        p.nestedReg = reg;
        p.nestedOffset = off;
      }
    } else if (op == "DW_OP_fbreg") {
      p.kind = ELF_LOC_MEM_BP_OFFSET;
      p.offset = Signed(w[1]);
    } else if (op == "DW_OP_addr") {
      p.kind = ELF_LOC_ADDR;
      p.address = Hex(w[1]);
    } else if (op.rfind("DW_OP_const", 0) == 0 && op.size() == 13) {
      p.kind = ELF_LOC_CONST;
      // Going through a signed number fills the upper bytes of a negative constant: -1 sets all
      // eight bytes to 0xff.
      U64 v = static_cast<U64>(Signed(w[1]));
      std::memcpy(p.value, &v, 8);
    } else if (op.rfind("DW_OP_lit", 0) == 0 && op.size() <= 11) {
      p.kind = ELF_LOC_CONST;
      U64 v = std::stoull(op.substr(9));
      std::memcpy(p.value, &v, 8);
    } else if (op == "DW_OP_implicit_value") {
      p.kind = ELF_LOC_CONST;
      p.size = Number(w[1]);
      for (size_t b = 0; b < p.size && b < 8; ++b) p.value[b] = static_cast<U8>(Hex(w[2 + b]));
    } else if (op.rfind("DW_OP_entry_value(", 0) == 0 || op.rfind("DW_OP_GNU_entry_value(", 0) == 0) {
      // The nested description is taken from the whole operation text, because Words has split it
      // at its blanks. Dropping the last character removes the closing parenthesis, so
      // "DW_OP_entry_value(DW_OP_reg0 R0)" gives "DW_OP_reg0 R0".
      std::string inner = ops[i].substr(ops[i].find('(') + 1);
      inner.pop_back();
      bool innerKnown;
      ELF_SYM_LOC in = Expected(inner, frameBase, &innerKnown);
      // If the inner description cannot be converted, the outer one is marked unknown, so that
      // callers skip the comparison and do not expect an empty location.
      if (!innerKnown || in.count == 0) return *known = false, ELF_SYM_LOC{};
      p.kind = ELF_LOC_ENTRY_VALUE;
      p.nestedKind = in.pieces[0].kind;
      p.nestedAddress = in.pieces[0].address;
      p.nestedReg = in.pieces[0].reg;
      p.nestedOffset = in.pieces[0].offset;
    } else if (op == "DW_OP_plus_uconst") {
      // The offset first takes a piece of its own. It stays so when it stands alone, as for a
      // member, and is merged into the piece before it after the loop.
      p.kind = ELF_LOC_PARENT_LOC_OFFSET;
      p.offset = static_cast<I64>(Number(w[1]));
    } else if (op == "DW_OP_call_frame_cfa") {
      *known = false;
      return {};
    } else {
      piece = false;
    }
    if (piece) {
      // A second operation in one part (but an added offset) makes the part a computation.
      if (!closed && op != "DW_OP_plus_uconst") return ExpressionParts(ops);
      if (n == 2) break;
      // Here n counts pieces rather than finished parts, so an added offset occupies the second
      // slot until it is merged.
      loc.pieces[n++] = p;
      closed = false;
      continue;
    }
    if (op == "DW_OP_piece") {
      // With an open part, DW_OP_piece gives that part its size; with none open it describes bytes
      // that have no location and gets an empty piece of its own.
      if (!closed) {
        loc.pieces[n - 1].size = Number(w[1]);
      } else {
        if (n == 2) break;
        loc.pieces[n] = {};
        loc.pieces[n++].size = Number(w[1]);  // kind 0: no location
      }
      closed = true;
      continue;
    }
    if (op == "DW_OP_stack_value") {
      // A trailing DW_OP_stack_value waits until after the loop, because an added offset has to be
      // merged into the piece before it is wrapped.
      if (i + 1 == ops.size()) continue;
      if (n && Words(ops[i + 1])[0] == "DW_OP_piece") {
        ELF_SYM_LOC_PIECE& q = loc.pieces[n - 1];
        // The nested fields already hold register plus offset, so changing the kind is enough:
        // "memory at r5+4" becomes "the value r5+4".
        if (q.kind == ELF_LOC_MEM_REG_OFFSET) {
          q.nestedKind = ELF_LOC_REG_OFFSET;
        } else if (q.kind != ELF_LOC_ENTRY_VALUE && q.kind != ELF_LOC_CONST) {
          q.nestedKind = q.kind, q.nestedAddress = q.address, q.nestedReg = q.reg, q.nestedOffset = q.offset;
        }
        if (q.kind != ELF_LOC_ENTRY_VALUE && q.kind != ELF_LOC_CONST) q.kind = ELF_LOC_STACK_VALUE;
        continue;
      }
    }
    // Reached by operations that have no piece of their own, such as DW_OP_deref, and by a
    // DW_OP_stack_value in the middle of a part. The whole description is converted again from the
    // start, and the pieces built so far are discarded.
    return ExpressionParts(ops);  // for the expression stack machine, or refused
  }
  // A single DW_OP_piece with no operation names no place at all, which counts as no location.
  if (n == 1 && loc.pieces[0].kind == ELF_LOC_NONE) return {};
  // Folds an added offset into the piece before it: address 0x20001000 plus 8 becomes 0x20001008,
  // register 3 plus 8 becomes register-plus-offset, and a frame base offset of -12 becomes -4.
  if (n == 2 && loc.pieces[1].kind == ELF_LOC_PARENT_LOC_OFFSET) {
    ELF_SYM_LOC_PIECE& p = loc.pieces[0];
    if (p.kind == ELF_LOC_ADDR)
      p.address += loc.pieces[1].offset;
    else if (p.kind == ELF_LOC_REG)
      p.kind = ELF_LOC_REG_OFFSET, p.offset = loc.pieces[1].offset;
    else if (p.kind == ELF_LOC_MEM_REG_OFFSET)
      p.nestedOffset += loc.pieces[1].offset;
    else
      p.offset += loc.pieces[1].offset;
    loc.pieces[1] = {};
    n = 1;
  }
  // Runs after the merge so that the offset is wrapped too: "DW_OP_reg3, DW_OP_plus_uconst 8,
  // DW_OP_stack_value" is first register 3 plus 8, then a stack value with that sum in its nested
  // fields.
  if (!ops.empty() && Words(ops.back())[0] == "DW_OP_stack_value" && n == 1) {
    ELF_SYM_LOC_PIECE& q = loc.pieces[0];
    if (q.kind == ELF_LOC_MEM_REG_OFFSET) {
      q.nestedKind = ELF_LOC_REG_OFFSET;
      q.kind = ELF_LOC_STACK_VALUE;
    } else if (q.kind != ELF_LOC_ENTRY_VALUE && q.kind != ELF_LOC_CONST) {
      q.nestedKind = q.kind, q.nestedAddress = q.address, q.nestedReg = q.reg, q.nestedOffset = q.offset;
      q.kind = ELF_LOC_STACK_VALUE;
    }
  }
  loc.count = n;
  return loc;
}

std::string Describe(const ELF_SYM_LOC& l) {
  std::string s = "count " + std::to_string(l.count);
  // Stops at two pieces, the capacity of the record, so that even a wrong count can be printed in
  // a failure message.
  for (U32 i = 0; i < l.count && i < 2; ++i) {
    const ELF_SYM_LOC_PIECE& p = l.pieces[i];
    char buf[256];
    std::snprintf(buf, sizeof(buf),
                  " [kind %u addr %llx size %llu reg %u off %lld value %llx nested %u/%llx/%llu/%lld]",
                  p.kind, (unsigned long long)p.address, (unsigned long long)p.size, p.reg,
                  (long long)p.offset, (unsigned long long)ELF_GetSymLocPieceValue(p), p.nestedKind,
                  (unsigned long long)p.nestedAddress, (unsigned long long)p.nestedReg,
                  (long long)p.nestedOffset);
    s += buf;
  }
  return s;
}

// Compares field by field, so padding and pieces beyond count play no part; two locations of count
// 0 are equal.
bool SameLoc(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
  if (a.count != b.count) return false;
  for (U32 i = 0; i < a.count; ++i) {
    const ELF_SYM_LOC_PIECE &p = a.pieces[i], &q = b.pieces[i];
    if (p.kind != q.kind || p.address != q.address || p.size != q.size || p.reg != q.reg ||
        p.offset != q.offset || std::memcmp(p.value, q.value, 8) != 0 || p.nestedKind != q.nestedKind ||
        p.nestedAddress != q.nestedAddress || p.nestedReg != q.nestedReg || p.nestedOffset != q.nestedOffset)
      return false;
  }
  return true;
}

// The parts of a description's text, each with its DW_OP_piece, and their sizes (0: the rest of the value).
std::vector<std::pair<std::string, U64>> PartsOf(const std::string& text) {
  // Cuts after each DW_OP_piece: "DW_OP_reg0 R0, DW_OP_piece 0x4, DW_OP_reg1 R1" gives the first
  // two operations with size 4 and the last one with size 0.
  std::vector<std::pair<std::string, U64>> parts;
  std::string part;
  for (const std::string& op : SplitOps(text)) {
    part += (part.empty() ? "" : ", ") + op;
    if (Words(op)[0] != "DW_OP_piece") continue;
    parts.emplace_back(part, Number(Words(op)[1]));
    part.clear();
  }
  if (!part.empty()) parts.emplace_back(part, 0);
  return parts;
}

// Every part of a composite of more than two parts, asked for by an offset at its first and last byte, is
// that part's description alone converted (no location where the part has none or is refused, its index
// in the whole for the stack machine); beyond the last part there is none.
void ExpectParts(ELF_FILE* file, Dwarf_Die die, U64 pc, const ELF_SYM_LOC_PIECE& composite,
                 const std::string& text) {
  // Offset in the whole value at which the current part begins; it grows by the size of each part.
  U64 start = 0;
  const std::vector<std::pair<std::string, U64>> parts = PartsOf(text);
  for (U32 k = 0; k < parts.size(); ++k) {
    const auto& [part, size] = parts[k];
    bool known = true;
    ELF_SYM_LOC want = Words(part)[0] == "DW_OP_piece" ? ELF_SYM_LOC{} : Expected(part, false, &known);
    // A part that depends on the frame information ends the check, so the parts after it are not
    // compared either.
    if (!known) return;
    // A part with no location, or one that is refused, still covers its bytes, so the answer is
    // one piece without a kind that has the part's size.
    if (want.count == 0) {
      want.count = 1;
      want.pieces[0].size = size;
    }
    if (want.pieces[0].kind == ELF_LOC_EXPR) {
      // Expected saw this part alone and numbered it 0; the stack machine needs its index in the
      // whole description.
      want.pieces[0].reg = k;
      want.pieces[0].nestedReg = ELF_MakeDieHandle(file, die);
      want.pieces[0].nestedAddress = pc;
      want.pieces[0].nestedOffset = DW_AT_location;
    }
    // A part of 4 bytes that starts at 4 is asked for at offsets 4 and 7. With size 1 or 0 both
    // offsets are the start.
    for (U64 at : {start, start + (size > 1 ? size - 1 : 0)}) {
      // Preset to a value no part starts at, so a call that leaves it unset fails the comparison
      // with start.
      U64 begins = ~0ull;
      const ELF_SYM_LOC got = ELF_GetSymLocPartAt(composite, at, &begins);
      EXPECT_TRUE(SameLoc(got, want)) << "part " << k << " at offset " << at << " of " << text
                                      << "\n  got:  " << Describe(got) << "\n  want: " << Describe(want);
      EXPECT_EQ(begins, start);
    }
    start += size;
  }
  // A last part without a size runs to the end of the value, so there is no offset known to lie
  // beyond it and this check is left out.
  if (!parts.empty() && parts.back().second != 0) {
    EXPECT_EQ(ELF_GetSymLocPartAt(composite, start, nullptr).count, 0u);
  }
}

class FixtureLocations : public LocFile, public ::testing::WithParamInterface<const char*> {};

TEST_P(FixtureLocations, AgreeWithDwarfdumpAtSampledPcs) {
  if (!HaveTool("llvm-dwarfdump")) GTEST_SKIP() << "llvm-dwarfdump not installed";
  Open(GetParam());
  ErrorRecorder recorder;
  std::vector<LocatedDie> dies = LocatedDies(path_, "DW_AT_location");
  // refused counts expected empty locations, which includes PCs outside every range of a list.
  U64 checked = 0, lists = 0, refused = 0, composites = 0;
  for (const LocatedDie& d : dies) {
    if (d.tag != "DW_TAG_formal_parameter" && d.tag != "DW_TAG_variable") continue;
    Dwarf_Die die = ELF_LoadDie(file_, d.offset, true);
    ASSERT_NE(die, nullptr) << std::hex << d.offset;
    std::vector<U64> pcs;
    if (d.entries.size() == 1 && d.entries[0].single) {
      // A plain description holds everywhere, so 0, the highest PC and an arbitrary one must all
      // give the same place.
      pcs = {0, ~0ull, 0x123456};
    } else {
      ++lists;
      // Samples the edges of each range: its first PC, its last one, and high itself, which lies
      // outside the range but may belong to another entry.
      for (const ListEntry& e : d.entries) {
        pcs.push_back(e.low);
        // In a range of one byte the low end is also the last PC, so it is not added twice.
        if (e.high > e.low + 1) pcs.push_back(e.high - 1);
        pcs.push_back(e.high);
      }
      // The PC just below the first entry; if no other entry covers it, the expected result is no
      // location.
      if (!d.entries.empty() && d.entries[0].low > 0) pcs.push_back(d.entries[0].low - 1);
    }
    for (U64 pc : pcs) {
      const ListEntry* match = nullptr;
      for (const ListEntry& e : d.entries) {
        // An empty range (a location view) holds at no PC, not even for "any PC".
        if (!e.single && e.low >= e.high) continue;
        // PC 0 and ~0 mean any PC, so for them the first entry that is not empty is the expected
        // one.
        bool m = e.single || pc == 0 || pc == ~0ull || (e.low <= pc && pc < e.high);
        // An entry with no operations gives no location, so the search goes on to later entries.
        if (m && !e.ops.empty()) {
          match = &e;
          break;
        }
      }
      ELF_SYM_LOC got = ELF_GetDieLoc(die, pc);
      bool known = true;
      ELF_SYM_LOC want = match ? Expected(match->ops, false, &known) : ELF_SYM_LOC{};
      if (!known) continue;
      // Expected knows nothing of the DIE or the PC, so the fields by which the composite is found
      // again are filled in here.
      if (want.count == 1 && want.pieces[0].kind == ELF_LOC_COMPOSITE) {
        want.pieces[0].nestedReg = ELF_MakeDieHandle(file_, die);
        want.pieces[0].nestedAddress = pc;
        want.pieces[0].nestedOffset = DW_AT_location;
        ++composites;
        // The parts are asked for through the piece the module returned, so this makes sense only
        // if that piece is the expected one.
        if (SameLoc(got, want)) ExpectParts(file_, die, pc, got.pieces[0], match->ops);
      }
      for (U32 i = 0; i < want.count; ++i) {
        if (want.pieces[i].kind != ELF_LOC_EXPR && want.pieces[i].kind != ELF_LOC_NONE) continue;
        // Leaves ordinary locations alone: the key is added only if one of the two pieces is an
        // expression. In that case an empty piece beside it gets the key too.
        if (want.pieces[0].kind != ELF_LOC_EXPR && (want.count < 2 || want.pieces[1].kind != ELF_LOC_EXPR))
          break;
        want.pieces[i].nestedReg = ELF_MakeDieHandle(file_, die);
        want.pieces[i].nestedAddress = pc;
        want.pieces[i].nestedOffset = DW_AT_location;
      }
      if (want.count == 0) ++refused;
      ++checked;
      EXPECT_TRUE(SameLoc(got, want)) << GetParam() << " DIE 0x" << std::hex << d.offset << " pc 0x" << pc
                                      << "\n  ops:  " << (match ? match->ops : "(none)")
                                      << "\n  got:  " << Describe(got) << "\n  want: " << Describe(want);
    }
  }
  // Guards against passing without comparing anything, for example if the format of the dump
  // changes and no entries are parsed.
  EXPECT_GT(checked, 20u);
  std::printf("%s: %llu locations checked, %llu lists, %llu empty, %llu composites of more than two parts\n",
              GetParam(), (unsigned long long)checked, (unsigned long long)lists, (unsigned long long)refused,
              (unsigned long long)composites);
  // The computed-location program copies a structure into three parts.
  if (std::string(GetParam()).rfind("cm4_locs_", 0) == 0) {
    EXPECT_GT(composites, 0u);
  }
}

// The names steer the test: "rv" selects the RISC-V register numbers in Open, and "cm4_locs_"
// demands at least one composite.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureLocations,
                         ::testing::Values("cm4_o0", "cm4_o2", "cm0p_dwarf4", "cm4_cpp", "cr5_be", "rv32imac",
                                           "rv64", "cm4_store", "rv32_dir5", "cm4_locs_o3", "cm4_locs_o2g3"));

// The dimensions of variable length of the computed-location program's arrays, as llvm-dwarfdump lists
// their subranges: a count or upper bound given by a variable the compiler made (gcc's artificial upper
// bound, clang's __vla_expr0 count) or by an expression; a constant count is none of them.
TEST_F(LocFile, VariableLengthArraysNameWhatTheirCountsAreReadFrom) {
  // Summed over all the fixtures and checked at the end, because some of them may have no array of
  // variable length.
  U64 seen = 0;
  for (const char* name : {"cm4_locs_o3", "cm4_locs_o2g3", "cm4_locs_clang", "cm4_locs_o0", "cm4_o0"}) {
    SCOPED_TRACE(name);
    // Open does not close the previous file, and clearing the pointer keeps TearDown from closing
    // it a second time.
    if (file_) ELF_Close(file_);
    file_ = nullptr;
    Open(name);
    Dump dump;
    if (!LoadDump(path_, &dump)) GTEST_SKIP() << "llvm-dwarfdump not installed";
    for (const DumpDie& array : dump.dies) {
      if (array.tag != "DW_TAG_array_type") continue;
      // The dimensions are the subrange children in dump order; bounds[k] is compared with the
      // k-th of them.
      std::vector<const DumpDie*> subranges;
      for (const DumpDie& d : dump.dies)
        if (d.parent == array.offset && d.tag == "DW_TAG_subrange_type") subranges.push_back(&d);
      ELF_VARIABLE_BOUND bounds[10];
      const U32 n = ELF_GetVariableBounds(ELF_LoadDie(file_, array.offset, true), bounds, 10);
      bool variable = false;
      for (size_t k = 0; k < subranges.size(); ++k) {
        const DumpDie& d = *subranges[k];
        // A subrange states its size either way; if both attributes are present, the count is the
        // one compared.
        const bool count = d.attrs.count("DW_AT_count") != 0;
        auto at = d.attrs.find(count ? "DW_AT_count" : "DW_AT_upper_bound");
        if (at == d.attrs.end()) continue;
        const std::string& text = at->second;
        // A value starting with "0x" may be a constant or the offset of another DIE. It counts as
        // a variable only if that offset leads to a DW_TAG_variable.
        const DumpDie* target = text.rfind("0x", 0) == 0 ? dump.At(Hex(text)) : nullptr;
        const bool byVariable = target && target->tag == "DW_TAG_variable";
        const bool byExpression = text.rfind("DW_OP_", 0) == 0;
        if (!byVariable && !byExpression) continue;
        variable = true;
        ++seen;
        // One variable dimension is enough for all dimensions of the array to be reported, so that
        // k indexes both lists alike.
        ASSERT_EQ(n, subranges.size()) << std::hex << array.offset;
        SCOPED_TRACE(text);
        EXPECT_EQ(bounds[k].Kind, byVariable ? ELF_BOUND_VARIABLE : ELF_BOUND_EXPRESSION);
        // Upper tells whether the number read is the highest index or, for a count, the number of
        // elements.
        EXPECT_EQ(bounds[k].Upper, !count);
        EXPECT_EQ(bounds[k].Attr, count ? DW_AT_count : DW_AT_upper_bound);
        EXPECT_EQ(bounds[k].Lower, 0u);
        if (!byVariable) {
          // The expression's operations, for the stack machine to run in the frame (asked for by the handle
          // alone, before anything else here reads that entry).
          std::vector<ELF_EXPR_OP> ops;
          // The subrange handle, a PC and the attribute are enough to find the operations again,
          // the same key the stack machine pieces carry.
          ASSERT_TRUE(ELF_GetLocExprOps(bounds[k].Subrange, 0x400, bounds[k].Attr, 0, &ops));
          const std::vector<std::string> want = SplitOps(text);
          ASSERT_EQ(ops.size(), want.size());
          for (size_t i = 0; i < ops.size(); ++i) {
            const char* opName = nullptr;
            // Opcodes are compared by libdwarf's names for them with the first word of the dump's
            // text; operands are not compared. An opcode without a name shows up as "?".
            dwarf_get_OP_name(ops[i].Opcode, &opName);
            EXPECT_EQ(std::string(opName ? opName : "?"), Words(want[i])[0]);
          }
        }
        EXPECT_EQ(bounds[k].Subrange, ELF_MakeDieHandle(file_, ELF_LoadDie(file_, d.offset, true)));
        if (byVariable) {
          EXPECT_EQ(bounds[k].Variable, ELF_MakeDieHandle(file_, ELF_LoadDie(file_, target->offset, true)));
        }
      }
      if (!variable) {
        // An array whose dimensions are all constant, or not given at all, reports no bounds.
        EXPECT_EQ(n, 0u) << std::hex << array.offset;
      }
    }
  }
  EXPECT_GE(seen, 3u);
}

// Frame bases of the -O0 fixture are the CFA (Arm) and a register (RISC-V); variables at -O0 sit at
// fixed frame-base offsets; globals have their address at every PC, also below their unit's base.
TEST_F(LocFile, GlobalsAtEveryPc) {
  Open("cm4_o0");
  U64 n = ELF_GetGlobalVariableCount(file_);
  U64 seen = 0;
  for (U64 i = 0; i < n; ++i) {
    ELF_SYM_HANDLE h = ELF_GetGlobalVariable(file_, static_cast<U32>(i));
    // PC 0 asks for the location at any PC and serves as the reference for the PCs below.
    ELF_SYM_LOC any = ELF_GetSymLoc(h, 0);
    // Globals without exactly one fixed address are passed over and do not count towards seen.
    if (any.count != 1 || any.pieces[0].kind != ELF_LOC_ADDR) continue;
    ++seen;
    for (U64 pc : {U64(1), U64(0x20000000), U64(0xFFFFFFF0)}) {
      ELF_SYM_LOC at = ELF_GetSymLoc(h, pc);
      EXPECT_EQ(at.pieces[0].address, any.pieces[0].address);
    }
    Dwarf_Die die;
    ASSERT_TRUE(ELF_GetHandleDie(h, nullptr, &die));
    // A variable with one address at every PC must also be recognised as having static storage
    // from its DIE alone.
    EXPECT_TRUE(ELF_HasStaticStorage(die));
  }
  EXPECT_GT(seen, 5u);
}

}  // namespace

namespace {

// Members: the constant offset llvm-dwarfdump shows, or offset 0 for a member of a union that has
// none; base classes the same way.
TEST_F(LocFile, MemberOffsetsAgreeWithDwarfdump) {
  // All three fixtures must meet the minimum counts at the end of the loop body, so a fixture
  // added here needs more than ten members and more than two union members without an offset.
  for (const char* name : {"cm4_o0", "cm4_cpp", "cr5_be"}) {
    SCOPED_TRACE(name);
    if (file_) ELF_Close(file_);
    Open(name);
    Dump dump;
    if (!LoadDump(path_, &dump)) GTEST_SKIP() << "llvm-dwarfdump not installed";
    U64 checked = 0, unionMembers = 0;
    for (const DumpDie& d : dump.dies) {
      if (d.tag != "DW_TAG_member" && d.tag != "DW_TAG_inheritance") continue;
      const DumpDie* parent = dump.At(d.parent);
      auto at = d.attrs.find("DW_AT_data_member_location");
      I64 want;
      if (at != d.attrs.end()) {
        // Base 0 lets stoull accept both the "0x" form and plain decimal numbers.
        want = static_cast<I64>(std::stoull(at->second, nullptr, 0));
      } else if (parent && parent->tag == "DW_TAG_union_type") {
        want = 0;
        ++unionMembers;
      } else {
        // Without an offset attribute and outside a union, the dump gives nothing to compare with,
        // so the member is passed over.
        continue;
      }
      ELF_SYM_LOC loc = ELF_GetDieLoc(ELF_LoadDie(file_, d.offset, true), 0);
      ASSERT_EQ(loc.count, 1u) << std::hex << d.offset;
      // The result is an offset from the enclosing object and not an address, so the caller has to
      // add the location of the parent.
      EXPECT_EQ(loc.pieces[0].kind, ELF_LOC_PARENT_LOC_OFFSET);
      EXPECT_EQ(loc.pieces[0].offset, want) << std::hex << d.offset;
      ++checked;
    }
    EXPECT_GT(checked, 10u);
    EXPECT_GT(unionMembers, 2u);
  }
}

}  // namespace
