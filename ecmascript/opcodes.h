// The byte-code instruction set: opcode numbers and the one table of mnemonics and operand kinds
// that the generator, the interpreter and the listing all read.
#pragma once

#include "foundation/types.h"

enum ESOpcode : U8 {
  ES_OP_NUM = 0,
  ES_OP_NUM_0 = 1,
  ES_OP_NUM_1 = 2,
  ES_OP_NUM_2 = 3,
  ES_OP_NUM_3 = 4,
  ES_OP_NUM_4 = 5,
  ES_OP_NUM_M1 = 6,
  ES_OP_NULL = 7,
  ES_OP_TRUE = 8,
  ES_OP_FALSE = 9,
  ES_OP_UNDEFINED = 10,
  ES_OP_THIS = 11,
  ES_OP_STR = 12,
  ES_OP_NEW = 13,
  ES_OP_NEWA = 14,
  ES_OP_DROP = 15,
  ES_OP_DUP = 16,
  ES_OP_VOID = 17,
  ES_OP_TYPEOF = 18,
  ES_OP_ENUM = 19,
  ES_OP_NEXT = 20,
  ES_OP_CLOSURE = 21,
  ES_OP_MKARRAY = 22,
  ES_OP_NEWOBJ = 23,
  ES_OP_WITH = 24,
  ES_OP_ENDWITH = 25,
  ES_OP_INITF = 26,
  ES_OP_CALLW = 27,
  ES_OP_CALLF = 28,
  ES_OP_CALLG = 29,
  ES_OP_CALLA = 30,
  ES_OP_CALLAM = 31,
  ES_OP_CALLL = 32,
  ES_OP_CALLLM = 33,
  ES_OP_CALLX = 34,
  ES_OP_GETW = 35,
  ES_OP_GETF = 36,
  ES_OP_GETG = 37,
  ES_OP_GETA = 38,
  ES_OP_GETL = 39,
  ES_OP_GETAM = 40,
  ES_OP_GETLM = 41,
  ES_OP_GETX = 42,
  ES_OP_PUTW = 43,
  ES_OP_PUTF = 44,
  ES_OP_PUTG = 45,
  ES_OP_PUTA = 46,
  ES_OP_PUTL = 47,
  ES_OP_PUTAM = 48,
  ES_OP_PUTLM = 49,
  ES_OP_PUTX = 50,
  ES_OP_ADD = 51,
  ES_OP_ADDX = 52,
  ES_OP_SUB = 53,
  ES_OP_SUBX = 54,
  ES_OP_MUL = 55,
  ES_OP_MULX = 56,
  ES_OP_DIV = 57,
  ES_OP_DIVX = 58,
  ES_OP_MOD = 59,
  ES_OP_MODX = 60,
  ES_OP_BITAND = 61,
  ES_OP_BITANDX = 62,
  ES_OP_BITOR = 63,
  ES_OP_BITORX = 64,
  ES_OP_BITXOR = 65,
  ES_OP_BITXORX = 66,
  ES_OP_SHL = 67,
  ES_OP_SHLX = 68,
  ES_OP_SHR = 69,
  ES_OP_SHRX = 70,
  ES_OP_USHR = 71,
  ES_OP_USHRX = 72,
  ES_OP_INC = 73,  // never generated
  ES_OP_INCG = 74,
  ES_OP_INCA = 75,
  ES_OP_INCL = 76,
  ES_OP_INCM = 77,
  ES_OP_INCLM = 78,
  ES_OP_DEC = 79,  // never generated
  ES_OP_DECG = 80,
  ES_OP_DECA = 81,
  ES_OP_DECL = 82,
  ES_OP_DECAM = 83,
  ES_OP_DECLM = 84,
  ES_OP_PREINCX = 85,
  ES_OP_POSTINCX = 86,
  ES_OP_PREDECX = 87,
  ES_OP_POSTDECX = 88,
  ES_OP_DELETEW = 89,
  ES_OP_DELETEX = 90,
  ES_OP_LT = 91,
  ES_OP_LE = 92,
  ES_OP_EQ = 93,
  ES_OP_NE = 94,
  ES_OP_IDENTITY = 95,
  ES_OP_NIDENTITY = 96,  // never generated, no listing text
  ES_OP_LOGNOT = 97,
  ES_OP_BITNOT = 98,
  ES_OP_POS = 99,
  ES_OP_NEG = 100,
  ES_OP_LOGAND = 101,
  ES_OP_LOGOR = 102,
  ES_OP_J = 103,
  ES_OP_JT = 104,
  ES_OP_JF = 105,
  ES_OP_JT_DROP = 106,
  ES_OP_JLT = 107,
  ES_OP_RET = 108,
  ES_OP_RETU = 109,
  // Calls and increments whose target is a value on the stack rather than a name, for the
  // callees and increment targets that the instructions above have no form for.
  //   CALLV n: a1 .. aN, callee -> result. The callee was pushed after the arguments (as the
  //     constructor of NEWA); this is the global object, as for CALLG.
  //   PREINCE, POSTINCE, PREDECE, POSTDECE: object, key -> value. The object is converted with
  //     toObject and the key with toAtom (as PUTX does); the property's value is converted with
  //     toNumber, 1 added or subtracted and the result stored through the object's class put.
  //     The PRE forms leave the new value, the POST forms the converted old one.
  ES_OP_CALLV = 110,
  ES_OP_PREINCE = 111,
  ES_OP_POSTINCE = 112,
  ES_OP_PREDECE = 113,
  ES_OP_POSTDECE = 114,
  ES_OP_COUNT = 115,  // first value that is not an opcode
};

// What an operand indexes; the listing and the interpreter check it against that table.
enum ESOperandKind : U8 {
  ES_OPERAND_NONE = 0,
  ES_OPERAND_NUMBER,    // the code block's number table
  ES_OPERAND_ATOM,      // the process-wide atom table
  ES_OPERAND_GLOBAL,    // the global object's property vector
  ES_OPERAND_ARGUMENT,  // variable table position
  ES_OPERAND_LOCAL,     // variable table position minus the parameter count
  ES_OPERAND_FUNCTION,  // the context's functionCodes
  ES_OPERAND_JUMP,      // absolute byte offset in the same code block
  ES_OPERAND_COUNT,     // argument or element count
};

// Operands are 32 bits, high byte first: atoms are process-wide and never freed, so their
// indexes outgrow 16 bits in a long session.
enum : U32 {
  ES_OPERAND_BYTES = 4,
  ES_OPERAND_MAX = 0x7FFFFFFF,  // largest index, count or offset an operand may carry
  ES_NO_JUMP = 0xFFFFFFFF,      // ends a chain of pending forward jumps
};

struct ESOpcodeInfo {
  const char* mnemonic;  // null for an opcode without listing text
  U8 operandCount;       // 0, 1 or 2
  ESOperandKind operands[2];
};

// The entry of an opcode, or null for a value that is no opcode.
const ESOpcodeInfo* ES_opcodeInfo(U32 opcode);
// Length of the instruction with this opcode in bytes (1 for a value that is no opcode).
U32 ES_instructionLength(U32 opcode);
