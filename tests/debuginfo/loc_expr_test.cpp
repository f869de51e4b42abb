// The expression stack machine on hand-made operations against a fake frame: the typed operations of
// DWARF 5 and their GNU forms as gcc emits them for optimised floating-point and narrowed locals, the
// result kinds, and the expressions whose value is not known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "debuginfo/loc_expr.h"

namespace {

constexpr ELF_EXPR_TYPE kGeneric = {0, 0};
constexpr ELF_EXPR_TYPE kDouble = {0x4, 8};
constexpr ELF_EXPR_TYPE kFloat = {0x4, 4};
constexpr ELF_EXPR_TYPE kInt = {0x5, 4};
constexpr ELF_EXPR_TYPE kShort = {0x5, 2};
constexpr ELF_EXPR_TYPE kUChar = {0x8, 1};
constexpr ELF_EXPR_TYPE kULongLong = {0x7, 8};

// A frame of a 32-bit core: r0 and r1 hold the double 1.25, s0 (DWARF 64) the float 26.0, r2 0x1234FF,
// r13 (SP) 0x20001000; the short -2 lies in memory at 0x20001008. Register 5 cannot be read. At the
// function's entry r1 held 7 and r4 0x11223344 (what the caller's call site tells); no other entry value is
// known.
struct FAKE_FRAME {
  std::map<U32, U64> regs;
  std::map<U32, U64> entry = {{1, 7}, {4, 0x11223344}};
  std::map<U64, U8> memory;
  FAKE_FRAME() {
    U64 d;
    const double value = 1.25;
    std::memcpy(&d, &value, 8);
    regs[0] = d & 0xFFFFFFFFu;
    regs[1] = d >> 32;
    U32 f;
    const float single = 26.0f;
    std::memcpy(&f, &single, 4);
    regs[64] = f;
    regs[2] = 0x1234FF;
    regs[3] = 0x10;
    regs[13] = 0x20001000;
    memory[0x20001008] = 0xFE;
    memory[0x20001009] = 0xFF;
  }
  static bool ReadReg(void* context, U32 reg, U64* value) {
    const auto& regs = static_cast<FAKE_FRAME*>(context)->regs;
    const auto it = regs.find(reg);
    if (it == regs.end()) return false;
    *value = it->second;
    return true;
  }
  static bool ReadMem(void* context, U64 address, U32 size, U8* bytes) {
    const auto& memory = static_cast<FAKE_FRAME*>(context)->memory;
    for (U32 i = 0; i < size; ++i) {
      const auto it = memory.find(address + i);
      if (it == memory.end()) return false;
      bytes[i] = it->second;
    }
    return true;
  }
  static bool EntryValue(void* context, U32 reg, U32 size, U64* value) {
    const auto& entry = static_cast<FAKE_FRAME*>(context)->entry;
    const auto it = entry.find(reg);
    if (it == entry.end() || size > 4) return false;
    *value = it->second;
    return true;
  }
  ELF_EXPR_ACCESS Access() { return {this, 4, ReadReg, ReadMem, nullptr, nullptr, EntryValue}; }
};

ELF_EXPR_OP Op(U8 code, U64 a = 0, U64 b = 0, ELF_EXPR_TYPE type = kGeneric) {
  ELF_EXPR_OP op = {};
  op.Opcode = code;
  op.Operand1 = a;
  op.Operand2 = b;
  op.Type = type;
  return op;
}

ELF_EXPR_OP ConstOp(U8 code, ELF_EXPR_TYPE type, const void* bytes, U32 size) {
  ELF_EXPR_OP op = Op(code, 0, size, type);
  std::memcpy(op.Value, bytes, size);
  op.ValueSize = size;
  return op;
}

double AsDouble(const ELF_EXPR_RESULT& r) {
  double d;
  std::memcpy(&d, r.Value, 8);
  return d;
}

U64 AsInteger(const ELF_EXPR_RESULT& r) {
  U64 v = 0;
  std::memcpy(&v, r.Value, r.Size < 8 ? r.Size : 8);
  return v;
}

// The DWARF 5 opcodes and their GNU forms, so that each case runs with both.
struct TYPED_CODES {
  const char* name;
  U8 regvalType, constType, derefType, convert, reinterpret;
};
const TYPED_CODES kForms[] = {
    {"DWARF 5", DW_OP_regval_type, DW_OP_const_type, DW_OP_deref_type, DW_OP_convert, DW_OP_reinterpret},
    {"GNU", DW_OP_GNU_regval_type, DW_OP_GNU_const_type, DW_OP_GNU_deref_type, DW_OP_GNU_convert,
     DW_OP_GNU_reinterpret},
};

TEST(LocExpr, TypedOperationsGiveTheValuesOfTheirTypes) {
  FAKE_FRAME frame;
  const double half = 0.5;
  for (const TYPED_CODES& c : kForms) {
    SCOPED_TRACE(c.name);
    ELF_EXPR_RESULT r;
    // d = d * 0.5 with d in r0 and r1: a double across two registers times a double constant.
    const ELF_EXPR_OP product[] = {Op(c.regvalType, 0, 0, kDouble), ConstOp(c.constType, kDouble, &half, 8),
                                   Op(DW_OP_mul), Op(DW_OP_stack_value)};
    ASSERT_EQ(ELF_RunLocExpr(product, 4, frame.Access(), &r), 0);
    EXPECT_EQ(r.Kind, ELF_LOC_CONST);
    EXPECT_EQ(r.Size, 8u);
    EXPECT_EQ(AsDouble(r), 0.625);

    // (int)(s0 * 16.0f): a float converted by value, not by its bits.
    const float sixteen = 16.0f;
    const ELF_EXPR_OP whole[] = {Op(c.regvalType, 64, 0, kFloat), ConstOp(c.constType, kFloat, &sixteen, 4),
                                 Op(DW_OP_mul), Op(c.convert, 0, 0, kInt), Op(DW_OP_stack_value)};
    ASSERT_EQ(ELF_RunLocExpr(whole, 5, frame.Access(), &r), 0);
    EXPECT_EQ(AsInteger(r), 416u);

    // (unsigned char)(r2 + r3): a narrowing conversion cuts, a widening one of a signed type extends.
    const ELF_EXPR_OP narrowed[] = {Op(DW_OP_breg2, 0), Op(DW_OP_breg3, 0), Op(DW_OP_plus),
                                    Op(c.convert, 0, 0, kUChar), Op(DW_OP_stack_value)};
    ASSERT_EQ(ELF_RunLocExpr(narrowed, 5, frame.Access(), &r), 0);
    EXPECT_EQ(r.Size, 1u);
    EXPECT_EQ(AsInteger(r), 0x0Fu);

    // A typed load of a short, widened to int: its sign goes along.
    const ELF_EXPR_OP loaded[] = {Op(DW_OP_breg13, 8), Op(c.derefType, 2, 0, kShort),
                                  Op(c.convert, 0, 0, kInt), Op(DW_OP_stack_value)};
    ASSERT_EQ(ELF_RunLocExpr(loaded, 4, frame.Access(), &r), 0);
    EXPECT_EQ(AsInteger(r), 0xFFFFFFFEu);

    // The float's bits taken as an integer of its size.
    const ELF_EXPR_OP bits[] = {Op(c.regvalType, 64, 0, kFloat), Op(c.reinterpret, 0, 0, kInt),
                                Op(DW_OP_stack_value)};
    ASSERT_EQ(ELF_RunLocExpr(bits, 3, frame.Access(), &r), 0);
    EXPECT_EQ(AsInteger(r), 0x41D00000u);

    // A 64-bit value in two registers, converted down to the generic type: the low register.
    const ELF_EXPR_OP low[] = {Op(c.regvalType, 0, 0, kULongLong), Op(c.convert, 0, 0, kGeneric),
                               Op(DW_OP_stack_value)};
    ASSERT_EQ(ELF_RunLocExpr(low, 3, frame.Access(), &r), 0);
    EXPECT_EQ(r.Size, 4u);
    EXPECT_EQ(AsInteger(r), frame.regs[0]);
  }
}

TEST(LocExpr, ResultIsAValueAPlaceInMemoryOrARegister) {
  FAKE_FRAME frame;
  ELF_EXPR_RESULT r;
  const ELF_EXPR_OP address[] = {Op(DW_OP_breg13, 4), Op(DW_OP_lit4), Op(DW_OP_plus)};
  ASSERT_EQ(ELF_RunLocExpr(address, 3, frame.Access(), &r), 0);
  EXPECT_EQ(r.Kind, ELF_LOC_ADDR);
  EXPECT_EQ(r.Address, 0x20001008u);

  const ELF_EXPR_OP reg[] = {Op(DW_OP_regx, 64)};
  ASSERT_EQ(ELF_RunLocExpr(reg, 1, frame.Access(), &r), 0);
  EXPECT_EQ(r.Kind, ELF_LOC_REG);
  EXPECT_EQ(r.Reg, 64u);

  // Signed division and arithmetic shift of the generic type; comparisons give 1 or 0.
  const ELF_EXPR_OP arithmetic[] = {Op(DW_OP_consts, static_cast<U64>(-12)),
                                    Op(DW_OP_lit4),
                                    Op(DW_OP_div),
                                    Op(DW_OP_lit1),
                                    Op(DW_OP_shra),
                                    Op(DW_OP_stack_value)};
  ASSERT_EQ(ELF_RunLocExpr(arithmetic, 6, frame.Access(), &r), 0);
  EXPECT_EQ(AsInteger(r), 0xFFFFFFFEu);
  const ELF_EXPR_OP compare[] = {Op(DW_OP_lit3),  Op(DW_OP_dup), Op(DW_OP_lit1),
                                 Op(DW_OP_minus), Op(DW_OP_gt),  Op(DW_OP_stack_value)};
  ASSERT_EQ(ELF_RunLocExpr(compare, 6, frame.Access(), &r), 0);
  EXPECT_EQ(AsInteger(r), 1u);
}

ELF_EXPR_OP EntryOp(U8 code, std::initializer_list<U8> block, ELF_EXPR_TYPE type = kGeneric) {
  ELF_EXPR_OP op = Op(code, block.size(), 0, type);
  std::copy(block.begin(), block.end(), op.Value);
  op.ValueSize = static_cast<U32>(block.size());
  return op;
}

// An entry value names its register in a block of its own, in each of the forms producers write it; the
// frame tells the register's value at the function's entry, and the rest of the expression works on it.
TEST(LocExpr, EntryValuesAreTheRegistersValuesAtTheEntry) {
  FAKE_FRAME frame;
  const struct {
    const char* form;
    ELF_EXPR_OP entry;
    U64 expected;
  } cases[] = {
      {"DW_OP_reg1", EntryOp(DW_OP_entry_value, {DW_OP_reg1}), 8},
      {"GNU form", EntryOp(DW_OP_GNU_entry_value, {DW_OP_reg1}), 8},
      {"DW_OP_breg1 0", EntryOp(DW_OP_entry_value, {DW_OP_breg1, 0}), 8},
      {"DW_OP_regx 4", EntryOp(DW_OP_entry_value, {DW_OP_regx, 4}), 0x11223345},
      {"typed register value", EntryOp(DW_OP_entry_value, {DW_OP_regval_type, 4, 0x30}, kInt), 0x11223345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const ELF_EXPR_OP ops[] = {c.entry, Op(DW_OP_lit1), Op(DW_OP_plus), Op(DW_OP_stack_value)};
    ELF_EXPR_RESULT r;
    ASSERT_EQ(ELF_RunLocExpr(ops, 4, frame.Access(), &r), 0);
    EXPECT_EQ(r.Kind, ELF_LOC_CONST);
    EXPECT_EQ(AsInteger(r) & 0xFFFFFFFFu, c.expected);
  }
}

// Operations at the byte offsets an expression block gives them: one byte of code, then their operands
// (for the operations used here: a branch's 2 bytes, const2u's 2, a register's offset of one byte).
std::vector<ELF_EXPR_OP> Laid(std::vector<ELF_EXPR_OP> ops) {
  U64 at = 0;
  for (ELF_EXPR_OP& op : ops) {
    op.Offset = at;
    const U8 c = op.Opcode;
    at += 1 + (c == DW_OP_bra || c == DW_OP_skip || c == DW_OP_const2u         ? 2
               : (c >= DW_OP_breg0 && c <= DW_OP_breg31) || c == DW_OP_const1u ? 1
                                                                               : 0);
  }
  return ops;
}

// Conditional values as gcc writes a call site's argument chosen by a condition (two candidates pushed,
// swap and drop skipped by DW_OP_bra where the condition holds), and skips forward and back.
TEST(LocExpr, BranchesChooseTheOperationsThatRun) {
  const auto choose = [](U8 first, U64 second, U32 reg) {
    return Laid({Op(first), Op(DW_OP_const2u, second), Op(static_cast<U8>(DW_OP_breg0 + reg), 0),
                 Op(DW_OP_lit3), Op(DW_OP_shl), Op(DW_OP_lit3), Op(DW_OP_shr), Op(DW_OP_lit0), Op(DW_OP_eq),
                 Op(DW_OP_bra, 1), Op(DW_OP_swap), Op(DW_OP_drop)});
  };
  const struct {
    const char* what;
    std::vector<ELF_EXPR_OP> ops;
    U64 reg6;
    U64 value;
  } cases[] = {
      {"condition holds: the first", choose(DW_OP_lit1, 10000, 6), 0xE0000000, 1},
      {"condition fails: the second", choose(DW_OP_lit1, 10000, 6), 5, 10000},
      {"a skip to the end", Laid({Op(DW_OP_lit7), Op(DW_OP_skip, 2), Op(DW_OP_lit1), Op(DW_OP_plus)}), 0, 7},
      // lit0; skip to the test; [body: lit1 plus]; test: dup lit3 lt bra back to the body.
      {"a loop counting to 3",
       Laid({Op(DW_OP_lit0), Op(DW_OP_skip, 2), Op(DW_OP_lit1), Op(DW_OP_plus), Op(DW_OP_dup), Op(DW_OP_lit3),
             Op(DW_OP_lt), Op(DW_OP_bra, static_cast<U16>(-8)), Op(DW_OP_stack_value)}),
       0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FAKE_FRAME frame;
    frame.regs[6] = c.reg6;
    ELF_EXPR_RESULT r;
    ASSERT_EQ(ELF_RunLocExpr(c.ops.data(), c.ops.size(), frame.Access(), &r), 0);
    EXPECT_EQ(r.Kind == ELF_LOC_CONST ? AsInteger(r) : r.Address, c.value);
  }
}

TEST(LocExpr, ValuesThatCannotBeKnownAreRefused) {
  FAKE_FRAME frame;
  ELF_EXPR_RESULT r;
  const struct {
    const char* why;
    std::vector<ELF_EXPR_OP> ops;
  } cases[] = {
      {"an entry value without its register", {Op(DW_OP_entry_value, 1), Op(DW_OP_stack_value)}},
      {"an entry value no call site tells",
       {EntryOp(DW_OP_entry_value, {DW_OP_reg2}), Op(DW_OP_stack_value)}},
      {"an entry value of a register's offset",
       {EntryOp(DW_OP_entry_value, {DW_OP_breg1, 4}), Op(DW_OP_stack_value)}},
      {"an entry value of memory",
       {EntryOp(DW_OP_entry_value, {DW_OP_lit8, DW_OP_deref}), Op(DW_OP_stack_value)}},
      {"a register the frame lost", {Op(DW_OP_breg5, 0), Op(DW_OP_stack_value)}},
      {"memory that cannot be read", {Op(DW_OP_lit8), Op(DW_OP_deref), Op(DW_OP_stack_value)}},
      {"an operation without operands", {Op(DW_OP_lit1), Op(DW_OP_plus), Op(DW_OP_stack_value)}},
      {"division by zero", {Op(DW_OP_lit1), Op(DW_OP_lit0), Op(DW_OP_div), Op(DW_OP_stack_value)}},
      {"a bit operation on a float", {Op(DW_OP_regval_type, 64, 0, kFloat), Op(DW_OP_dup), Op(DW_OP_and)}},
      {"a branch into the middle of an operation",
       Laid({Op(DW_OP_lit1), Op(DW_OP_bra, 1), Op(DW_OP_const2u, 7), Op(DW_OP_stack_value)})},
      {"a branch without its condition", Laid({Op(DW_OP_bra, 0), Op(DW_OP_lit1), Op(DW_OP_stack_value)})},
      {"a loop that never ends", Laid({Op(DW_OP_lit1), Op(DW_OP_skip, static_cast<U16>(-3))})},
      {"nothing on the stack", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ELF_RunLocExpr(c.ops.data(), c.ops.size(), frame.Access(), &r), -1);
  }
}

}  // namespace
