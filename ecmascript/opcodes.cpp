/*
 * Keeps one constant table entry for each opcode number and answers from it how an opcode is
 * described and how many bytes its instruction takes. The opcode itself is the index, so the
 * initializer macros carry only the mnemonic and the operand kinds. The length is worked out
 * through the lookup, so both share one range check.
 */
#include "ecmascript/opcodes.h"

namespace {

// Both kinds are spelled out even with no operands, so a reader of operands[] finds
// ES_OPERAND_NONE there.
#define N0(m)                                  \
  {                                            \
    m, 0, { ES_OPERAND_NONE, ES_OPERAND_NONE } \
  }
// The kind is pasted onto ES_OPERAND_, so JUMP becomes ES_OPERAND_JUMP and a misspelt kind does
// not compile.
#define N1(m, k)                              \
  {                                           \
    m, 1, { ES_OPERAND_##k, ES_OPERAND_NONE } \
  }
// The kinds keep the order of operands[]: CALLW has ATOM at index 0 and COUNT at index 1.
#define N2(m, k1, k2)                          \
  {                                            \
    m, 2, { ES_OPERAND_##k1, ES_OPERAND_##k2 } \
  }

// Entry n describes opcode n, and only the order ties them together: an entry inserted or moved
// gives the opcodes after it wrong mnemonics and lengths. A new opcode needs its enum value, a
// raised ES_OP_COUNT and an entry at the same position. One entry too many does not compile, but
// one too few leaves the last element zero-filled, with a null mnemonic and no operands.
const ESOpcodeInfo kOpcodes[ES_OP_COUNT] = {
    N1("NUM", NUMBER),              // 0
    N0("NUM_0"),                    // 1
    N0("NUM_1"),                    // 2
    N0("NUM_2"),                    // 3
    N0("NUM_3"),                    // 4
    N0("NUM_4"),                    // 5
    N0("NUM_M1"),                   // 6
    N0("NULL"),                     // 7
    N0("TRUE"),                     // 8
    N0("FALSE"),                    // 9
    N0("UNDEFINED"),                // 10
    N0("THIS"),                     // 11
    N1("STR", ATOM),                // 12
    N0("NEW"),                      // 13
    N1("NEWA", COUNT),              // 14
    N0("DROP"),                     // 15
    N0("DUP"),                      // 16
    N0("VOID"),                     // 17
    N0("TYPEOF"),                   // 18
    N0("ENUM"),                     // 19
    N1("NEXT", JUMP),               // 20
    N1("CLOSURE", FUNCTION),        // 21
    N1("MKARRAY", COUNT),           // 22
    N0("NEWOBJ"),                   // 23
    N0("WITH"),                     // 24
    N0("ENDWITH"),                  // 25
    N1("INITF", ATOM),              // 26
    N2("CALLW", ATOM, COUNT),       // 27
    N2("CALLF", ATOM, COUNT),       // 28
    N2("CALLG", GLOBAL, COUNT),     // 29
    N2("CALLA", ARGUMENT, COUNT),   // 30
    N2("CALLAM", ARGUMENT, COUNT),  // 31
    N2("CALLL", LOCAL, COUNT),      // 32
    N2("CALLLM", LOCAL, COUNT),     // 33
    N1("CALLX", COUNT),             // 34
    N1("GETW", ATOM),               // 35
    N1("GETF", ATOM),               // 36
    N1("GETG", GLOBAL),             // 37
    N1("GETA", ARGUMENT),           // 38
    N1("GETL", LOCAL),              // 39
    N1("GETAM", ARGUMENT),          // 40
    N1("GETLM", LOCAL),             // 41
    N0("GETX"),                     // 42
    N1("PUTW", ATOM),               // 43
    N1("PUTF", ATOM),               // 44
    N1("PUTG", GLOBAL),             // 45
    N1("PUTA", ARGUMENT),           // 46
    N1("PUTL", LOCAL),              // 47
    N1("PUTAM", ARGUMENT),          // 48
    N1("PUTLM", LOCAL),             // 49
    N0("PUTX"),                     // 50
    N0("ADD"),                      // 51
    N0("ADDX"),                     // 52
    N0("SUB"),                      // 53
    N0("SUBX"),                     // 54
    N0("MUL"),                      // 55
    N0("MULX"),                     // 56
    N0("DIV"),                      // 57
    N0("DIVX"),                     // 58
    N0("MOD"),                      // 59
    N0("MODX"),                     // 60
    N0("BITAND"),                   // 61
    N0("BITANDX"),                  // 62
    N0("BITOR"),                    // 63
    N0("BITORX"),                   // 64
    N0("BITXOR"),                   // 65
    N0("BITXORX"),                  // 66
    N0("SHL"),                      // 67
    N0("SHLX"),                     // 68
    N0("SHR"),                      // 69
    N0("SHRX"),                     // 70
    N0("USHR"),                     // 71
    N0("USHRX"),                    // 72
    N0("INC"),                      // 73
    N1("INCG", GLOBAL),             // 74
    N1("INCA", ARGUMENT),           // 75
    N1("INCL", LOCAL),              // 76
    N1("INCM", ARGUMENT),           // 77
    N1("INCLM", LOCAL),             // 78
    N0("DEC"),                      // 79
    N1("DECG", GLOBAL),             // 80
    N1("DECA", ARGUMENT),           // 81
    N1("DECL", LOCAL),              // 82
    N1("DECAM", ARGUMENT),          // 83
    N1("DECLM", LOCAL),             // 84
    N0("PREINCX"),                  // 85
    N0("POSTINCX"),                 // 86
    N0("PREDECX"),                  // 87
    N0("POSTDECX"),                 // 88
    N1("DELETEW", ATOM),            // 89
    N0("DELETEX"),                  // 90
    N0("LT"),                       // 91
    N0("LE"),                       // 92
    N0("EQ"),                       // 93
    N0("NE"),                       // 94
    N0("IDENTITY"),                 // 95
    N0(nullptr),                    // 96 NIDENTITY
    N0("LOGNOT"),                   // 97
    N0("BITNOT"),                   // 98
    N0("POS"),                      // 99
    N0("NEG"),                      // 100
    N1("LOGAND", JUMP),             // 101
    N1("LOGOR", JUMP),              // 102
    N1("J", JUMP),                  // 103
    N1("JT", JUMP),                 // 104
    N1("JF", JUMP),                 // 105
    N1("JT_DROP", JUMP),            // 106
    N1("JLT", JUMP),                // 107
    N0("RET"),                      // 108
    N0("RETU"),                     // 109
    N1("CALLV", COUNT),             // 110
    N0("PREINCE"),                  // 111
    N0("POSTINCE"),                 // 112
    N0("PREDECE"),                  // 113
    N0("POSTDECE"),                 // 114
};

#undef N0
#undef N1
#undef N2

}  // namespace

// Opcode 114 gives the last entry, 115 gives null. Opcode 96 gives a real entry whose mnemonic is
// null, so code that prints the text has to test both the pointer and the mnemonic.
const ESOpcodeInfo* ES_opcodeInfo(U32 opcode) { return opcode < ES_OP_COUNT ? &kOpcodes[opcode] : nullptr; }

U32 ES_instructionLength(U32 opcode) {
  const ESOpcodeInfo* info = ES_opcodeInfo(opcode);
  // One opcode byte plus four bytes for each operand: ADD takes 1, J takes 1 + 4 = 5 and CALLW
  // takes 1 + 2 * 4 = 9. The result is at least 1, so a loop stepping by it moves on even at a
  // value that is no opcode.
  return info ? 1 + info->operandCount * ES_OPERAND_BYTES : 1;
}
