// The DWARF expression stack machine, for the location descriptions that the piece form of ELF_SYM_LOC
// cannot hold: arithmetic on register and memory values, and the typed operations of DWARF 5 and their GNU
// forms (values of a base type in a register, a constant of a base type, a typed load, a conversion). Such a
// description is kept as a piece of kind ELF_LOC_EXPR that names where it comes from; the frame it is read
// in runs it here, with its own registers and memory.
#pragma once

#include <vector>

#include "debuginfo/sym_loc.h"

// A base type of the typed stack: DW_ATE_* encoding and size in bytes; size 0 is the generic type (an
// unsigned integer of the address size).
struct ELF_EXPR_TYPE {
  U8 Encoding;
  U8 Size;
};

// One operation with its base types resolved: Type is the type an operation names (regval_type, const_type,
// deref_type, convert, reinterpret; an entry value's register value of a type); a constant's block, and the
// register an entry value names (its block), are in Value.
struct ELF_EXPR_OP {
  U8 Opcode;
  U64 Operand1;
  U64 Operand2;
  ELF_EXPR_TYPE Type;
  U8 Value[8];
  U32 ValueSize;
  U64 Offset;  // of the operation in its expression, in bytes: DW_OP_skip and DW_OP_bra land on one
};

// What the machine reads of the frame it runs in; an entry answering false makes the value unknown.
struct ELF_EXPR_ACCESS {
  void* Context;
  U32 AddressSize;  // bytes; also a register's size
  bool (*ReadReg)(void* context, U32 dwarfReg, U64* value);
  bool (*ReadMem)(void* context, U64 address, U32 size, U8* bytes);  // target byte order, little-endian
  bool (*GetCfa)(void* context, U64* cfa);
  bool (*GetFrameBase)(void* context, U64* base);
  // The value a register had when the frame's function was entered (DW_OP_entry_value), size bytes (a value
  // wider than a register continues in the next one); null or false: not known.
  bool (*EntryValue)(void* context, U32 dwarfReg, U32 size, U64* value);
};

// Where the value is: a value of its own (ELF_LOC_CONST, Value holding Size bytes), in memory (ELF_LOC_ADDR)
// or in a register (ELF_LOC_REG).
struct ELF_EXPR_RESULT {
  U32 Kind;
  U64 Address;
  U32 Reg;
  U8 Value[8];
  U32 Size;
};

// Runs the operations of one piece (no DW_OP_piece among them). 0, or -1 when an operation is unknown or
// malformed, the stack runs dry or over, or a register or memory the value needs cannot be read.
I32 ELF_RunLocExpr(const ELF_EXPR_OP* ops, U64 count, const ELF_EXPR_ACCESS& access, ELF_EXPR_RESULT* out);

// While ELF_GetLocExprOps takes a description again, the description evaluation hands it its operations
// here instead of converting them: true when they were taken.
bool ELF_CaptureLocOps(Dwarf_Debug debug, Dwarf_Die die, const ELF_LOC_OP* ops, U64 count);

// The operations of one piece (0 the first) of the description of a data symbol's location (attr
// DW_AT_location or DW_AT_frame_base of its DIE) at a PC, their base types resolved. False when there is
// none.
bool ELF_GetLocExprOps(ELF_SYM_HANDLE handle, U64 pc, U16 attr, U32 piece, std::vector<ELF_EXPR_OP>* ops);
