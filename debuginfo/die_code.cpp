// The code ranges and abstract origins of functions and inlined instances, read by the loader threads on
// their own libdwarf sessions exactly as the file's session would answer them (see die_code.h).
#include "debuginfo/die_code.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"

namespace {

std::atomic<bool> g_readDieCode{true};  // read by the loader threads

void DropError(Dwarf_Debug debug, Dwarf_Error error) {
  if (error) dwarf_dealloc_error(debug, error);
}

Dwarf_Half FormIn(Dwarf_Debug debug, Dwarf_Attribute attr) {
  Dwarf_Half form = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_whatform(attr, &form, &error) == DW_DLV_ERROR) DropError(debug, error);
  return form;
}

// The unit base ELF_GetUnitBaseAddr gives an entry of the unit: false when only the session can tell
// (a unit without an own low pc inherits one).
bool UnitBase(Dwarf_Debug debug, Dwarf_Die unitDie, ELF_UNIT_CODE* unit) {
  if (unit->baseState == 0) {
    unit->baseState = -1;
    U32 tag = ELF_GetDieTagIn(debug, unitDie);
    if (tag == DW_TAG_compile_unit) {
      if (Dwarf_Attribute low = ELF_FindOwnAttrIn(debug, unitDie, DW_AT_low_pc, nullptr)) {
        ELF_ReleaseAttr(low);
        bool found = false;
        U64 value = ELF_GetOwnAttrIntIn(debug, unitDie, DW_AT_low_pc, &found);
        unit->base = found && value != ~0ull ? value : 0;
        unit->baseState = 1;
      }
    } else if (tag == DW_TAG_type_unit || tag == DW_TAG_partial_unit || tag == DW_TAG_skeleton_unit) {
      unit->base = 0;
      unit->baseState = 1;
    }
  }
  return unit->baseState == 1;
}

// The pieces of the entry's own range list as ELF_GetDieRanges reads them; false when the session
// would report an error (it then reads them itself, and reports).
bool ReadOwnRanges(Dwarf_Debug debug, Dwarf_Die die, Dwarf_Die unitDie, ELF_UNIT_CODE* unit) {
  Dwarf_Attribute attr = ELF_FindOwnAttrIn(debug, die, DW_AT_ranges, nullptr);
  if (!attr) return true;
  bool ok = false;
  U64 value = ELF_GetOwnAttrIntIn(debug, die, DW_AT_ranges, &ok);
  Dwarf_Half form = FormIn(debug, attr);
  auto add = [&](U64 start, U64 end) {
    if (end < start || start == 0 || end == 0) return;
    unit->pieces.push_back(start);
    unit->pieces.push_back(end);
  };
  bool known = true;
  Dwarf_Half version = 0, offsetSize = 0;
  dwarf_get_version_of_die(die, &version, &offsetSize);
  if (ok && version >= 5 && !ELF_RnglistAttrFits(unit->file, debug, unitDie, form, value, offsetSize)) {
    known = false;  // the session reports it
  } else if (ok && version >= 5) {
    Dwarf_Error error = nullptr;
    if (ELF_ForEachRnglistRange(debug, attr, form, value, &error, add) == DW_DLV_ERROR) {
      DropError(debug, error);
      known = false;
    }
  } else if (ok) {
    known = UnitBase(debug, unitDie, unit);
    U64 base = unit->base;
    Dwarf_Ranges* ranges = nullptr;
    Dwarf_Signed n = 0;
    Dwarf_Unsigned bytes = 0;
    Dwarf_Off real = 0;
    Dwarf_Error error = nullptr;
    int res =
        known ? dwarf_get_ranges_b(debug, value, die, &real, &ranges, &n, &bytes, &error) : DW_DLV_NO_ENTRY;
    if (res == DW_DLV_ERROR) {
      DropError(debug, error);
      known = false;
    }
    if (res == DW_DLV_OK) ELF_ForEachDebugRange(debug, ranges, n, base, add);
  }
  ELF_ReleaseAttr(attr);
  return known;
}

}  // namespace

void ELF_ReadDieCode(Dwarf_Debug debug, Dwarf_Die die, Dwarf_Die unitDie, U64 offset, U32 tag,
                     ELF_UNIT_CODE* unit) {
  if (!g_readDieCode.load(std::memory_order_relaxed) || offset > 0xFFFFFFFFull) return;
  ELF_DIE_CODE c = {};
  c.offset = static_cast<U32>(offset);
  c.tag = static_cast<U16>(tag);
  c.firstPiece = static_cast<U32>(unit->pieces.size() / 2);
  Dwarf_Addr lowPc = 0;
  Dwarf_Error error = nullptr;
  const int low = dwarf_lowpc(die, &lowPc, &error);
  // The origin is asked of inlined instances, and of entries without an own low pc (whose low pc could
  // come through it); a function's own is left to the session. Attribute records cost the session an
  // allocation each: one is made only where the entry has the attribute.
  c.originKind =
      tag != DW_TAG_inlined_subroutine && low != DW_DLV_NO_ENTRY ? ELF_ORIGIN_UNKNOWN : ELF_ORIGIN_NONE;
  if (c.originKind == ELF_ORIGIN_NONE && ELF_HasOwnAttrIn(debug, die, DW_AT_abstract_origin)) {
    if (Dwarf_Attribute origin = ELF_FindOwnAttrIn(debug, die, DW_AT_abstract_origin, nullptr)) {
      if (FormIn(debug, origin) == DW_FORM_ref_sig8) {
        c.originKind = ELF_ORIGIN_UNKNOWN;
      } else {
        bool found = false;
        U64 value = ELF_GetOwnAttrIntIn(debug, die, DW_AT_abstract_origin, &found);
        if (found) {
          c.originKind = ELF_ORIGIN_OFFSET;
          c.origin = static_cast<U32>(value);
        }
      }
      ELF_ReleaseAttr(origin);
    }
  }
  if (low == DW_DLV_ERROR) {
    DropError(debug, error);  // not of an address form: the session decides
  } else if (low == DW_DLV_OK) {
    // ELF_GetDiePcRange: an address, or a length after the low pc of an unsigned constant form (the
    // others, rarer, are left to the session).
    Dwarf_Addr value = 0;
    Dwarf_Half form = 0;
    enum Dwarf_Form_Class formClass = DW_FORM_CLASS_UNKNOWN;
    error = nullptr;
    const int high = dwarf_highpc_b(die, &value, &form, &formClass, &error);
    if (high == DW_DLV_ERROR) DropError(debug, error);
    const bool address =
        form == DW_FORM_addr || form == DW_FORM_addrx || (form >= DW_FORM_addrx1 && form <= DW_FORM_addrx4);
    const bool constant = form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 ||
                          form == DW_FORM_data8 || form == DW_FORM_udata;
    const U64 highPc = address ? value : lowPc + value;
    if (high == DW_DLV_OK && (address || constant) && lowPc < highPc) {
      c.kind = ELF_CODE_PC;
      unit->pieces.push_back(lowPc);
      unit->pieces.push_back(highPc);
    } else if (high == DW_DLV_OK && (address || constant) && !ELF_HasOwnAttrIn(debug, die, DW_AT_ranges)) {
      c.kind = ELF_CODE_PC;  // an empty range (an inlined call optimised away to nothing): no code
    }
  } else {
    const char* name = nullptr;
    error = nullptr;
    int res = dwarf_diename(die, const_cast<char**>(&name), &error);
    if (res == DW_DLV_ERROR) DropError(debug, error);
    c.originOnly = res == DW_DLV_NO_ENTRY && !ELF_HasOwnAttrIn(debug, die, DW_AT_specification) &&
                   !ELF_HasOwnAttrIn(debug, die, DW_AT_declaration);
    if (ReadOwnRanges(debug, die, unitDie, unit)) c.kind = ELF_CODE_RANGES;
  }
  if (c.kind == ELF_CODE_UNKNOWN) unit->pieces.resize(static_cast<size_t>(c.firstPiece) * 2);
  c.pieceCount = static_cast<U32>(unit->pieces.size() / 2) - c.firstPiece;
  unit->code.push_back(c);
}

bool ELF_ReadDieCodeScanned(const ELF_SCAN_DIE& die, ELF_DieScanner* scanner, const ELF_SCAN_VALUE& unitLowPc,
                            ELF_UNIT_CODE* unit) {
  if (!g_readDieCode.load(std::memory_order_relaxed) || die.offset > 0xFFFFFFFFull) return true;
  const U16 version = scanner->Shape().version;
  const ELF_SCAN_VALUE& low = die.attrs[ELF_SCAN_LOW_PC];
  const ELF_SCAN_VALUE& high = die.attrs[ELF_SCAN_HIGH_PC];
  const ELF_SCAN_VALUE& origin = die.attrs[ELF_SCAN_ABSTRACT_ORIGIN];
  const ELF_SCAN_VALUE& ranges = die.attrs[ELF_SCAN_RANGES];
  if (low.form != 0 && low.form != DW_FORM_addr) return false;
  // A DWARF 5 range list at a section offset, in a unit whose base is its own low pc: ReadOwnRanges.
  std::vector<U64> listed;
  if (low.form == 0 && ranges.form != 0 &&
      (version < 5 || ranges.form != DW_FORM_sec_offset || unitLowPc.form != DW_FORM_addr ||
       !scanner->RangeList(ranges.value, unitLowPc.value, &listed)))
    return false;
  // dwarf_highpc_b classes a constant as an offset from DWARF 4 on.
  const bool address = high.form == DW_FORM_addr;
  const bool constant = version >= 4 && (high.form == DW_FORM_data1 || high.form == DW_FORM_data2 ||
                                         high.form == DW_FORM_data4 || high.form == DW_FORM_data8 ||
                                         high.form == DW_FORM_udata);
  if (low.form != 0 && high.form != 0 && !address && !constant) return false;
  ELF_DIE_CODE c = {};
  c.offset = static_cast<U32>(die.offset);
  c.tag = static_cast<U16>(die.tag);
  c.firstPiece = static_cast<U32>(unit->pieces.size() / 2);
  c.originKind = die.tag != DW_TAG_inlined_subroutine && low.form != 0 ? ELF_ORIGIN_UNKNOWN : ELF_ORIGIN_NONE;
  if (c.originKind == ELF_ORIGIN_NONE && origin.form != 0) {
    if (origin.form == DW_FORM_ref_sig8) {
      c.originKind = ELF_ORIGIN_UNKNOWN;
    } else if (origin.form >= DW_FORM_ref1 && origin.form <= DW_FORM_ref_udata) {
      c.originKind = ELF_ORIGIN_OFFSET;
      c.origin = static_cast<U32>(origin.value);
    } else {
      return false;
    }
  }
  if (low.form != 0) {
    const U64 highPc = address ? high.value : low.value + high.value;
    if (high.form != 0 && low.value < highPc) {
      c.kind = ELF_CODE_PC;
      unit->pieces.push_back(low.value);
      unit->pieces.push_back(highPc);
    } else if (high.form != 0 && ranges.form == 0) {
      c.kind = ELF_CODE_PC;  // an empty range: no code, as the session finds
    }
  } else {
    const ELF_SCAN_VALUE& spec = die.attrs[ELF_SCAN_SPECIFICATION];
    c.originOnly =
        die.attrs[ELF_SCAN_NAME].form == 0 && spec.form == 0 && die.attrs[ELF_SCAN_DECLARATION].form == 0;
    // Whether the specification holds a low pc is for the walk of the unit to tell, once it has read it.
    c.specOnly = c.originKind == ELF_ORIGIN_NONE && spec.form >= DW_FORM_ref1 &&
                 spec.form <= DW_FORM_ref_udata && die.attrs[ELF_SCAN_DECLARATION].form == 0;
    for (size_t i = 0; i + 1 < listed.size(); i += 2) {
      if (listed[i + 1] < listed[i] || listed[i] == 0 || listed[i + 1] == 0) continue;
      unit->pieces.push_back(listed[i]);
      unit->pieces.push_back(listed[i + 1]);
    }
    c.kind = ELF_CODE_RANGES;
  }
  c.pieceCount = static_cast<U32>(unit->pieces.size() / 2) - c.firstPiece;
  unit->code.push_back(c);
  return true;
}

namespace {

// The loaded code entries of the file in each slot, a list a unit, by offset. Written by the replay
// and read by the open's function steps, both on the opening thread; ELFW_Lock guards them against a
// reader elsewhere.
struct DieCodeTable {
  const ELF_FILE* file = nullptr;
  std::vector<ELF_UNIT_CODE> units;
  bool sorted = true;
  std::unordered_map<U32, ELF_DIE_ORIGIN> origins;  // by offset
  // The last entry found: the open asks of one entry several times in a row.
  ELF_SYM_HANDLE lastHandle = 0;
  ELF_DIE_CODE* lastCode = nullptr;
  const U64* lastPieces = nullptr;
  // The unit of the last search (once sorted): the open's steps walk the entries mostly in offset order.
  size_t lastUnit = SIZE_MAX;
  size_t lastEntry = SIZE_MAX;  // of the last entry found, in its unit
};

DieCodeTable g_dieCode[2];

DieCodeTable* DieCodeOf(const ELF_FILE* file) {
  I32 slot = ELF_GetFileSlot(file);
  return slot == 0 || slot == 1 ? &g_dieCode[slot] : nullptr;
}

}  // namespace

void ELF_SetReadDieCode(bool on) { g_readDieCode.store(on); }

void ELF_AppendDieCode(ELF_FILE* file, ELF_UNIT_CODE* unit) {
  if (unit->code.empty()) return;
  QMutexLocker lock(&ELFW_Lock);
  DieCodeTable* t = DieCodeOf(file);
  if (!t) return;
  if (t->file != file) {
    *t = DieCodeTable();
    t->file = file;
  }
  // The lists live until the function tree is built: no spare room (a unit's lists are short).
  unit->code.shrink_to_fit();
  unit->pieces.shrink_to_fit();
  if (!t->units.empty() && t->units.back().code.back().offset >= unit->code.front().offset) t->sorted = false;
  t->units.push_back(std::move(*unit));
  t->lastHandle = 0;  // the list of lists may have moved
  t->lastUnit = SIZE_MAX;
  t->lastEntry = SIZE_MAX;
}

ELF_DIE_CODE* ELF_FindDieCode(ELF_SYM_HANDLE handle, ELF_FILE** fileOut, const U64** piecesOut) {
  if (handle == 0 || (handle >> 52) != 0xB23 || (handle & (ELF_HANDLE_RESERVED_BIT | ELF_HANDLE_ELF_BIT)) ||
      !(handle & ELF_DIE_KEY_INFO_BIT) || (handle & ELF_DIE_KEY_OFFSET_MASK) > 0xFFFFFFFFull)
    return nullptr;
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = ELF_GetFileInSlot((handle & ELF_HANDLE_SLOT_BIT) ? 1 : 0);
  DieCodeTable* t = file ? DieCodeOf(file) : nullptr;
  if (!t || t->file != file || t->units.empty() || !ELF_IsFileReady(file) || !file->dwarf.tablesReady)
    return nullptr;
  if (t->lastHandle == handle && t->lastCode) {
    if (fileOut) *fileOut = file;
    if (piecesOut) *piecesOut = t->lastPieces;
    return t->lastCode;
  }
  if (!t->sorted) {
    std::stable_sort(t->units.begin(), t->units.end(), [](const ELF_UNIT_CODE& a, const ELF_UNIT_CODE& b) {
      return a.code.front().offset < b.code.front().offset;
    });
    t->sorted = true;
  }
  const U32 offset = static_cast<U32>(handle & ELF_DIE_KEY_OFFSET_MASK);
  // The last unit whose first entry is not past the offset; a unit's entries come in walk order, by offset.
  auto unit = t->units.end();
  const size_t last = t->lastUnit;
  if (last < t->units.size() && t->units[last].code.front().offset <= offset &&
      (last + 1 == t->units.size() || offset < t->units[last + 1].code.front().offset)) {
    unit = t->units.begin() + static_cast<std::ptrdiff_t>(last);
  } else {
    unit = std::upper_bound(t->units.begin(), t->units.end(), offset,
                            [](U32 o, const ELF_UNIT_CODE& u) { return o < u.code.front().offset; });
    if (unit == t->units.begin()) return nullptr;
    --unit;
    t->lastUnit = static_cast<size_t>(unit - t->units.begin());
  }
  // The entry after the last one found is the likely one (when it is the first at the offset, it is the one
  // the search finds, in whatever unit the last one was).
  auto it = unit->code.end();
  const size_t next = t->lastEntry + 1;
  if (next != 0 && next < unit->code.size() && unit->code[next].offset == offset &&
      unit->code[next - 1].offset < offset)
    it = unit->code.begin() + static_cast<std::ptrdiff_t>(next);
  else
    it = std::lower_bound(unit->code.begin(), unit->code.end(), offset,
                          [](const ELF_DIE_CODE& c, U32 o) { return c.offset < o; });
  if (it == unit->code.end() || it->offset != offset) return nullptr;
  t->lastEntry = static_cast<size_t>(it - unit->code.begin());
  // Only an entry the index holds is one ELF_GetHandleDie makes a DIE of; asking adds no record.
  const U64 key = ELF_DIE_KEY_INFO_BIT | offset;
  if (!ELF_HasDieHandle(file, key)) return nullptr;
  t->lastHandle = handle;
  t->lastCode = &*it;
  t->lastPieces = it->pieceCount ? unit->pieces.data() + static_cast<size_t>(it->firstPiece) * 2 : nullptr;
  if (fileOut) *fileOut = file;
  if (piecesOut) *piecesOut = t->lastPieces;
  return t->lastCode;
}

ELF_SYM_HANDLE ELF_GetDieCodeOrigin(ELF_FILE* file, const ELF_DIE_CODE& code, ELF_DIE_ORIGIN** memoOut) {
  QMutexLocker lock(&ELFW_Lock);
  if (memoOut) *memoOut = nullptr;
  if (code.originKind != ELF_ORIGIN_OFFSET || code.origin == code.offset) return 0;
  DieCodeTable* t = DieCodeOf(file);
  ELF_DIE_ORIGIN* memo = t && t->file == file ? &t->origins[code.origin] : nullptr;
  if (memo && memo->loaded) {
    if (memoOut) *memoOut = memo;
    return memo->handle;
  }
  // An origin the load registered (an inline function's abstract instance) is named by its key, its DIE
  // made when a question needs it; another is made once: later calls of ELF_LoadDie for the offset find
  // the same DIE (or, like this one, none).
  const ELF_DIE_KEY key = ELF_DIE_KEY_INFO_BIT | code.origin;
  ELF_SYM_HANDLE handle = 0;
  if (ELF_HasDieHandle(file, key)) {
    handle = ELF_MakeKeyHandle(file, key);
  } else {
    Dwarf_Die die = ELF_LoadDie(file, code.origin, true);
    handle = die ? ELF_MakeDieHandle(file, die) : 0;
  }
  if (memo) {
    memo->handle = handle;
    memo->loaded = 1;
  }
  if (memoOut) *memoOut = memo;
  return handle;
}

void ELF_DropDieCode(const ELF_FILE* file) {
  QMutexLocker lock(&ELFW_Lock);
  DieCodeTable* t = DieCodeOf(file);
  if (t && t->file == file) *t = DieCodeTable();
}
