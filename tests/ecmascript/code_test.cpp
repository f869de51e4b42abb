/*
 * Checks the bytecode block that the compiler fills, the opcode table that describes its
 * instructions, and the text listing made from both. Instructions are appended as an opcode byte
 * followed by four-byte operands, and operands can be patched later by byte offset. Operands are
 * mostly indexes into other tables: numbers, atoms, global slots, parameters or locals. The
 * listing tests therefore set up those tables first, emit code by hand and compare the exact text,
 * including for indexes that match nothing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ecmascript/atom.h"
#include "ecmascript/code.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"
#include "ecmascript/opcodes.h"

namespace {

// These helpers write one instruction with no, one or two operands, taking 1, 5 or 9 bytes. The
// offsets expected in the tests below follow from these sizes.
void op(ESCode& c, ESOpcode o, I32 line = 1) { c.emitByte(o, line); }
void op1(ESCode& c, ESOpcode o, U32 a, I32 line = 1) {
  c.emitByte(o, line);
  c.emitOperand(a, line);
}
void op2(ESCode& c, ESOpcode o, U32 a, U32 b, I32 line = 1) {
  op1(c, o, a, line);
  c.emitOperand(b, line);
}

TEST(ByteCode, BufferGrowsByDoubling) {
  ESCode c;
  EXPECT_EQ(c.capacity(), 0);
  // The line number equals the offset, so the last check can tell whether the line records
  // survived the growth to 400. The first byte allocates 200, and a full buffer grows only when
  // one more byte arrives.
  for (int i = 0; i < 199; ++i) c.emitByte(ES_OP_DROP, i);
  EXPECT_EQ(c.capacity(), 200);
  c.emitByte(ES_OP_DROP, 0);
  EXPECT_EQ(c.capacity(), 200);
  c.emitByte(ES_OP_DROP, 0);  // the 201st byte
  EXPECT_EQ(c.capacity(), 400);
  EXPECT_EQ(c.length(), 201);
  EXPECT_EQ(c.lineAt(198), 198);
}

TEST(ByteCode, OperandsAreBigEndianAndChecked) {
  ESCode c;
  op1(c, ES_OP_STR, 0x0102, 7);
  ASSERT_EQ(c.length(), 5);
  EXPECT_EQ(c.bytes()[1], 0x00);
  EXPECT_EQ(c.bytes()[2], 0x00);
  EXPECT_EQ(c.bytes()[3], 0x01);
  EXPECT_EQ(c.bytes()[4], 0x02);
  EXPECT_EQ(c.lineAt(4), 7);  // operand bytes carry the line of their opcode
  EXPECT_EQ(c.operandAt(1), 0x0102u);
  // The offset is that of the operand's first byte, not of its opcode. The next instruction starts
  // at 5, so its operand is read at 6.
  c.patchOperand(1, 0x01020304);
  EXPECT_EQ(c.operandAt(1), 0x01020304u);
  op1(c, ES_OP_J, ES_NO_JUMP);  // the end of a pending-jump chain is allowed
  EXPECT_EQ(c.operandAt(6), ES_NO_JUMP);

  // The top bit is refused for an ordinary operand; 0x7FFFFFFF, used in a listing test below, is
  // still accepted.
  try {
    c.emitOperand(0x80000000u, 1);
    ADD_FAILURE();
  } catch (const ESFatalError& e) {
    EXPECT_EQ(e.message, "compiler error: operand too large");
  }
  // An operand needs four bytes, so one starting three bytes before the end would run one byte
  // past it.
  EXPECT_THROW(c.patchOperand(c.length() - 3, 1), ESFatalError);
  EXPECT_THROW(c.patchOperand(-1, 1), ESFatalError);
}

TEST(ByteCode, NumberTableAndCopies) {
  ESCode c;
  // addNumber returns the index of an equal entry if there is one and appends otherwise: 2.5 gets
  // 0, 7 gets 1, and the second 2.5 gets 0 again.
  EXPECT_EQ(c.addNumber(2.5), 0);
  EXPECT_EQ(c.addNumber(7), 1);
  EXPECT_EQ(c.addNumber(2.5), 0);
  EXPECT_EQ(c.addNumber(-0.0), 2);
  EXPECT_EQ(c.addNumber(0.0), 2);  // compared with ==
  EXPECT_EQ(c.addNumber(NAN), 3);
  EXPECT_EQ(c.addNumber(NAN), 4);  // NaN equals no entry

  op1(c, ES_OP_NUM, 0);
  c.variables.push_back(
      ESProperty{ESAtom::intern(QStringLiteral("p")), ES_PARAMETER | ES_DONT_DELETE, ESValue()});
  c.parameterCount = 1;
  c.activation = 1;
  // The clone must share neither bytes nor number table with its source, so the copy is changed
  // and the original read back. The caller owns the clone and deletes it.
  ESCode* copy = c.clone();
  copy->patchOperand(1, 1);
  copy->numbers[0] = 9;
  EXPECT_EQ(c.operandAt(1), 0u);
  EXPECT_EQ(c.numbers[0], 2.5);
  EXPECT_EQ(copy->variables.size(), 1u);
  EXPECT_EQ(copy->parameterCount, 1);
  EXPECT_EQ(copy->activation, 1);
  EXPECT_EQ(copy->length(), c.length());
  delete copy;

  c.truncate(0);
  EXPECT_EQ(c.length(), 0);
}

TEST(ByteCode, OpcodeTableIsTheOneSource) {
  std::set<std::string> mnemonics;
  for (U32 o = 0; o < ES_OP_COUNT; ++o) {
    const ESOpcodeInfo* info = ES_opcodeInfo(o);
    ASSERT_NE(info, nullptr);
    // This opcode has a table entry but no mnemonic. It must be skipped before the set insertion,
    // which would build a string from a null pointer.
    if (o == ES_OP_NIDENTITY) {
      EXPECT_EQ(info->mnemonic, nullptr);
      continue;
    }
    ASSERT_NE(info->mnemonic, nullptr) << o;
    // The insertion reports false for a text already present, so two opcodes cannot share a
    // mnemonic.
    EXPECT_TRUE(mnemonics.insert(info->mnemonic).second) << info->mnemonic;
    EXPECT_EQ(ES_instructionLength(o), 1 + 4 * info->operandCount);
  }
  EXPECT_EQ(ES_opcodeInfo(ES_OP_COUNT), nullptr);
  // An unknown opcode counts as one byte long, so a walk over the code still moves forward.
  EXPECT_EQ(ES_instructionLength(200), 1u);
  EXPECT_STREQ(ES_opcodeInfo(ES_OP_JT_DROP)->mnemonic, "JT_DROP");
  // Literal numbers pin these two opcodes, so renumbering the table fails here even if the
  // enumeration and the table change together.
  EXPECT_STREQ(ES_opcodeInfo(73)->mnemonic, "INC");
  EXPECT_STREQ(ES_opcodeInfo(79)->mnemonic, "DEC");
  EXPECT_EQ(ES_opcodeInfo(ES_OP_CALLG)->operands[0], ES_OPERAND_GLOBAL);
  EXPECT_EQ(ES_opcodeInfo(ES_OP_CALLG)->operands[1], ES_OPERAND_COUNT);
  EXPECT_EQ(ES_opcodeInfo(ES_OP_RETU)->operandCount, 0);
}

// Gives the listings names to resolve: global slots 0 to 3 are a, b, c and f. Parameters come
// first in the variable vector and locals after them, so with two parameters local 0 is the third
// entry, loc0. The counts must match that order.
class Listing : public ::testing::Test {
 protected:
  Listing() {
    for (const char* name : {"a", "b", "c", "f"}) {
      global.appendProperty(ESAtom::intern(QString::fromLatin1(name)), 0, ESValue());
    }
    code.variables.push_back(ESProperty{ESAtom::intern(QStringLiteral("arg0")), 12, ESValue()});
    code.variables.push_back(ESProperty{ESAtom::intern(QStringLiteral("arg1")), 12, ESValue()});
    code.variables.push_back(ESProperty{ESAtom::intern(QStringLiteral("loc0")), 6, ESValue()});
    code.parameterCount = 2;
    code.localCount = 1;
  }
  ESObject global;  // stands for the global object: only its property vector is read
  ESCode code;
};

TEST_F(Listing, EveryOperandKind) {
  const U32 name = static_cast<U32>(ESAtom::intern(QStringLiteral("name"))->index());
  code.addNumber(2.5);
  code.addNumber(1e20);
  // Each offset is the previous one plus the instruction's length: CALLG at 001e has two operands
  // and takes 9 bytes, so CALLF starts at 0027.
  op1(code, ES_OP_NUM, 0);          // 0000
  op1(code, ES_OP_NUM, 1);          // 0005
  op1(code, ES_OP_STR, name);       // 000a
  op1(code, ES_OP_GETG, 2);         // 000f
  op1(code, ES_OP_GETA, 1);         // 0014
  op1(code, ES_OP_PUTL, 0);         // 0019
  op2(code, ES_OP_CALLG, 3, 2);     // 001e
  op2(code, ES_OP_CALLF, name, 0);  // 0027
  op2(code, ES_OP_CALLLM, 0, 1);    // 0030
  op1(code, ES_OP_CALLX, 3);        // 0039
  op1(code, ES_OP_NEWA, 1);         // 003e
  op1(code, ES_OP_MKARRAY, 4);      // 0043
  op1(code, ES_OP_CLOSURE, 0);      // 0048
  // The target is the instruction's own offset; jump targets are printed as four hex digits, like
  // the offsets at the left.
  op1(code, ES_OP_JT_DROP, 0x4d);   // 004d
  op(code, ES_OP_DROP);             // 0052
  op(code, ES_OP_NIDENTITY);        // 0053
  op(code, ES_OP_RETU);             // 0054
  EXPECT_EQ(code.listing(&global).toStdString(),
            "0000:  NUM\t2.5\n"
            "0005:  NUM\t1e+20\n"
            "000a:  STR\tname\n"
            "000f:  GETG\tc [idx=2]\n"
            "0014:  GETA\targ1\n"
            "0019:  PUTL\tloc0\n"
            "001e:  CALLG\tf [idx=3], #2\n"
            "0027:  CALLF\tname, #0\n"
            "0030:  CALLLM\tloc0, #1\n"
            "0039:  CALLX\t#3\n"
            "003e:  NEWA\t#1\n"
            "0043:  MKARRAY\t#4\n"
            "0048:  CLOSURE\t#0\n"
            "004d:  JT_DROP\t004d\n"
            "0052:  DROP\n"
            "0053:  \n"
            "0054:  RETU\n");
}

TEST_F(Listing, UnknownAndDamagedInstructions) {
  // Sixteen one-byte instructions put the unknown opcode at offset 16, which also shows that
  // offsets are printed in hex, as 0010.
  for (int i = 0; i < 16; ++i) op(code, ES_OP_DROP);
  code.emitByte(200, 1);
  I32 next = 0;
  EXPECT_EQ(code.formatInstruction(&global, 0x10, &next), "0010:  ");
  EXPECT_EQ(next, 0x11);

  // printInstruction writes the same line to standard output, without a line break.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ESCode::printInstruction(&global, &code, 0x10), 0x11);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0010:  ");

  // Operands that index nothing are shown, never followed; a cut instruction ends the listing.
  ESCode bad;
  // This block has no numbers or variables of its own, so even small indexes such as 5 and 7 match
  // nothing.
  op1(bad, ES_OP_NUM, 5);
  op1(bad, ES_OP_GETG, 99);
  op1(bad, ES_OP_GETL, 7);
  op1(bad, ES_OP_STR, 0x7FFFFFFF);
  bad.emitByte(ES_OP_CALLG, 1);
  bad.emitOperand(0, 1);
  // One byte stands where the second operand needs four. The first operand is whole and still
  // resolves to a.
  bad.emitByte(0, 1);
  EXPECT_EQ(bad.listing(&global).toStdString(),
            "0000:  NUM\t<bad operand 5>\n"
            "0005:  GETG\t(bad slot) [idx=99]\n"
            "000a:  GETL\t<bad operand 7>\n"
            "000f:  STR\t<bad operand 2147483647>\n"
            "0014:  CALLG\ta [idx=0], <truncated>\n");
  // A deleted global slot keeps its name: the variable comes back to it.
  global.flags |= ES_OBJECT_POSITIONAL;
  // Compiled code refers to globals by slot number, so slot 1 must still mean b after the
  // deletion.
  ESObject::deleteProperty(&global, ESAtom::intern(QStringLiteral("b")));
  ESCode g;
  op1(g, ES_OP_INCG, 1);
  EXPECT_EQ(g.listing(&global).toStdString(), "0000:  INCG\tb [idx=1]\n");
  // Without a global object the name cannot be looked up, but the slot number is still shown.
  EXPECT_EQ(g.listing(nullptr).toStdString(), "0000:  INCG\t(null) [idx=1]\n");
}

// A session can hold more than 65,536 atoms at once; operands keep naming the right one.
TEST_F(Listing, AtomIndexesBeyondSixteenBits) {
  // The loop watches the atom count, not i, because the table is shared by the whole process and
  // may already hold atoms from other tests; i only makes the names differ.
  for (int i = 0; ESAtom::count() < 70000; ++i) ESAtom::intern(QStringLiteral("filler atom %1").arg(i));
  ESAtom* late = ESAtom::intern(QStringLiteral("a late atom"));
  // Without an index above 0xFFFF the checks below would pass even if operands were cut to sixteen
  // bits.
  ASSERT_GT(late->index(), 0xFFFF);
  op1(code, ES_OP_GETW, static_cast<U32>(late->index()));
  EXPECT_EQ(code.listing(&global).toStdString(), "0000:  GETW\ta late atom\n");
  EXPECT_EQ(ESAtom::atIndex(static_cast<I32>(code.operandAt(1))), late);
}

}  // namespace
