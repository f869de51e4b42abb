// A compiled code block: opcodes with 32-bit big-endian operands, a source line per byte, and
// the number and variable tables that the operands index.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "ecmascript/object.h"
#include "ecmascript/opcodes.h"
#include "foundation/types.h"

class ESAtom;
class ESObject;

// The form the interpreter runs: one record per instruction, with its operands read once,
// number and atom operands looked up, jump targets turned into distances in records, and a cache
// of where a property access by name found its key last time. Made from the byte code at the
// first run and shared by the copies of a block.
enum : U8 {
  ES_XOP_BAD_OPERAND = 0xF0,  // an operand that indexes nothing, or an instruction cut short
  ES_XOP_END = 0xF1,          // past the last instruction: the block ends without a return
  ES_XOP_UNKNOWN = 0xF2,      // a byte that is no opcode
  // Frequent sequences run as one record (the first of the sequence; the others stay in place,
  // and none of them is a jump target). Each handles only its common case and otherwise runs
  // the sequence as written, as it also does when every instruction must be seen (the abort
  // hook asked after each one, a collection at every safe point).
  ES_XOP_COMPARE_JUMP = 0xE0,  // variable, number, LT or LE, JT or JF; or variable, number, JLT
  ES_XOP_ARITHMETIC = 0xE1,    // variable, number, ADD, SUB or MUL
  ES_XOP_GET_MEMBER = 0xE2,    // variable, GETF
  ES_XOP_PUT_MEMBER = 0xE3,    // variable, PUTF
};

// Where the variable of a fused sequence is: the opcode that reads it.
enum : U8 { ES_FUSED_ARGUMENT = 0, ES_FUSED_LOCAL = 1, ES_FUSED_GLOBAL = 2 };
// The kind of a fused comparison.
enum : U8 {
  ES_FUSED_OR_EQUAL = 1,       // <= rather than <
  ES_FUSED_ON_TRUE = 2,        // jumps when the comparison holds
  ES_FUSED_THREE_RECORDS = 4,  // variable, number, JLT
};

struct ESInstruction {
  union {
    ESAtom* atom;
    double number;
  } k;                       // the atom or number the operand names
  mutable ESObject* holder;  // the prototype that held the key at the last access, or null
  U32 a;                     // first operand; a jump's distance in records (signed)
  U32 b;                     // the argument count of a call; a fused jump's distance
  I32 line;                  // source line
  mutable U32 slot;          // slot position where the key was found at the last access
  U8 op;                     // opcode, or ES_XOP_*
  U8 plain;                  // of a fused record: the opcode of its first instruction
  U8 variable;               // of a fused record: where its variable is (ES_FUSED_ARGUMENT ...)
  U8 variant;                // of a fused record: the operator (ES_OP_ADD, SUB, MUL), or for a
                             // comparison its kind (ES_FUSED_OR_EQUAL ...)
};

struct ESDecodedCode {
  std::vector<ESInstruction> instructions;  // ends with an ES_XOP_END record
  std::vector<I32> offsets;                 // byte offset of each record
};

class ESCode {
 public:
  ESCode() = default;
  ~ESCode() = default;
  ESCode(const ESCode&) = default;
  ESCode& operator=(const ESCode&) = delete;

  // A deep copy: bytes, lines, numbers, counts, flags and variable table.
  ESCode* clone() const { return new ESCode(*this); }

  // Appends one byte and its line; the capacity doubles when full, an empty block counting as 100.
  // (Named emitByte: Qt reserves the word emit as a macro.)
  void emitByte(U8 byte, I32 line);
  // Appends a 32-bit operand, high byte first. A value above ES_OPERAND_MAX (other than
  // ES_NO_JUMP) is a compiler fault.
  void emitOperand(U32 value, I32 line);
  // Overwrites the operand field at offset; a field outside the block is a compiler fault.
  void patchOperand(I32 offset, U32 value);
  // The operand field at offset; the caller has checked hasOperandAt.
  U32 operandAt(I32 offset) const;
  bool hasOperandAt(I32 offset) const { return offset >= 0 && offset <= length() - I32(ES_OPERAND_BYTES); }
  // Cuts the block back to `newLength` bytes (a second generation pass starts from 0).
  void truncate(I32 newLength);

  // Index of the number in the number table, appended when no entry is == to it.
  I32 addNumber(double value);

  I32 length() const { return static_cast<I32>(m_bytes.size()); }
  I32 capacity() const { return m_capacity; }
  const U8* bytes() const { return m_bytes.data(); }
  U8 byteAt(I32 offset) const { return m_bytes[static_cast<size_t>(offset)]; }
  I32 lineAt(I32 offset) const { return m_lines[static_cast<size_t>(offset)]; }

  // The listing line of the instruction at offset, without line break; *next receives the offset
  // of the following instruction. Operands that index nothing are shown as such, never followed.
  QString formatInstruction(const ESObject* global, I32 offset, I32* next) const;
  // Prints the listing line to standard output and answers the next offset.
  static I32 printInstruction(const ESObject* global, const ESCode* code, I32 offset);
  // Every instruction's listing line, each ended by a line feed.
  QString listing(const ESObject* global) const;
  // The function-code indices the block's CLOSURE instructions make functions of (worked out on
  // first use, after the block is complete; a clone keeps the answer).
  const std::vector<U32>& closureIndices() const;
  // The atoms the block's instructions name, each once (worked out on first use, like
  // closureIndices); the collector keeps them, and the variable table's keys, while the block lives.
  const std::vector<ESAtom*>& atoms() const;
  // The records the interpreter runs (made on first use, after the block is complete).
  ESDecodedCode* decoded() const {
    if (!m_decoded) {
      decode();
    }
    return m_decoded.get();
  }

  std::vector<double> numbers;
  I32 parameterCount = 0;
  I32 localCount = 0;
  U8 innerEval = 0;                   // a function nested directly in this one mentions eval
  U8 activation = 0;                  // variables live in an activation object on the scope chain
  std::vector<ESProperty> variables;  // declared names in declaration order; parameters first

 private:
  QString operandText(const ESObject* global, ESOperandKind kind, U32 operand) const;

  std::vector<U8> m_bytes;
  std::vector<I32> m_lines;
  I32 m_capacity = 0;
  mutable std::vector<U32> m_closures;
  mutable bool m_closuresKnown = false;
  mutable std::vector<ESAtom*> m_atoms;
  mutable bool m_atomsKnown = false;
  mutable std::shared_ptr<ESDecodedCode> m_decoded;  // shared with the block's copies
  void decode() const;
};
