// Where a variable, parameter, member or frame base lives at a program counter: the location record
// of at most two pieces that the ELF module derives from DWARF location descriptions (a composite of more
// parts is one piece that names its description), the predicates that classify it and its relocation by the
// symbol relocation table.
#pragma once

#include "debuginfo/dwarf_die.h"

enum ELF_LOC_KIND : U32 {
  ELF_LOC_NONE = 0,
  ELF_LOC_CONST = 1,
  ELF_LOC_ADDR = 2,
  ELF_LOC_ADDR_OFFSET = 3,
  ELF_LOC_REG = 4,
  ELF_LOC_REG_OFFSET = 5,
  ELF_LOC_MEM_REG_OFFSET = 6,
  ELF_LOC_SP_OFFSET = 7,
  ELF_LOC_BP_OFFSET = 8,
  ELF_LOC_CFA_OFFSET = 9,
  ELF_LOC_MEM_SP_OFFSET = 10,
  ELF_LOC_MEM_BP_OFFSET = 11,
  ELF_LOC_MEM_CFA_OFFSET = 12,
  ELF_LOC_PARENT_VALUE_OFFSET = 13,
  ELF_LOC_PARENT_LOC_OFFSET = 14,
  ELF_LOC_ENTRY_VALUE = 15,
  ELF_LOC_STACK_VALUE = 16,
  // A description only the expression stack machine can evaluate (loc_expr.h): reg is the piece's index
  // in it, nestedReg the symbol's handle, nestedAddress the PC and nestedOffset the attribute it is read at.
  ELF_LOC_EXPR = 17,
  // A composite of more parts than the record holds: size is the bytes of all parts, reg the count of parts,
  // nestedReg the symbol's handle, nestedAddress the PC and nestedOffset the attribute its description is
  // read again by when an offset into the value selects one part (ELF_GetSymLocPartAt).
  ELF_LOC_COMPOSITE = 18,
};

// Call-frame rule markers of libdwarf: not registers.
enum : U32 { ELF_REG_UNDEFINED = 1034, ELF_REG_SAME_VALUE = 1035 };

struct ELF_SYM_LOC_PIECE {
  U32 kind;     // ELF_LOC_KIND
  U64 address;  // ELF_LOC_REG: where the value's bytes begin in the register (a member of a value held there)
  U64 size;     // byte size from DW_OP_piece or a block constant, else 0
  U32 reg;      // DWARF register number
  I64 offset;
  U8 value[8];  // the constant: an integer as U64 in host order, a block in file order
  U32 nestedKind;
  U64 nestedAddress;
  U64 nestedReg;
  I64 nestedOffset;
};

struct ELF_SYM_LOC {
  U32 count;  // 0, 1 or 2
  ELF_SYM_LOC_PIECE pieces[2];
};

// The integer constant of a piece (value bytes read as U64).
U64 ELF_GetSymLocPieceValue(const ELF_SYM_LOC_PIECE& piece);

// Location of any symbol handle at a program counter; 0 or all ones: no particular PC.
ELF_SYM_LOC ELF_GetSymLoc(ELF_SYM_HANDLE handle, U64 pc);
// Location of a DIE by its tag, and of one attribute (DW_AT_location, DW_AT_data_member_location,
// DW_AT_frame_base).
ELF_SYM_LOC ELF_GetDieLoc(Dwarf_Die die, U64 pc);
ELF_SYM_LOC ELF_GetDieLocForAttr(Dwarf_Die die, U64 pc, U16 attr);

// Evaluates the first description of a location list that matches the PC (bounds as libdwarf cooks
// them: base addresses already applied). 0, or -1 when none matches or it cannot be converted.
I32 ELF_EvalLocList(Dwarf_Debug debug, Dwarf_Die die, Dwarf_Loc_Head_c head, U64 count, U64 pc, U16 attr,
                    ELF_SYM_LOC* out);
// One location operation as read from libdwarf.
struct ELF_LOC_OP {
  U8 opcode;
  U64 operand1;
  U64 operand2;  // the block address of block operands, the resolved value of index operands
  U64 operand3;
  U64 offset;  // of the operation in its expression, in bytes (where a branch lands)
};

// Converts one description. 0, or -1 when it holds no piece or an operation that cannot be
// represented (the whole description is refused then).
I32 ELF_EvalLocExpr(Dwarf_Debug debug, Dwarf_Die die, U64 pc, U16 attr, Dwarf_Locdesc_c description,
                    U64 opCount, ELF_SYM_LOC* out);
// The same on operations already read.
I32 ELF_EvalLocOps(Dwarf_Debug debug, Dwarf_Die die, U64 pc, U16 attr, const ELF_LOC_OP* ops, U64 opCount,
                   ELF_SYM_LOC* out);
// Converts one operation into one piece; 0, or -1 for an operation that is not a piece of its own.
I32 ELF_ConvertLocOp(Dwarf_Debug debug, Dwarf_Die die, U64 pc, U16 attr, const ELF_LOC_OP& op,
                     ELF_SYM_LOC_PIECE* out);

// The part of a composite of many parts (a piece of kind ELF_LOC_COMPOSITE) that holds the byte at an
// offset into the value, as a location of one piece (of kind ELF_LOC_NONE where the part has no location,
// ELF_LOC_EXPR where the stack machine computes it), and the offset that part begins at. No pieces when the
// offset lies beyond the parts or the description is not found again.
ELF_SYM_LOC ELF_GetSymLocPartAt(const ELF_SYM_LOC_PIECE& composite, U64 offset, U64* partStart);

// Location of the canonical frame address at a PC (cached per file for the last PC).
ELF_SYM_LOC ELF_GetCfaLoc(ELF_FILE* file, U64 pc);

// Predicates.
bool ELF_IsSymLocPieceFrameIndependent(const ELF_SYM_LOC_PIECE& piece);
bool ELF_IsSymLocFrameIndependent(const ELF_SYM_LOC& loc);
bool ELF_IsSymLocMixed(const ELF_SYM_LOC& loc);
bool ELF_IsSymLocInMemory(const ELF_SYM_LOC& loc);
bool ELF_IsSymLocInRegister(const ELF_SYM_LOC& loc);

// A copy whose addresses are moved by the symbol relocation table.
ELF_SYM_LOC ELF_RelocateSymLoc(const ELF_SYM_LOC& loc);
