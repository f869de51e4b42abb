// The DWARF expression stack machine for locations the piece form cannot hold, and the operations of such a
// location taken again from the debugging information when a frame reads it.
#include "debuginfo/loc_expr.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"

namespace {

constexpr U32 kMaxStack = 64;
constexpr U8 kAteFloat = 0x4;  // DW_ATE_float
constexpr U8 kAteSigned = 0x5;
constexpr U8 kAteSignedChar = 0x6;

struct ENTRY {
  U64 Bits;
  ELF_EXPR_TYPE Type;
};

U32 SizeOf(const ELF_EXPR_TYPE& t, U32 addressSize) {
  return t.Size == 0 ? addressSize : std::min<U32>(t.Size, 8);
}

bool IsFloat(const ELF_EXPR_TYPE& t) { return t.Encoding == kAteFloat && (t.Size == 4 || t.Size == 8); }

// The generic type and the plain integer types are signed where arithmetic asks (DWARF: division, shifts
// right and comparisons of the generic type are signed).
bool IsSigned(const ELF_EXPR_TYPE& t) {
  return t.Size == 0 || t.Encoding == kAteSigned || t.Encoding == kAteSignedChar;
}

U64 Mask(U64 v, U32 size) { return size >= 8 ? v : v & ((1ull << (8 * size)) - 1); }

I64 SignExtend(U64 v, U32 size) {
  if (size >= 8) return static_cast<I64>(v);
  const U64 sign = 1ull << (8 * size - 1);
  v = Mask(v, size);
  return static_cast<I64>((v ^ sign) - sign);
}

double ToDouble(const ENTRY& e, U32 addressSize) {
  if (IsFloat(e.Type)) {
    if (e.Type.Size == 4) {
      float f;
      const U32 bits = static_cast<U32>(e.Bits);
      std::memcpy(&f, &bits, 4);
      return f;
    }
    double d;
    std::memcpy(&d, &e.Bits, 8);
    return d;
  }
  const U32 size = SizeOf(e.Type, addressSize);
  return IsSigned(e.Type) ? static_cast<double>(SignExtend(e.Bits, size))
                          : static_cast<double>(Mask(e.Bits, size));
}

U64 FromDouble(double d, const ELF_EXPR_TYPE& t, U32 addressSize) {
  if (IsFloat(t)) {
    if (t.Size == 4) {
      const float f = static_cast<float>(d);
      U32 bits;
      std::memcpy(&bits, &f, 4);
      return bits;
    }
    U64 bits;
    std::memcpy(&bits, &d, 8);
    return bits;
  }
  // Toward zero, as a C conversion does; out of range is no value anyone relies on.
  if (!std::isfinite(d)) return 0;
  const U32 size = SizeOf(t, addressSize);
  if (IsSigned(t)) return Mask(static_cast<U64>(static_cast<I64>(d)), size);
  return Mask(d < 0 ? static_cast<U64>(static_cast<I64>(d)) : static_cast<U64>(d), size);
}

// A value converted to another base type: by its numeric value between integer and floating types, else
// extended or cut to the new size.
ENTRY Convert(const ENTRY& e, const ELF_EXPR_TYPE& to, U32 addressSize) {
  if (IsFloat(e.Type) || IsFloat(to)) return {FromDouble(ToDouble(e, addressSize), to, addressSize), to};
  const U32 from = SizeOf(e.Type, addressSize);
  const U64 wide = IsSigned(e.Type) ? static_cast<U64>(SignExtend(e.Bits, from)) : Mask(e.Bits, from);
  return {Mask(wide, SizeOf(to, addressSize)), to};
}

U64 LittleEndian(const U8* bytes, U32 n) {
  U64 v = 0;
  for (U32 i = n; i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

// An unsigned LEB128 number at p (below end); false when it runs past end or past 64 bits.
bool ReadUleb(const U8** p, const U8* end, U64* value) {
  U64 v = 0;
  for (U32 shift = 0; *p < end && shift < 64; shift += 7) {
    const U8 b = *(*p)++;
    v |= static_cast<U64>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

// The register an entry value's block names: DW_OP_regN, DW_OP_regx, DW_OP_bregN 0 (an older producer's
// form of the same) or a register's value of a type (DW_OP_regval_type, whose type the operation carries).
bool EntryRegister(const ELF_EXPR_OP& op, U32* reg) {
  if (op.ValueSize == 0 || op.ValueSize > sizeof op.Value) return false;
  const U8* p = op.Value;
  const U8* end = op.Value + op.ValueSize;
  const U8 code = *p++;
  U64 n = 0;
  if (code >= DW_OP_reg0 && code <= DW_OP_reg31) {
    n = code - DW_OP_reg0;
  } else if (code >= DW_OP_breg0 && code <= DW_OP_breg31) {
    n = code - DW_OP_breg0;
    if (p >= end || *p++ != 0) return false;  // SLEB128 0: the register itself
  } else if (code == DW_OP_regx || code == DW_OP_regval_type || code == DW_OP_GNU_regval_type) {
    if (!ReadUleb(&p, end, &n)) return false;
  } else {
    return false;
  }
  if (n > 0xFFFFFFFFull) return false;
  *reg = static_cast<U32>(n);
  return true;
}

}  // namespace

I32 ELF_RunLocExpr(const ELF_EXPR_OP* ops, U64 count, const ELF_EXPR_ACCESS& a, ELF_EXPR_RESULT* out) {
  if (!out || (!ops && count)) return -1;
  *out = {};
  const U32 as = a.AddressSize == 0 || a.AddressSize > 8 ? 4 : a.AddressSize;
  const ELF_EXPR_TYPE generic = {0, 0};
  std::vector<ENTRY> stack;
  stack.reserve(16);
  const auto push = [&](U64 bits, ELF_EXPR_TYPE t) {
    if (stack.size() >= kMaxStack) return false;
    stack.push_back({Mask(bits, SizeOf(t, as)), t});
    return true;
  };
  const auto readReg = [&](U32 reg, U32 size, U64* value) {
    // A value wider than a register continues in the next one (a double in r0 and r1).
    U64 v = 0;
    for (U32 done = 0, i = 0; done < size; done += as, ++i) {
      U64 part = 0;
      if (!a.ReadReg || !a.ReadReg(a.Context, reg + i, &part)) return false;
      v |= Mask(part, as) << (8 * done);
    }
    *value = Mask(v, size);
    return true;
  };
  const auto readMem = [&](U64 address, U32 size, U64* value) {
    U8 bytes[8] = {};
    if (size == 0 || size > 8 || !a.ReadMem || !a.ReadMem(a.Context, address, size, bytes)) return false;
    *value = LittleEndian(bytes, size);
    return true;
  };
  bool isValue = false;
  // A value not set yet is still where it is: gcc's mark of that (at the end) is no operation of its own.
  while (count > 0 && ops[count - 1].Opcode == DW_OP_GNU_uninit) --count;
  // Branches make loops possible: an expression that runs longer than any sound one is refused.
  U64 budget = 64 * count + 1024;
  for (U64 i = 0; i < count; ++i) {
    if (budget-- == 0) return -1;
    const ELF_EXPR_OP& op = ops[i];
    const U8 code = op.Opcode;
    const bool last = i + 1 == count;
    if (code == DW_OP_skip || code == DW_OP_bra) {
      // A signed 2-byte distance from the end of the operation (its code and the distance: 3 bytes) to the
      // operation it lands on, or to the end of the expression.
      bool taken = code == DW_OP_skip;
      if (!taken) {
        if (stack.empty()) return -1;
        taken = stack.back().Bits != 0;
        stack.pop_back();
      }
      if (!taken) continue;
      const I64 target = static_cast<I64>(op.Offset) + 3 + static_cast<I16>(op.Operand1 & 0xFFFF);
      const ELF_EXPR_OP* end = ops + count;
      const ELF_EXPR_OP* to =
          std::find_if(ops, end, [&](const ELF_EXPR_OP& o) { return static_cast<I64>(o.Offset) == target; });
      if (to != end) {
        i = static_cast<U64>(to - ops) - 1;
        continue;
      }
      // Past the last operation: the expression ends with what the stack holds.
      if (target <= static_cast<I64>(ops[count - 1].Offset)) return -1;
      break;
    }
    if (code >= DW_OP_lit0 && code <= DW_OP_lit31) {
      if (!push(code - DW_OP_lit0, generic)) return -1;
    } else if ((code >= DW_OP_const1u && code <= DW_OP_consts) || code == DW_OP_addr || code == DW_OP_addrx ||
               code == DW_OP_constx || code == DW_OP_GNU_addr_index || code == DW_OP_GNU_const_index) {
      const U64 v = code == DW_OP_addrx || code == DW_OP_constx || code == DW_OP_GNU_addr_index ||
                            code == DW_OP_GNU_const_index
                        ? op.Operand2
                        : op.Operand1;
      if (!push(v, generic)) return -1;
    } else if ((code >= DW_OP_reg0 && code <= DW_OP_reg31) || code == DW_OP_regx) {
      // A register as the place of the whole piece.
      if (!last || !stack.empty()) return -1;
      out->Kind = ELF_LOC_REG;
      out->Reg = code == DW_OP_regx ? static_cast<U32>(op.Operand1) : static_cast<U32>(code - DW_OP_reg0);
      return 0;
    } else if ((code >= DW_OP_breg0 && code <= DW_OP_breg31) || code == DW_OP_bregx) {
      const U32 reg =
          code == DW_OP_bregx ? static_cast<U32>(op.Operand1) : static_cast<U32>(code - DW_OP_breg0);
      const U64 offset = code == DW_OP_bregx ? op.Operand2 : op.Operand1;
      U64 v = 0;
      if (!readReg(reg, as, &v) || !push(v + offset, generic)) return -1;
    } else if (code == DW_OP_regval_type || code == DW_OP_GNU_regval_type) {
      U64 v = 0;
      if (!readReg(static_cast<U32>(op.Operand1), SizeOf(op.Type, as), &v) || !push(v, op.Type)) return -1;
    } else if (code == DW_OP_fbreg) {
      U64 base = 0;
      if (!a.GetFrameBase || !a.GetFrameBase(a.Context, &base) || !push(base + op.Operand1, generic))
        return -1;
    } else if (code == DW_OP_call_frame_cfa) {
      U64 cfa = 0;
      if (!a.GetCfa || !a.GetCfa(a.Context, &cfa) || !push(cfa, generic)) return -1;
    } else if (code == DW_OP_const_type || code == DW_OP_GNU_const_type) {
      if (op.ValueSize == 0 || op.ValueSize > 8 || !push(LittleEndian(op.Value, op.ValueSize), op.Type))
        return -1;
    } else if (code == DW_OP_implicit_value) {
      if (!last || !stack.empty() || op.ValueSize > 8) return -1;
      out->Kind = ELF_LOC_CONST;
      std::memcpy(out->Value, op.Value, op.ValueSize);
      out->Size = op.ValueSize;
      return 0;
    } else if (code == DW_OP_stack_value) {
      if (!last || stack.empty()) return -1;
      isValue = true;
    } else if (code == DW_OP_dup || code == DW_OP_over || code == DW_OP_pick) {
      const U64 back = code == DW_OP_dup ? 0 : code == DW_OP_over ? 1 : op.Operand1;
      if (back >= stack.size()) return -1;
      const ENTRY e = stack[stack.size() - 1 - back];
      if (!push(e.Bits, e.Type)) return -1;
    } else if (code == DW_OP_drop) {
      if (stack.empty()) return -1;
      stack.pop_back();
    } else if (code == DW_OP_swap) {
      if (stack.size() < 2) return -1;
      std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
    } else if (code == DW_OP_rot) {
      if (stack.size() < 3) return -1;
      const size_t n = stack.size();
      const ENTRY top = stack[n - 1];
      stack[n - 1] = stack[n - 2];
      stack[n - 2] = stack[n - 3];
      stack[n - 3] = top;
    } else if (code == DW_OP_deref || code == DW_OP_deref_size || code == DW_OP_deref_type ||
               code == DW_OP_GNU_deref_type) {
      if (stack.empty()) return -1;
      const U64 address = stack.back().Bits;
      stack.pop_back();
      const bool typed = code == DW_OP_deref_type || code == DW_OP_GNU_deref_type;
      const U32 size = code == DW_OP_deref ? as : static_cast<U32>(op.Operand1);
      U64 v = 0;
      if (size > 8 || !readMem(address, size, &v) || !push(v, typed ? op.Type : generic)) return -1;
    } else if (code == DW_OP_convert || code == DW_OP_GNU_convert || code == DW_OP_reinterpret ||
               code == DW_OP_GNU_reinterpret) {
      if (stack.empty()) return -1;
      ENTRY& e = stack.back();
      if (code == DW_OP_convert || code == DW_OP_GNU_convert)
        e = Convert(e, op.Type, as);
      else
        e = {Mask(e.Bits, SizeOf(op.Type, as)), op.Type};
    } else if (code == DW_OP_neg || code == DW_OP_not || code == DW_OP_abs || code == DW_OP_plus_uconst) {
      if (stack.empty()) return -1;
      ENTRY& e = stack.back();
      const U32 size = SizeOf(e.Type, as);
      if (IsFloat(e.Type)) {
        const double d = ToDouble(e, as);
        if (code == DW_OP_not) return -1;
        const double r = code == DW_OP_neg   ? -d
                         : code == DW_OP_abs ? std::fabs(d)
                                             : d + static_cast<double>(op.Operand1);
        e.Bits = FromDouble(r, e.Type, as);
      } else if (code == DW_OP_neg) {
        e.Bits = Mask(0 - e.Bits, size);
      } else if (code == DW_OP_not) {
        e.Bits = Mask(~e.Bits, size);
      } else if (code == DW_OP_abs) {
        const I64 s = SignExtend(e.Bits, size);
        e.Bits = Mask(static_cast<U64>(s < 0 ? -s : s), size);
      } else {
        e.Bits = Mask(e.Bits + op.Operand1, size);
      }
    } else if ((code >= DW_OP_and && code <= DW_OP_xor && code != DW_OP_neg && code != DW_OP_not &&
                code != DW_OP_plus_uconst && code != DW_OP_abs) ||
               (code >= DW_OP_eq && code <= DW_OP_ne)) {
      if (stack.size() < 2) return -1;
      const ENTRY b = stack.back();
      stack.pop_back();
      ENTRY& l = stack.back();
      const ELF_EXPR_TYPE t = IsFloat(b.Type) && !IsFloat(l.Type) ? b.Type : l.Type;
      const U32 size = SizeOf(t, as);
      const bool compare = code >= DW_OP_eq && code <= DW_OP_ne;
      if (IsFloat(l.Type) || IsFloat(b.Type)) {
        const double x = ToDouble(l, as), y = ToDouble(b, as);
        double r = 0;
        bool truth = false;
        switch (code) {
          case DW_OP_plus:
            r = x + y;
            break;
          case DW_OP_minus:
            r = x - y;
            break;
          case DW_OP_mul:
            r = x * y;
            break;
          case DW_OP_div:
            r = x / y;
            break;
          case DW_OP_eq:
            truth = x == y;
            break;
          case DW_OP_ne:
            truth = x != y;
            break;
          case DW_OP_lt:
            truth = x < y;
            break;
          case DW_OP_le:
            truth = x <= y;
            break;
          case DW_OP_gt:
            truth = x > y;
            break;
          case DW_OP_ge:
            truth = x >= y;
            break;
          default:
            return -1;  // bit operations have no floating-point meaning
        }
        l = compare ? ENTRY{truth ? 1ull : 0ull, generic} : ENTRY{FromDouble(r, t, as), t};
        continue;
      }
      const bool sign = IsSigned(t);
      const U64 x = Mask(l.Bits, size), y = Mask(b.Bits, size);
      const I64 sx = SignExtend(x, size), sy = SignExtend(y, size);
      U64 r = 0;
      switch (code) {
        case DW_OP_and:
          r = x & y;
          break;
        case DW_OP_or:
          r = x | y;
          break;
        case DW_OP_xor:
          r = x ^ y;
          break;
        case DW_OP_plus:
          r = x + y;
          break;
        case DW_OP_minus:
          r = x - y;
          break;
        case DW_OP_mul:
          r = x * y;
          break;
        case DW_OP_div:
          if (y == 0) return -1;
          r = sign ? static_cast<U64>(sx / sy) : x / y;
          break;
        case DW_OP_mod:
          if (y == 0) return -1;
          r = x % y;
          break;
        case DW_OP_shl:
          r = y >= 64 ? 0 : x << y;
          break;
        case DW_OP_shr:
          r = y >= 64 ? 0 : x >> y;
          break;
        case DW_OP_shra:
          r = static_cast<U64>(y >= 64 ? (sx < 0 ? -1 : 0) : sx >> y);
          break;
        case DW_OP_eq:
          r = sign ? sx == sy : x == y;
          break;
        case DW_OP_ne:
          r = sign ? sx != sy : x != y;
          break;
        case DW_OP_lt:
          r = sign ? sx < sy : x < y;
          break;
        case DW_OP_le:
          r = sign ? sx <= sy : x <= y;
          break;
        case DW_OP_gt:
          r = sign ? sx > sy : x > y;
          break;
        case DW_OP_ge:
          r = sign ? sx >= sy : x >= y;
          break;
        default:
          return -1;
      }
      l = compare ? ENTRY{r, generic} : ENTRY{Mask(r, size), t};
    } else if (code == DW_OP_nop) {
      continue;
    } else if (code == DW_OP_entry_value || code == DW_OP_GNU_entry_value) {
      // The value a register had at the function's entry: the frame asks its caller's call site.
      U32 reg = 0;
      if (!EntryRegister(op, &reg)) return -1;
      const ELF_EXPR_TYPE t = op.Type.Size != 0 ? op.Type : generic;
      U64 v = 0;
      if (!a.EntryValue || !a.EntryValue(a.Context, reg, SizeOf(t, as), &v) || !push(v, t)) return -1;
    } else {
      // Calls and the rest: the value is not known.
      return -1;
    }
  }
  if (stack.empty()) return -1;
  const ENTRY& top = stack.back();
  if (isValue) {
    out->Kind = ELF_LOC_CONST;
    out->Size = SizeOf(top.Type, as);
    std::memcpy(out->Value, &top.Bits, sizeof top.Bits);
  } else {
    out->Kind = ELF_LOC_ADDR;
    out->Address = Mask(top.Bits, as);
  }
  return 0;
}

// ---- the operations of a location, taken again ----

namespace {

struct CAPTURE {
  std::vector<ELF_LOC_OP> Ops;
  std::vector<ELF_EXPR_TYPE> Types;  // per operation: the base type it names
  std::vector<std::vector<U8>> Blocks;
  bool Done = false;
};
thread_local CAPTURE* g_capture = nullptr;

// The base type at a unit-relative offset (of a typed operation); the generic type for 0 or an entry that is
// no base type.
ELF_EXPR_TYPE BaseTypeAt(Dwarf_Debug debug, Dwarf_Die die, U64 offset) {
  if (offset == 0 || !debug || !die) return {0, 0};
  Dwarf_Off unit = 0;
  Dwarf_Off length = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_die_CU_offset_range(die, &unit, &length, &error) != DW_DLV_OK) {
    if (error) dwarf_dealloc_error(debug, error);
    return {0, 0};
  }
  if (offset >= length) return {0, 0};
  Dwarf_Die type = nullptr;
  error = nullptr;
  if (dwarf_offdie_b(debug, unit + offset, dwarf_get_die_infotypes_flag(die), &type, &error) != DW_DLV_OK) {
    if (error) dwarf_dealloc_error(debug, error);
    return {0, 0};
  }
  bool found = false;
  const U64 encoding = ELF_GetOwnAttrIntIn(debug, type, DW_AT_encoding, &found);
  bool sized = false;
  const U64 size = ELF_GetOwnAttrIntIn(debug, type, DW_AT_byte_size, &sized);
  dwarf_dealloc_die(type);
  if (!found || !sized || size == 0 || size > 8) return {0, 0};
  return {static_cast<U8>(encoding), static_cast<U8>(size)};
}

}  // namespace

// Called by the description evaluation while a capture is under way: keeps the operations with their base
// types and blocks, so that ELF_GetLocExprOps can hand them out once the description is gone.
bool ELF_CaptureLocOps(Dwarf_Debug debug, Dwarf_Die die, const ELF_LOC_OP* ops, U64 count) {
  if (!g_capture || g_capture->Done) return false;
  g_capture->Done = true;
  g_capture->Ops.assign(ops, ops + count);
  g_capture->Types.assign(count, ELF_EXPR_TYPE{0, 0});
  g_capture->Blocks.assign(count, {});
  for (U64 i = 0; i < count; ++i) {
    const ELF_LOC_OP& op = ops[i];
    switch (op.opcode) {
      case DW_OP_regval_type:
      case DW_OP_GNU_regval_type:
      case DW_OP_deref_type:
      case DW_OP_GNU_deref_type:
        g_capture->Types[i] = BaseTypeAt(debug, die, op.operand2);
        break;
      case DW_OP_convert:
      case DW_OP_GNU_convert:
      case DW_OP_reinterpret:
      case DW_OP_GNU_reinterpret:
        g_capture->Types[i] = BaseTypeAt(debug, die, op.operand1);
        break;
      case DW_OP_entry_value:
      case DW_OP_GNU_entry_value: {
        // The block naming the register, and the type of a typed register value in it.
        const U8* block = reinterpret_cast<const U8*>(op.operand2);
        if (!block || op.operand1 == 0 || op.operand1 > 8) break;
        g_capture->Blocks[i].assign(block, block + op.operand1);
        if (block[0] == DW_OP_regval_type || block[0] == DW_OP_GNU_regval_type) {
          const U8* p = block + 1;
          const U8* end = block + op.operand1;
          U64 reg = 0, type = 0;
          if (ReadUleb(&p, end, &reg) && ReadUleb(&p, end, &type))
            g_capture->Types[i] = BaseTypeAt(debug, die, type);
        }
        break;
      }
      case DW_OP_const_type:
      case DW_OP_GNU_const_type:
      case DW_OP_implicit_value: {
        const bool typed = op.opcode != DW_OP_implicit_value;
        if (typed) g_capture->Types[i] = BaseTypeAt(debug, die, op.operand1);
        const U64 n = typed ? op.operand2 : op.operand1;
        const U8* block = reinterpret_cast<const U8*>(typed ? op.operand3 : op.operand2);
        if (block && n <= 8) g_capture->Blocks[i].assign(block, block + n);
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool ELF_GetLocExprOps(ELF_SYM_HANDLE handle, U64 pc, U16 attr, U32 piece, std::vector<ELF_EXPR_OP>* ops) {
  if (!ops) return false;
  ops->clear();
  QMutexLocker lock(&ELFW_Lock);
  Dwarf_Die die = nullptr;
  if (handle == 0 || ELF_IsElfSymbolHandle(handle) || !ELF_GetHandleDie(handle, nullptr, &die)) return false;
  CAPTURE capture;
  g_capture = &capture;
  ELF_GetDieLocForAttr(die, pc, attr);
  g_capture = nullptr;
  if (!capture.Done) return false;
  U32 part = 0;
  for (size_t i = 0; i < capture.Ops.size(); ++i) {
    const ELF_LOC_OP& op = capture.Ops[i];
    if (op.opcode == DW_OP_piece || op.opcode == DW_OP_bit_piece) {
      if (part++ == piece) break;
      continue;
    }
    if (part != piece) continue;
    ELF_EXPR_OP e = {};
    e.Opcode = op.opcode;
    e.Operand1 = op.operand1;
    e.Operand2 = op.operand2;
    e.Type = capture.Types[i];
    e.Offset = op.offset;
    // The operand a typed load or a register value names besides its type: size or register first.
    const std::vector<U8>& block = capture.Blocks[i];
    e.ValueSize = static_cast<U32>(block.size());
    if (!block.empty()) std::memcpy(e.Value, block.data(), block.size());
    ops->push_back(e);
  }
  return !ops->empty();
}
