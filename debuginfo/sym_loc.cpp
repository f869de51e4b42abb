// Data symbol locations: DWARF location descriptions converted piece by piece (no expression stack
// machine; a composite of more than two parts is converted a part at a time), the location predicates and
// relocation of a location.
#include "debuginfo/sym_loc.h"

#include <cstring>
#include <vector>

#include "debuginfo/cfa.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "debuginfo/loc_expr.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

// The CFA location cached per file slot; valid while the file's frameBasePc equals the PC asked.
ELF_SYM_LOC g_cfaCache[2];

// The storage-class test asks for locations of every local while the file loads; whatever it cannot
// convert is reported when a caller asks for that location itself.
thread_local U32 g_quiet = 0;

void Warn(I32 code) {
  if (g_quiet == 0) ELF_ReportWarning(code);
}

void DropError(Dwarf_Debug debug, Dwarf_Error error) {
  if (error) dwarf_dealloc_error(debug, error);
}

bool AnyPc(U64 pc) { return pc == 0 || pc == kAllOnes; }

bool IsMemoryKind(U32 kind) {
  switch (kind) {
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
    case ELF_LOC_MEM_REG_OFFSET:
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_BP_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
    case ELF_LOC_ENTRY_VALUE:
    case ELF_LOC_STACK_VALUE:
      return true;
    default:
      return false;
  }
}

bool IsRegisterKind(U32 kind) { return kind == ELF_LOC_REG || kind == ELF_LOC_REG_OFFSET; }

void SetValue(ELF_SYM_LOC_PIECE* piece, U64 value) { std::memcpy(piece->value, &value, sizeof(value)); }

ELF_SYM_LOC OnePiece(U32 kind, I64 offset) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = kind;
  loc.pieces[0].offset = offset;
  return loc;
}

// Wraps a piece as a computed value of its own place. A register-relative memory piece keeps its
// register and offset as the nested register-plus-offset value; an entry value already is a value
// and keeps its nested place.
void WrapStackValue(ELF_SYM_LOC_PIECE* piece) {
  // A constant computed as a value is that constant.
  if (piece->kind == ELF_LOC_ENTRY_VALUE || piece->kind == ELF_LOC_CONST) return;
  if (piece->kind == ELF_LOC_MEM_REG_OFFSET) {
    piece->nestedKind = ELF_LOC_REG_OFFSET;
  } else {
    piece->nestedKind = piece->kind;
    piece->nestedAddress = piece->address;
    piece->nestedReg = piece->reg;
    piece->nestedOffset = piece->offset;
  }
  piece->kind = ELF_LOC_STACK_VALUE;
}

bool ReadOp(Dwarf_Debug debug, Dwarf_Locdesc_c description, U64 i, ELF_LOC_OP* op) {
  Dwarf_Small atom = 0;
  Dwarf_Unsigned op1 = 0, op2 = 0, op3 = 0, raw1 = 0, raw2 = 0, raw3 = 0, branch = 0;
  Dwarf_Error error = nullptr;
  int res = dwarf_get_location_op_value_d(description, i, &atom, &op1, &op2, &op3, &raw1, &raw2, &raw3,
                                          &branch, &error);
  if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_get_location_op_value_d");
  if (res != DW_DLV_OK) return false;
  *op = {atom, op1, op2, op3, branch};
  return true;
}

// Parses an expression block in the unit of a DIE into a location head of one description.
bool ParseExpression(Dwarf_Debug debug, Dwarf_Die die, const void* block, U64 length, Dwarf_Loc_Head_c* head,
                     U64* count) {
  *head = nullptr;
  *count = 0;
  if (!debug || !block) {
    Warn(ELF_ERR_LOC_ELEMENT);
    return false;
  }
  Dwarf_Half version = 2, offsetSize = 4, addressSize = 4;
  dwarf_get_version_of_die(die, &version, &offsetSize);
  Dwarf_Error error = nullptr;
  if (dwarf_get_die_address_size(die, &addressSize, &error) != DW_DLV_OK) {
    DropError(debug, error);
    addressSize = ELF_DwarfGetPointerSize(ELF_GetDieFile(die));
  }
  Dwarf_Unsigned n = 0;
  error = nullptr;
  int res = dwarf_loclist_from_expr_c(debug, const_cast<void*>(block), length, addressSize, offsetSize,
                                      static_cast<Dwarf_Small>(version), head, &n, &error);
  if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_loclist_from_expr");
  if (res != DW_DLV_OK) {
    *head = nullptr;
    return false;
  }
  *count = n;
  return true;
}

bool IsBlockForm(Dwarf_Half form) {
  return form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block;
}

// A version-5 location list is checked before libdwarf reads it: an entry whose length runs past its
// unit makes libdwarf read past the section.
bool LocListFits(Dwarf_Die die, Dwarf_Attribute record, Dwarf_Half form) {
  if (form != DW_FORM_sec_offset && form != DW_FORM_loclistx) return true;
  Dwarf_Half version = 2, offsetSize = 4;
  if (dwarf_get_version_of_die(die, &version, &offsetSize) != DW_DLV_OK || version < 5) return true;
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return false;
  Dwarf_Error error = nullptr;
  U64 value = 0;
  if (form == DW_FORM_sec_offset) {
    Dwarf_Off ref = 0;
    if (dwarf_global_formref(record, &ref, &error) != DW_DLV_OK) {
      DropError(file->dwarf.debug, error);
      return false;
    }
    value = ref;
  } else {
    Dwarf_Unsigned index = 0;
    if (dwarf_formudata(record, &index, &error) != DW_DLV_OK) {
      DropError(file->dwarf.debug, error);
      return false;
    }
    value = index;
  }
  Dwarf_Die unit = form == DW_FORM_loclistx ? ELF_GetUnitDie(die) : nullptr;
  bool found = false;
  const U64 base = unit ? ELF_GetOwnAttrInt(unit, DW_AT_loclists_base, &found) : 0;
  return ELF_DwarfListAttrFits(file, ".debug_loclists", form, value, found, base, offsetSize);
}

}  // namespace

U64 ELF_GetSymLocPieceValue(const ELF_SYM_LOC_PIECE& piece) {
  U64 value;
  std::memcpy(&value, piece.value, sizeof(value));
  return value;
}

// ---- one operation ----

I32 ELF_ConvertLocOp(Dwarf_Debug debug, Dwarf_Die die, U64 pc, U16 attr, const ELF_LOC_OP& op,
                     ELF_SYM_LOC_PIECE* out) {
  *out = {};
  const U8 code = op.opcode;
  auto registerRelative = [&](U64 reg, I64 offset) {
    if (attr == DW_AT_frame_base) {
      out->kind = ELF_LOC_REG_OFFSET;
      out->reg = static_cast<U32>(reg);
      out->offset = offset;
    } else {
      out->kind = ELF_LOC_MEM_REG_OFFSET;
      out->nestedKind = ELF_LOC_REG_OFFSET;
      out->nestedReg = reg;
      out->nestedOffset = offset;
    }
  };
  if (code == DW_OP_addr) {
    out->kind = ELF_LOC_ADDR;
    out->address = op.operand1;
  } else if (code >= DW_OP_const1u && code <= DW_OP_consts) {
    out->kind = ELF_LOC_CONST;
    SetValue(out, op.operand1);
  } else if (code >= DW_OP_lit0 && code <= DW_OP_lit31) {
    out->kind = ELF_LOC_CONST;
    SetValue(out, static_cast<U64>(code - DW_OP_lit0));
  } else if (code == DW_OP_plus_uconst) {
    out->kind = ELF_LOC_PARENT_LOC_OFFSET;
    out->offset = static_cast<I64>(op.operand1);
  } else if (code >= DW_OP_reg0 && code <= DW_OP_reg31) {
    out->kind = ELF_LOC_REG;
    out->reg = code - DW_OP_reg0;
  } else if (code >= DW_OP_breg0 && code <= DW_OP_breg31) {
    registerRelative(code - DW_OP_breg0, static_cast<I64>(op.operand1));
  } else if (code == DW_OP_regx || code == DW_OP_regval_type) {
    out->kind = ELF_LOC_REG;
    out->reg = static_cast<U32>(op.operand1);
  } else if (code == DW_OP_fbreg) {
    out->kind = ELF_LOC_MEM_BP_OFFSET;
    out->offset = static_cast<I64>(op.operand1);
  } else if (code == DW_OP_bregx) {
    registerRelative(op.operand1, static_cast<I64>(op.operand2));
  } else if (code == DW_OP_call_frame_cfa) {
    ELF_SYM_LOC cfa = ELF_GetCfaLoc(ELF_GetDieFile(die), pc);
    *out = cfa.pieces[0];
  } else if (code == DW_OP_implicit_value || code == DW_OP_const_type) {
    // DW_OP_const_type carries the type reference first, then the length and the block.
    U64 length = code == DW_OP_implicit_value ? op.operand1 : op.operand2;
    const U8* block = reinterpret_cast<const U8*>(code == DW_OP_implicit_value ? op.operand2 : op.operand3);
    out->kind = ELF_LOC_CONST;
    if (length > 8) {
      Warn(ELF_ERR_IMPLICIT_VALUE_SIZE);
      length = 8;
    }
    if (block && length) std::memcpy(out->value, block, length);
    out->size = length;
  } else if (code == DW_OP_addrx || code == DW_OP_GNU_addr_index) {
    out->kind = ELF_LOC_ADDR;
    out->address = op.operand2;
    if (out->address == 0) {
      Dwarf_Unsigned address = 0;
      Dwarf_Error error = nullptr;
      if (dwarf_debug_addr_index_to_addr(die, op.operand1, &address, &error) == DW_DLV_OK)
        out->address = address;
      else
        DropError(debug, error);
    }
  } else if (code == DW_OP_constx || code == DW_OP_GNU_const_index) {
    out->kind = ELF_LOC_CONST;
    SetValue(out, op.operand2);
  } else if (code == DW_OP_entry_value || code == DW_OP_GNU_entry_value) {
    Dwarf_Loc_Head_c head = nullptr;
    U64 count = 0;
    if (!ParseExpression(debug, die, reinterpret_cast<const void*>(op.operand2), op.operand1, &head,
                         &count)) {
      out->kind = ELF_LOC_NONE;
      return 0;
    }
    ELF_SYM_LOC inner = {};
    I32 res = ELF_EvalLocList(debug, die, head, count, pc, attr, &inner);
    dwarf_loc_head_c_dealloc(head);
    // A register's value of a type (a double in a floating-point register) is no piece of its own: the
    // expression stack machine runs the whole description.
    if (res != 0) return -1;
    out->kind = ELF_LOC_ENTRY_VALUE;
    out->nestedKind = inner.pieces[0].kind;
    out->nestedAddress = inner.pieces[0].address;
    out->nestedReg = inner.pieces[0].reg;
    out->nestedOffset = inner.pieces[0].offset;
  } else {
    return -1;
  }
  return 0;
}

// ---- descriptions and lists ----

I32 ELF_EvalLocExpr(Dwarf_Debug debug, Dwarf_Die die, U64 pc, U16 attr, Dwarf_Locdesc_c description,
                    U64 opCount, ELF_SYM_LOC* out) {
  if (!out) return -1;
  std::vector<ELF_LOC_OP> ops;
  // The count comes from the section; each operation takes at least one byte of it.
  if (opCount > (1u << 24)) return -1;
  ops.resize(opCount);
  for (U64 i = 0; i < opCount; ++i)
    if (!ReadOp(debug, description, i, &ops[i])) return -1;
  return ELF_EvalLocOps(debug, die, pc, attr, ops.data(), opCount, out);
}

namespace {

// A description the pieces cannot hold, kept as pieces the expression stack machine evaluates when a frame
// reads them: one per DW_OP_piece (at most two; more make a composite piece). -1 when it has more parts or
// no DIE to find it again by.
I32 ExpressionPieces(Dwarf_Die die, U64 pc, U16 attr, const ELF_LOC_OP* ops, U64 opCount, ELF_SYM_LOC* out) {
  ELF_FILE* file = die ? ELF_GetDieFile(die) : nullptr;
  const ELF_SYM_HANDLE handle = file ? ELF_MakeDieHandle(file, die) : 0;
  if (handle == 0) return -1;
  ELF_SYM_LOC loc = {};
  bool open = false;
  for (U64 i = 0; i < opCount; ++i) {
    if (ops[i].opcode == DW_OP_bit_piece) return -1;
    if (ops[i].opcode != DW_OP_piece) {
      open = true;
      continue;
    }
    if (loc.count == 2) return -1;
    ELF_SYM_LOC_PIECE& p = loc.pieces[loc.count];
    p = {};
    p.kind = open ? ELF_LOC_EXPR : ELF_LOC_NONE;
    p.reg = loc.count++;
    p.size = ops[i].operand1;
    open = false;
  }
  if (open) {
    if (loc.count == 2) return -1;
    ELF_SYM_LOC_PIECE& p = loc.pieces[loc.count];
    p = {};
    p.kind = ELF_LOC_EXPR;
    p.reg = loc.count++;
  }
  for (U32 i = 0; i < loc.count; ++i) {
    loc.pieces[i].nestedReg = handle;
    loc.pieces[i].nestedAddress = pc;
    loc.pieces[i].nestedOffset = attr;
  }
  if (loc.count == 0) return -1;
  *out = loc;
  return 0;
}

// An offset into a composite of many parts whose part is asked for (ELF_GetSymLocPartAt): the description
// evaluated next converts that part alone.
struct PART_REQUEST {
  U64 Offset;
  bool Done;
  U64 Start;  // where the part found begins
};
thread_local PART_REQUEST* g_partRequest = nullptr;

// One part of a composite: operations [Begin, End), sized by the DW_OP_piece at End (none at the end of the
// description: Size 0, the rest of the value).
struct PART {
  U64 Begin, End, Size;
};

// The parts of a description at its DW_OP_piece operations; false with a bit piece, which no part here holds.
bool SplitParts(const ELF_LOC_OP* ops, U64 opCount, std::vector<PART>* parts) {
  U64 begin = 0;
  for (U64 i = 0; i < opCount; ++i) {
    if (ops[i].opcode == DW_OP_bit_piece) return false;
    if (ops[i].opcode != DW_OP_piece) continue;
    parts->push_back({begin, i, ops[i].operand1});
    begin = i + 1;
  }
  if (begin < opCount) parts->push_back({begin, opCount, 0});
  return true;
}

// A composite of more parts than the record holds: one piece that finds its description again. -1 without a
// DIE to find it by.
I32 CompositePiece(Dwarf_Die die, U64 pc, U16 attr, const std::vector<PART>& parts, ELF_SYM_LOC* out) {
  ELF_FILE* file = die ? ELF_GetDieFile(die) : nullptr;
  const ELF_SYM_HANDLE handle = file ? ELF_MakeDieHandle(file, die) : 0;
  if (handle == 0) return -1;
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  ELF_SYM_LOC_PIECE& p = loc.pieces[0];
  p.kind = ELF_LOC_COMPOSITE;
  for (const PART& part : parts) p.size += part.Size;
  p.reg = static_cast<U32>(parts.size());
  p.nestedReg = handle;
  p.nestedAddress = pc;
  p.nestedOffset = attr;
  *out = loc;
  return 0;
}

// The part of a composite that holds the requested offset, converted alone as a description of one part.
I32 RequestedPart(Dwarf_Debug debug, Dwarf_Die die, U64 pc, U16 attr, const ELF_LOC_OP* ops, U64 opCount,
                  const std::vector<PART>& parts, ELF_SYM_LOC* out) {
  PART_REQUEST& request = *g_partRequest;
  request.Done = true;
  U64 start = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const PART& part = parts[i];
    const bool rest = i + 1 == parts.size() && part.Size == 0;
    if (!rest && request.Offset >= start + part.Size) {
      start += part.Size;
      continue;
    }
    request.Start = start;
    ELF_SYM_LOC loc = {};
    const U64 n = part.End - part.Begin + (part.End < opCount ? 1 : 0);
    // A part without operations has no location: that member is optimised out, the others are not.
    if (part.Begin == part.End || ELF_EvalLocOps(debug, die, pc, attr, ops + part.Begin, n, &loc) != 0 ||
        loc.count != 1) {
      loc = {};
      loc.count = 1;
      loc.pieces[0].size = part.Size;
    }
    // The stack machine finds the part again by its index in the whole description.
    if (loc.pieces[0].kind == ELF_LOC_EXPR) loc.pieces[0].reg = static_cast<U32>(i);
    *out = loc;
    return 0;
  }
  return -1;
}

}  // namespace

I32 ELF_EvalLocOps(Dwarf_Debug debug, Dwarf_Die die, U64 pc, U16 attr, const ELF_LOC_OP* ops, U64 opCount,
                   ELF_SYM_LOC* out) {
  if (!out || (!ops && opCount)) return -1;
  if (ELF_CaptureLocOps(debug, die, ops, opCount)) return -1;
  std::vector<PART> parts;
  if (opCount > 2 && SplitParts(ops, opCount, &parts) && parts.size() > 2) {
    if (g_partRequest && !g_partRequest->Done)
      return RequestedPart(debug, die, pc, attr, ops, opCount, parts, out);
    if (CompositePiece(die, pc, attr, parts, out) == 0) return 0;
  }
  ELF_SYM_LOC loc = {};
  U32 n = 0;
  bool lastIsStackValue = false;
  // Set after a DW_OP_piece (and at the start): a further DW_OP_piece then describes a part with no
  // location (optimised out), not the size of the piece before it.
  bool pieceClosed = true;
  for (U64 i = 0; i < opCount; ++i) {
    const ELF_LOC_OP& op = ops[i];
    // A value not set yet is still where it is (gcc marks a variable's place before its first store so).
    if (op.opcode == DW_OP_GNU_uninit) continue;
    lastIsStackValue = op.opcode == DW_OP_stack_value;
    ELF_SYM_LOC_PIECE piece;
    if (ELF_ConvertLocOp(debug, die, pc, attr, op, &piece) == 0) {
      // A second operation of one part (but an added offset) computes the part from both: "breg3 0,
      // consts -16, breg0 0, plus, minus, ..." is one value, which the stack machine computes whole.
      if (!pieceClosed && op.opcode != DW_OP_plus_uconst) {
        if (ExpressionPieces(die, pc, attr, ops, opCount, out) == 0) return 0;
        Warn(ELF_ERR_LOC_ELEMENT);
        return -1;
      }
      if (n == 2) {
        Warn(ELF_ERR_LOC_TOO_MANY_PARTS);
        break;
      }
      loc.pieces[n++] = piece;
      pieceClosed = false;
      continue;
    }
    if (op.opcode == DW_OP_piece) {
      if (!pieceClosed) {
        loc.pieces[n - 1].size = op.operand1;
      } else if (n < 2) {
        // An empty part keeps its place, so that the parts after it stay at their offsets.
        loc.pieces[n] = {};
        loc.pieces[n].kind = ELF_LOC_NONE;
        loc.pieces[n++].size = op.operand1;
      } else {
        Warn(ELF_ERR_LOC_TOO_MANY_PARTS);
        break;
      }
      pieceClosed = true;
      continue;
    }
    if (op.opcode == DW_OP_stack_value) {
      if (i + 1 == opCount) continue;  // handled after the loop
      // A computed piece of a composite: the value of the place before it.
      if (n > 0 && ops[i + 1].opcode == DW_OP_piece) {
        WrapStackValue(&loc.pieces[n - 1]);
        continue;
      }
    }
    // A part that cannot be represented would leave a location that reads the wrong bytes: the whole
    // description goes to the expression stack machine, or is refused.
    if (op.opcode != DW_OP_bit_piece && ExpressionPieces(die, pc, attr, ops, opCount, out) == 0) return 0;
    Warn(op.opcode == DW_OP_bit_piece ? ELF_ERR_UNALIGNED_PIECES : ELF_ERR_LOC_ELEMENT);
    return -1;
  }
  if (n == 0 || (n == 1 && loc.pieces[0].kind == ELF_LOC_NONE)) return -1;
  if (n == 2 && loc.pieces[1].kind == ELF_LOC_PARENT_LOC_OFFSET) {
    ELF_SYM_LOC_PIECE& p = loc.pieces[0];
    I64 offset = loc.pieces[1].offset;
    if (p.kind == ELF_LOC_ADDR) {
      p.address += static_cast<U64>(offset);
    } else if (p.kind == ELF_LOC_REG) {
      p.kind = ELF_LOC_REG_OFFSET;
      p.offset = offset;
    } else if (p.kind == ELF_LOC_MEM_REG_OFFSET) {
      p.nestedOffset += offset;
    } else {
      p.offset += offset;
    }
    n = 1;
  }
  if (lastIsStackValue && n == 1) WrapStackValue(&loc.pieces[0]);
  loc.count = n;
  *out = loc;
  return 0;
}

I32 ELF_EvalLocList(Dwarf_Debug debug, Dwarf_Die die, Dwarf_Loc_Head_c head, U64 count, U64 pc, U16 attr,
                    ELF_SYM_LOC* out) {
  if (!out) return -1;
  *out = {};
  if (!head || count == 0 || !debug) return -1;
  for (U64 i = 0; i < count; ++i) {
    Dwarf_Small lle = 0, source = 0;
    Dwarf_Unsigned rawLow = 0, rawHigh = 0, opCount = 0, exprOffset = 0, descOffset = 0;
    Dwarf_Bool unavailable = 0;
    Dwarf_Addr low = 0, high = 0;
    Dwarf_Locdesc_c description = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_get_locdesc_entry_d(head, i, &lle, &rawLow, &rawHigh, &unavailable, &low, &high, &opCount,
                                        &description, &source, &exprOffset, &descOffset, &error);
    if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_get_locdesc_entry_d");
    if (res != DW_DLV_OK) return -1;
    if (opCount == 0 || unavailable) continue;
    // An empty range (gcc's location views) holds at no address: the entry in force follows it.
    if (source != 0 && low >= high) continue;
    // libdwarf's cooked bounds already carry the unit base and any base-address entries.
    bool match = source == 0 || AnyPc(pc) || (low <= pc && pc < high);
    if (match) return ELF_EvalLocExpr(debug, die, pc, attr, description, opCount, out);
  }
  return -1;
}

// ---- DIE locations ----

ELF_SYM_LOC ELF_GetDieLocForAttr(Dwarf_Die die, U64 pc, U16 attr) {
  ELF_SYM_LOC loc = {};
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file || !file->dwarf.debug) return loc;
  Dwarf_Debug debug = file->dwarf.debug;
  Dwarf_Attribute record = ELF_FindAttr(die, attr, nullptr, 0);
  if (!record) {
    if (attr == DW_AT_data_member_location) {
      Dwarf_Die parent = ELF_GetParentDie(die);
      if (parent && ELF_GetDieTag(parent) == DW_TAG_union_type) return OnePiece(ELF_LOC_PARENT_LOC_OFFSET, 0);
    }
    return loc;
  }
  Dwarf_Half form = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_whatform(record, &form, &error) != DW_DLV_OK) DropError(debug, error);
  // Member offsets in DWARF 4 and later are plain constants in data forms; lists only come from
  // expression blocks there.
  bool listForm =
      form == DW_FORM_exprloc || IsBlockForm(form) ||
      (attr != DW_AT_data_member_location && (form == DW_FORM_data4 || form == DW_FORM_data8 ||
                                              form == DW_FORM_sec_offset || form == DW_FORM_loclistx));
  I32 result = -1;
  if (listForm && !LocListFits(die, record, form)) {
    Warn(ELF_ERR_LOC_ELEMENT);
    listForm = false;
  }
  if (listForm) {
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    error = nullptr;
    int res = dwarf_get_loclist_c(record, &head, &count, &error);
    if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_get_loclist_c");
    if (res == DW_DLV_OK) {
      result = ELF_EvalLocList(debug, die, head, count, pc, attr, &loc);
      dwarf_loc_head_c_dealloc(head);
    }
  }
  ELF_ReleaseAttr(record);
  if (result == 0) return loc;
  loc = {};
  if (attr == DW_AT_data_member_location) {
    bool found = false;
    U64 offset = ELF_GetAttrInt(die, DW_AT_data_member_location, &found);
    if (found) return OnePiece(ELF_LOC_PARENT_LOC_OFFSET, static_cast<I64>(offset));
    if (Dwarf_Attribute bits = ELF_FindAttr(die, DW_AT_data_bit_offset, nullptr, 0)) {
      ELF_ReleaseAttr(bits);
      return OnePiece(ELF_LOC_PARENT_LOC_OFFSET, 0);
    }
  }
  return loc;
}

ELF_SYM_LOC ELF_GetDieLoc(Dwarf_Die die, U64 pc) {
  switch (ELF_GetDieTag(die)) {
    case DW_TAG_member: {
      ELF_SYM_LOC loc = ELF_GetDieLocForAttr(die, pc, DW_AT_data_member_location);
      return loc.count ? loc : ELF_GetDieLocForAttr(die, pc, DW_AT_location);
    }
    case DW_TAG_inheritance:
      return ELF_GetDieLocForAttr(die, pc, DW_AT_data_member_location);
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
      return ELF_GetDieLocForAttr(die, pc, DW_AT_frame_base);
    default:
      return ELF_GetDieLocForAttr(die, pc, DW_AT_location);
  }
}

ELF_SYM_LOC ELF_GetSymLoc(ELF_SYM_HANDLE handle, U64 pc) {
  ELF_SYM_LOC loc = {};
  if (!ELF_IsElfSymbolHandle(handle)) {
    Dwarf_Die die;
    return ELF_GetHandleDie(handle, nullptr, &die) ? ELF_GetDieLoc(die, pc) : loc;
  }
  const ELF_FILE* file = ELF_GetFileInSlot((handle & ELF_HANDLE_SLOT_BIT) ? 1 : 0);
  if (!ELF_IsFileReady(file)) return loc;
  const ELF_SYMBOL* symbol = ELF_GetElfSymbol(file, static_cast<U32>(handle));
  if (!symbol) {
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_CONST;
    SetValue(&loc.pieces[0], kAllOnes);
    return loc;
  }
  switch (symbol->st_info & 0xF) {
    case 0:  // no type: the value itself
      loc.count = 1;
      loc.pieces[0].kind = ELF_LOC_CONST;
      SetValue(&loc.pieces[0], symbol->st_value);
      break;
    case 1:  // object
      loc.count = 1;
      loc.pieces[0].kind = ELF_LOC_ADDR;
      loc.pieces[0].address = symbol->st_value;
      break;
    default:
      break;
  }
  return loc;
}

ELF_SYM_LOC ELF_GetSymLocPartAt(const ELF_SYM_LOC_PIECE& composite, U64 offset, U64* partStart) {
  if (partStart) *partStart = 0;
  Dwarf_Die die = nullptr;
  if (composite.kind != ELF_LOC_COMPOSITE || ELF_IsElfSymbolHandle(composite.nestedReg) ||
      !ELF_GetHandleDie(composite.nestedReg, nullptr, &die))
    return ELF_SYM_LOC{};
  PART_REQUEST request = {offset, false, 0};
  PART_REQUEST* outer = g_partRequest;
  g_partRequest = &request;
  const ELF_SYM_LOC loc =
      ELF_GetDieLocForAttr(die, composite.nestedAddress, static_cast<U16>(composite.nestedOffset));
  g_partRequest = outer;
  if (!request.Done || loc.count != 1) return ELF_SYM_LOC{};
  if (partStart) *partStart = request.Start;
  return loc;
}

bool ELF_HasStaticStorage(Dwarf_Die die) {
  // Static storage has one fixed address for the whole program: a single expression, never a
  // location list (whose first entry may well start with DW_OP_addr for a scalarised local).
  Dwarf_Attribute record = die ? ELF_FindOwnAttr(die, DW_AT_location, nullptr) : nullptr;
  if (!record) return false;
  Dwarf_Half form = 0;
  Dwarf_Error error = nullptr;
  ELF_FILE* file = ELF_GetDieFile(die);
  if (dwarf_whatform(record, &form, &error) != DW_DLV_OK && file) DropError(file->dwarf.debug, error);
  // Such an expression starts with its address: a frame-based local (most of them) is ruled out by
  // its first operation, without evaluating it.
  bool candidate = IsBlockForm(form);
  if (form == DW_FORM_exprloc) {
    Dwarf_Unsigned length = 0;
    Dwarf_Ptr bytes = nullptr;
    error = nullptr;
    int res = dwarf_formexprloc(record, &length, &bytes, &error);
    if (res == DW_DLV_ERROR && file) DropError(file->dwarf.debug, error);
    U8 first = res == DW_DLV_OK && length != 0 && bytes ? *static_cast<const U8*>(bytes) : 0;
    candidate = first == DW_OP_addr || first == DW_OP_addrx || first == DW_OP_GNU_addr_index;
  }
  ELF_ReleaseAttr(record);
  if (!candidate) return false;
  ++g_quiet;
  ELF_SYM_LOC loc = ELF_GetDieLocForAttr(die, kAllOnes, DW_AT_location);
  --g_quiet;
  // An address computed as a value (DW_OP_addr, DW_OP_stack_value) is a pointer's value, not storage.
  for (U32 i = 0; i < loc.count && i < 2; ++i)
    if (loc.pieces[i].kind != ELF_LOC_ADDR && loc.pieces[i].kind != ELF_LOC_ADDR_OFFSET) return false;
  return loc.count != 0;
}

// ---- the CFA ----

ELF_SYM_LOC ELF_GetCfaLoc(ELF_FILE* file, U64 pc) {
  ELF_SYM_LOC loc = {};
  I32 slot = ELF_GetFileSlot(file);
  if (pc == kAllOnes || slot < 0 || !file->dwarf.debug) return loc;
  ELF_DWARF_STATE& dw = file->dwarf;
  if (dw.frameBasePc == pc) return g_cfaCache[slot];
  Dwarf_Fde* fdes = ELF_GetFrameEntries(file);
  if (!fdes) return loc;
  Dwarf_Fde fde = nullptr;
  Dwarf_Addr low = 0, high = 0;
  Dwarf_Error error = nullptr;
  int res = dwarf_get_fde_at_pc(fdes, pc, &fde, &low, &high, &error);
  if (res == DW_DLV_ERROR) DropError(dw.debug, error);
  if (res != DW_DLV_OK) return loc;
  Dwarf_Small valueType = 0;
  Dwarf_Signed offsetRelevant = 0, reg = 0, offset = 0;
  Dwarf_Ptr block = nullptr;
  Dwarf_Addr rowPc = 0;
  error = nullptr;
  res = dwarf_get_fde_info_for_cfa_reg3(fde, pc, &valueType, &offsetRelevant, &reg, &offset, &block, &rowPc,
                                        &error);
  if (res == DW_DLV_ERROR) ELF_ReportDwarfError(dw.debug, error, "dwarf_get_fde_info_for_cfa_reg3");
  if (res != DW_DLV_OK) return loc;
  loc = ELF_CfiRuleToSymLoc(valueType, offsetRelevant != 0, ELFW_GetSPRegIndex(), static_cast<U32>(reg),
                            offset);
  dw.frameBasePc = pc;
  g_cfaCache[slot] = loc;
  return loc;
}

// ---- predicates ----

bool ELF_IsSymLocPieceFrameIndependent(const ELF_SYM_LOC_PIECE& piece) {
  if (IsRegisterKind(piece.kind)) return piece.reg != ELF_REG_UNDEFINED && piece.reg != ELF_REG_SAME_VALUE;
  return piece.kind == ELF_LOC_CONST || piece.kind == ELF_LOC_ADDR || piece.kind == ELF_LOC_ADDR_OFFSET;
}

bool ELF_IsSymLocFrameIndependent(const ELF_SYM_LOC& loc) {
  if (loc.count == 0) return false;
  for (U32 i = 0; i < loc.count && i < 2; ++i)
    if (!ELF_IsSymLocPieceFrameIndependent(loc.pieces[i])) return false;
  return true;
}

bool ELF_IsSymLocMixed(const ELF_SYM_LOC& loc) {
  bool reg = false, mem = false;
  for (U32 i = 0; i < loc.count && i < 2; ++i) {
    reg = reg || IsRegisterKind(loc.pieces[i].kind);
    mem = mem || IsMemoryKind(loc.pieces[i].kind);
  }
  return reg && mem;
}

bool ELF_IsSymLocInMemory(const ELF_SYM_LOC& loc) {
  if (loc.count == 0) return false;
  if (!IsMemoryKind(loc.pieces[0].kind)) return false;
  return loc.count == 1 || !ELF_IsSymLocMixed(loc);
}

bool ELF_IsSymLocInRegister(const ELF_SYM_LOC& loc) {
  if (loc.count == 0) return false;
  if (!IsRegisterKind(loc.pieces[0].kind)) return false;
  return loc.count == 1 || !ELF_IsSymLocMixed(loc);
}

// ---- relocation ----

namespace {
U64 Relocate(U64 address) {
  if (address == kAllOnes) return address;
  U32 n = ELF_GetRelocRangeCount();
  for (U32 i = 0; i < n; ++i) {
    const ELF_RELOC_RANGE* r = ELF_GetRelocRange(i);
    if (!r || address < r->start || address >= r->end) continue;
    if (r->offset < 0 ? address < static_cast<U64>(-(r->offset + 1)) + 1
                      : kAllOnes - address < static_cast<U64>(r->offset))
      continue;  // would wrap
    return address + static_cast<U64>(r->offset);
  }
  return address;
}
}  // namespace

ELF_SYM_LOC ELF_RelocateSymLoc(const ELF_SYM_LOC& loc) {
  ELF_SYM_LOC out = loc;
  for (U32 i = 0; i < out.count && i < 2; ++i) {
    out.pieces[i].address = Relocate(out.pieces[i].address);
    out.pieces[i].nestedAddress = Relocate(out.pieces[i].nestedAddress);
  }
  return out;
}
