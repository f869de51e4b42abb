// Call-frame queries on the FDE and CIE lists that the DWARF load keeps: frame sizes from an FDE's
// instructions, the caller's register places at a PC and one rule as a location.
#include "debuginfo/cfa.h"

#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "foundation/format.h"

namespace {

// Answers frame questions from the call-frame entries of a loaded ELF file, starting in both PC
// queries with the FDE that covers the address. The frame size comes from decoding that entry's
// instruction bytes here, with a bounded reader, while the register places come from the rule
// table that libdwarf computes for one PC. Each rule is then turned into a location, with the
// stack pointer, program counter and return address columns handled apart. The rule table is
// shared by all queries, so its content is converted into the caller's array before the next query
// overwrites it.
constexpr U64 kAllOnes = ~0ull;

// The rule table of one query; module-wide like the rest of the module's result buffers.
Dwarf_Regtable_Entry3 g_rules[ELF_MAX_FRAME_REGISTERS];

void DropError(Dwarf_Debug debug, Dwarf_Error error) {
  if (error) dwarf_dealloc_error(debug, error);
}

// Reader of one FDE's instruction bytes; every read is bounded by the block.
struct InstrReader {
  const U8* p;
  const U8* end;
  // Once false it stays false. Reads past the end yield 0, so callers test it after decoding
  // instead of before each byte.
  bool ok = true;

  U8 Byte() {
    if (p >= end) {
      ok = false;
      return 0;
    }
    return *p++;
  }
  void Skip(U64 n) {
    // Compares with the bytes left instead of advancing first, so a huge length from the data
    // cannot carry the pointer past the block.
    if (static_cast<U64>(end - p) < n) {
      ok = false;
      p = end;
    } else {
      p += n;
    }
  }
  // At most 9 groups of 7 bits are accumulated into 32 bits; further groups are skipped.
  U32 Uleb(U32* bitsOut = nullptr, U8* lastOut = nullptr) {
    // Seven bits per byte, lowest first: 0x80 0x02 gives 0 + (2 << 7) = 256, with 14 bits read.
    U32 value = 0, shift = 0, groups = 0;
    U8 b = 0;
    do {
      b = Byte();
      if (!ok) return 0;
      if (groups < 9 && shift < 32) value |= static_cast<U32>(b & 0x7F) << shift;
      if (groups < 9) shift += 7;
      ++groups;
    } while (b & 0x80);
    if (bitsOut) *bitsOut = shift;
    if (lastOut) *lastOut = b;
    return value;
  }
  I32 Sleb() {
    U32 bits = 0;
    U8 last = 0;
    U32 value = Uleb(&bits, &last);
    // Bit 0x40 of the last byte is the sign. The single byte 0x78 gives 7 bits and becomes
    // 0xFFFFFFF8, or -8. From 32 bits on the value is already full, and shifting by that much
    // would be undefined.
    if (bits < 32 && (last & 0x40)) value |= ~0u << bits;
    return static_cast<I32>(value);
  }
};

// All ones is the marker for no address. False covers both a PC without an entry and a libdwarf
// error, whose object is released here.
bool FindFde(ELF_FILE* file, U64 pc, Dwarf_Fde* fde) {
  if (!ELF_IsFileInSlot(file) || pc == kAllOnes || !file->dwarf.debug) return false;
  Dwarf_Fde* fdes = ELF_GetFrameEntries(file);
  if (!fdes) return false;
  Dwarf_Addr low = 0, high = 0;
  Dwarf_Error error = nullptr;
  int res = dwarf_get_fde_at_pc(fdes, pc, fde, &low, &high, &error);
  if (res == DW_DLV_ERROR) DropError(file->dwarf.debug, error);
  return res == DW_DLV_OK;
}

// The factor by which the CIE scales signed offsets. If it cannot be read, 1 leaves the operands
// as they stand.
I64 DataAlignment(ELF_FILE* file, Dwarf_Fde fde) {
  Dwarf_Cie cie = nullptr;
  Dwarf_Error error = nullptr;
  if (dwarf_get_cie_of_fde(fde, &cie, &error) != DW_DLV_OK || !cie) {
    DropError(file->dwarf.debug, error);
    return 1;
  }
  Dwarf_Unsigned bytes = 0, codeAlign = 0, initLength = 0;
  Dwarf_Small version = 0;
  char* augmenter = nullptr;
  Dwarf_Signed dataAlign = 0;
  Dwarf_Half raRule = 0, offsetSize = 0;
  Dwarf_Ptr init = nullptr;
  error = nullptr;
  if (dwarf_get_cie_info_b(cie, &bytes, &version, &augmenter, &codeAlign, &dataAlign, &raRule, &init,
                           &initLength, &offsetSize, &error) != DW_DLV_OK) {
    DropError(file->dwarf.debug, error);
    return 1;
  }
  return dataAlign;
}

}  // namespace

// The PC only selects the entry; the scan covers all of its instructions, so the result is the
// largest CFA offset they set anywhere in that range. Returns -1 without an entry and 0 if its
// bytes cannot be read.
I32 ELF_GetMaxFrameSize(ELF_FILE* file, U64 pc) {
  Dwarf_Fde fde = nullptr;
  if (!FindFde(file, pc, &fde)) return -1;
  const I64 factor = DataAlignment(file, fde);
  Dwarf_Ptr bytes = nullptr;
  Dwarf_Unsigned length = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_get_fde_instr_bytes(fde, &bytes, &length, &error) != DW_DLV_OK) {
    DropError(file->dwarf.debug, error);
    return 0;
  }
  const U8* start = static_cast<const U8*>(bytes);
  InstrReader r{start, start ? start + length : start};
  const U32 addressSize = ELF_Is64(file) ? 8 : 4;
  I64 c = 0, highest = 0, lowest = 0;
  while (r.ok && r.p < r.end) {
    U8 op = r.Byte();
    // Here the top two bits are the operation and the low six its operand. Only 0x80 to 0xBF, the
    // offset rule, has a further operand to read.
    if (op >= 0x40) {
      if ((op & 0xC0) == 0x80) r.Uleb();  // offset: the register is in the opcode
    } else {
      switch (op) {
        // No operands. The saved state is not tracked, since returning to an earlier offset cannot
        // lower an extreme already recorded.
        case 0x00:
        case 0x0A:
        case 0x0B:
          break;
        case 0x01:
          r.Skip(addressSize);
          break;
        case 0x02:
          r.Skip(1);
          break;
        case 0x03:
          r.Skip(2);
          break;
        case 0x04:
          r.Skip(4);
          break;
        // A register and a second unsigned operand, read only to reach the next instruction.
        case 0x05:
        case 0x09:
        case 0x14:
          r.Uleb();
          r.Uleb();
          break;
        case 0x0C:
          r.Uleb();
          c = r.Uleb();
          break;
        case 0x0E:
          c = r.Uleb();
          break;
        // An expression gives no constant offset, so its block is skipped and the last offset
        // stays.
        case 0x0F:
          r.Skip(r.Uleb());
          break;
        case 0x10:
        case 0x16:
          r.Uleb();
          r.Skip(r.Uleb());
          break;
        case 0x11:
        case 0x15:
          r.Uleb();
          r.Sleb();
          break;
        case 0x12:
          r.Uleb();
          // Signed forms are factored: with a factor of -4, an operand of -8 means an offset of
          // 32.
          c = factor * r.Sleb();
          break;
        case 0x13:
          c = factor * r.Sleb();
          break;
        default:
          // The codes left in this range are 0x06, 0x07, 0x08 and 0x0D, each with one register
          // operand. The last changes only the CFA's register, so the offset stays.
          if (op >= 0x06 && op <= 0x16) r.Uleb();
          break;
      }
    }
    // A truncated instruction ends the scan before its partly read offset is counted.
    if (!r.ok) break;
    if (c > highest) highest = c;
    if (c < lowest) lowest = c;
  }
  // The larger magnitude of either sign counts, capped to fit the result.
  I64 size = -lowest > highest ? -lowest : highest;
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<I32>(size);
}

I32 ELF_GetReturnAddrRegister() {
  ELF_FILE* file = ELF_GetCurrentFile();
  if (!file || ELF_IsOpening() || ELF_IsClosing() || !ELF_IsFileReady(file) || file->dwarf.cieCount == 0)
    return -1;
  return static_cast<I32>(file->dwarf.returnAddressRegister);
}

ELF_SYM_LOC ELF_CfiRuleToSymLoc(U8 valueType, U8 offsetRelevant, U32 column, U32 reg, I64 offset) {
  ELF_SYM_LOC loc = {};
  ELF_SYM_LOC_PIECE& p = loc.pieces[0];
  loc.count = 1;
  // libdwarf leaves the register of expression rules at its initial marker, so the same-value
  // marker only means "same value" for a register rule.
  if (reg == ELF_REG_SAME_VALUE && valueType == DW_EXPR_OFFSET) {
    // The caller's value is still in the register itself, so the location names the column and not
    // the marker.
    p.kind = ELF_LOC_REG;
    p.reg = column;
    return loc;
  }
  switch (valueType) {
    case DW_EXPR_OFFSET:
      if (offsetRelevant) {
        // The stack pointer's column carries the CFA rule, whose value is register plus offset.
        // For other columns the same rule means a value saved in memory at that offset from the
        // CFA.
        if (column == ELFW_GetSPRegIndex()) {
          p.kind = ELF_LOC_REG_OFFSET;
          p.reg = reg;
        } else {
          p.kind = ELF_LOC_MEM_CFA_OFFSET;
        }
        p.offset = offset;
      } else {
        p.kind = ELF_LOC_REG;
        p.reg = reg;
      }
      return loc;
    case DW_EXPR_VAL_OFFSET:
      // The value is the CFA plus the offset itself, not what is stored there.
      p.kind = ELF_LOC_CFA_OFFSET;
      p.offset = offset;
      return loc;
    case DW_EXPR_EXPRESSION:
      // Expression rules are not evaluated: the result has no pieces, and a warning goes out.
      ELF_ReportWarning(ELF_ERR_CFA_EXPRESSION);
      return {};
    case DW_EXPR_VAL_EXPRESSION:
      ELF_ReportWarning(ELF_ERR_CFA_VAL_EXPRESSION);
      return {};
    default: {
      char type[16], regText[48];
      Util_SNPrintf(type, sizeof(type), "%u", static_cast<unsigned>(valueType));
      Util_SNPrintf(regText, sizeof(regText), "%u %lld", static_cast<unsigned>(reg),
                    static_cast<long long>(offset));
      ELF_ReportWithArgs(ELF_ERR_CFA_VALUE_TYPE, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING, type, regText);
      return {};
    }
  }
}

// Fills one location per register for the caller's frame and returns how many were written, at
// most ELF_MAX_FRAME_REGISTERS. On 0 the array is untouched.
U32 ELF_GetFrameRegisterLocs(ELF_FILE* file, U64 pc, U32 count, ELF_SYM_LOC* out) {
  if (!ELF_IsFileInSlot(file) || count == 0 || !out || pc == kAllOnes) return 0;
  const U32 n = count < ELF_MAX_FRAME_REGISTERS ? count : ELF_MAX_FRAME_REGISTERS;
  Dwarf_Fde fde = nullptr;
  if (!FindFde(file, pc, &fde)) return 0;
  Dwarf_Debug debug = file->dwarf.debug;
  // libdwarf computes rules only for the columns of its table size; it must cover every register asked.
  dwarf_set_frame_rule_table_size(debug, ELF_MAX_FRAME_REGISTERS);
  Dwarf_Regtable3 table = {};
  table.rt3_reg_table_size = ELF_MAX_FRAME_REGISTERS;
  table.rt3_rules = g_rules;
  Dwarf_Addr rowPc = 0;
  Dwarf_Error error = nullptr;
  // A PC outside the FDE is refused by libdwarf with its own error.
  int res = dwarf_get_fde_info_for_all_regs3(fde, pc, &table, &rowPc, &error);
  if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_get_fde_info_for_all_regs3");
  if (res != DW_DLV_OK) return 0;
  const U32 sp = ELFW_GetSPRegIndex(), pcIndex = ELFW_GetPCRegIndex();
  const U32 ra = file->dwarf.returnAddressRegister;
  // Applies to the CFA rule alone; the other columns are converted with a factor of 1.
  const I64 scale = file->dwarf.cfaOffsetScale ? file->dwarf.cfaOffsetScale : 1;
  auto convert = [](const Dwarf_Regtable_Entry3& rule, U32 column, I64 factor) {
    return ELF_CfiRuleToSymLoc(rule.dw_value_type, rule.dw_offset_relevant != 0, column, rule.dw_regnum,
                               static_cast<I64>(rule.dw_offset_or_block_len) * factor);
  };
  for (U32 i = 0; i < n; ++i) {
    if (i == sp) {
      // The caller's stack pointer is taken to be the CFA.
      out[i] = convert(table.rt3_cfa_rule, i, scale);
    } else if (i == pcIndex) {
      if (ra < ELF_MAX_FRAME_REGISTERS) {
        // The caller's PC is the return address, so this slot takes the rule of that column.
        out[i] = convert(g_rules[ra], ra, 1);
      } else {
        out[i] = {};
        out[i].count = 1;
        out[i].pieces[0].kind = ELF_LOC_REG;
        out[i].pieces[0].reg = ELF_REG_UNDEFINED;
      }
    } else {
      out[i] = convert(g_rules[i], i, 1);
    }
    // The return address register itself holds nothing known about the caller. With ra 14 and the
    // PC at 15, slot 15 gets column 14's rule and slot 14 is undefined; where both are the same
    // column, the rule is kept.
    if (i == ra && i != pcIndex) {
      out[i] = {};
      out[i].count = 1;
      out[i].pieces[0].kind = ELF_LOC_REG;
      out[i].pieces[0].reg = ELF_REG_UNDEFINED;
    }
  }
  return n;
}
