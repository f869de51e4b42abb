// The way past a damaged sibling link: the DIEs after a DIE are read one after the other, each skipped
// by the sizes of its attributes' forms as libdwarf gives them, as a reader does that never follows
// DW_AT_sibling. libdwarf reads every DIE; only the step from one DIE to the next is counted here.
#include "debuginfo/die_order.h"

#include <dwarf.h>

#include <algorithm>

namespace {

constexpr U32 kMaxDepth = 4096;

struct Cursor {
  const U8* bytes;
  U64 end;  // the unit's end: nothing at or past it is read
  U64 pos;
  bool ok = true;
  U64 Uleb() {
    U64 value = 0;
    for (U32 shift = 0;; shift += 7) {
      if (pos >= end || shift > 63) {
        ok = false;
        return 0;
      }
      const U8 b = bytes[pos++];
      value |= static_cast<U64>(b & 0x7F) << shift;
      if (!(b & 0x80)) return value;
    }
  }
  void Skip(U64 n) {
    if (n > end - pos)
      ok = false;
    else
      pos += n;
  }
  U64 Fixed(U32 n, bool big) {
    if (n > end - pos) {
      ok = false;
      return 0;
    }
    U64 v = 0;
    for (U32 i = 0; i < n; ++i)
      v = big ? (v << 8 | bytes[pos + i]) : (v | static_cast<U64>(bytes[pos + i]) << (8 * i));
    pos += n;
    return v;
  }
};

struct UnitShape {
  U16 version = 0;
  U16 offsetSize = 4;
  U16 addressSize = 4;
  bool big = false;
};

// Skips one attribute value of a form; false for a form this reader does not know.
bool SkipForm(Cursor& c, U16 form, const UnitShape& u, U32 indirections = 0) {
  switch (form) {
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
      return true;
    case DW_FORM_addr:
      c.Skip(u.addressSize);
      return true;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
      c.Skip(1);
      return true;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
      c.Skip(2);
      return true;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
      c.Skip(3);
      return true;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_ref_sup4:
      c.Skip(4);
      return true;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
      c.Skip(8);
      return true;
    case DW_FORM_data16:
      c.Skip(16);
      return true;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
      c.Skip(u.offsetSize);
      return true;
    case DW_FORM_ref_addr:
      c.Skip(u.version <= 2 ? u.addressSize : u.offsetSize);
      return true;
    case DW_FORM_udata:
    case DW_FORM_sdata:
    case DW_FORM_ref_udata:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
      c.Uleb();
      return true;
    case DW_FORM_string:
      while (c.ok && c.Fixed(1, false) != 0) {
      }
      return true;
    case DW_FORM_block1:
      c.Skip(c.Fixed(1, u.big));
      return true;
    case DW_FORM_block2:
      c.Skip(c.Fixed(2, u.big));
      return true;
    case DW_FORM_block4:
      c.Skip(c.Fixed(4, u.big));
      return true;
    case DW_FORM_block:
    case DW_FORM_exprloc:
      c.Skip(c.Uleb());
      return true;
    case DW_FORM_indirect: {
      const U64 real = c.Uleb();
      return c.ok && indirections < 4 && real <= 0xFFFF &&
             SkipForm(c, static_cast<U16>(real), u, indirections + 1);
    }
    default:
      return false;
  }
}

// The offset just past a DIE that starts at the cursor; 0 when it cannot be counted.
U64 DieEnd(Cursor& c, Dwarf_Debug debug, Dwarf_Die die, const UnitShape& u) {
  const U64 start = c.pos;
  c.Uleb();  // the abbreviation code
  Dwarf_Attribute* attrs = nullptr;
  Dwarf_Signed count = 0;
  Dwarf_Error error = nullptr;
  const int res = dwarf_attrlist(die, &attrs, &count, &error);
  if (res == DW_DLV_ERROR) {
    dwarf_dealloc_error(debug, error);
    return 0;
  }
  bool known = true;
  for (Dwarf_Signed i = 0; i < count; ++i) {
    Dwarf_Half form = 0;
    error = nullptr;
    if (known && dwarf_whatform_direct(attrs[i], &form, &error) == DW_DLV_OK)
      known = SkipForm(c, form, u);
    else
      known = false;
    if (error) dwarf_dealloc_error(debug, error);
    dwarf_dealloc_attribute(attrs[i]);
  }
  if (attrs) dwarf_dealloc(debug, attrs, DW_DLA_LIST);
  return known && c.ok && c.pos > start ? c.pos : 0;
}

bool HasChildren(Dwarf_Die die) {
  Dwarf_Half flag = 0;
  return dwarf_die_abbrev_children_flag(die, &flag) == DW_DLV_OK && flag != 0;
}

Dwarf_Die ReadAt(Dwarf_Debug debug, U64 offset, bool isInfo) {
  Dwarf_Die die = nullptr;
  Dwarf_Error error = nullptr;
  const int res = dwarf_offdie_b(debug, offset, isInfo, &die, &error);
  if (res == DW_DLV_ERROR) dwarf_dealloc_error(debug, error);
  return res == DW_DLV_OK ? die : nullptr;
}

}  // namespace

U64 ELF_FindInOrder(Dwarf_Debug debug, Dwarf_Die die, bool isInfo, bool child, const U8* bytes, U64 size,
                    bool bigEndian) {
  if (!debug || !die || !bytes) return 0;
  Dwarf_Off offset = 0, unitStart = 0, unitLength = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_dieoffset(die, &offset, &error) != DW_DLV_OK ||
      dwarf_die_CU_offset_range(die, &unitStart, &unitLength, &error) != DW_DLV_OK) {
    if (error) dwarf_dealloc_error(debug, error);
    return 0;
  }
  UnitShape u;
  u.big = bigEndian;
  if (dwarf_get_version_of_die(die, &u.version, &u.offsetSize) != DW_DLV_OK) return 0;
  error = nullptr;
  if (dwarf_get_die_address_size(die, &u.addressSize, &error) != DW_DLV_OK) {
    if (error) dwarf_dealloc_error(debug, error);
    return 0;
  }
  const U64 unitEnd = std::min<U64>(unitStart + unitLength, size);
  if (offset >= unitEnd) return 0;
  Cursor c{bytes, unitEnd, offset};
  const U64 end = DieEnd(c, debug, die, u);
  if (end == 0) return 0;
  if (!HasChildren(die)) return !child && end < unitEnd && c.Uleb() != 0 && c.ok ? end : 0;
  if (child) {
    // The first child, unless the list of children is empty (a null entry at once).
    Cursor first{bytes, unitEnd, end};
    return first.Uleb() != 0 && first.ok ? end : 0;
  }
  // Past the children: every DIE with children opens a list that a null entry closes.
  c.pos = end;
  for (U32 depth = 1; depth > 0;) {
    const U64 at = c.pos;
    const U64 code = c.Uleb();
    if (!c.ok) return 0;
    if (code == 0) {
      --depth;
      continue;
    }
    Dwarf_Die next = ReadAt(debug, at, isInfo);
    if (!next) return 0;
    c.pos = at;
    const U64 nextEnd = DieEnd(c, debug, next, u);
    const bool opens = HasChildren(next);
    dwarf_dealloc_die(next);
    if (nextEnd == 0) return 0;
    if (opens && ++depth > kMaxDepth) return 0;
  }
  // The sibling, unless a null entry closes the list here.
  const U64 sibling = c.pos;
  if (sibling >= unitEnd) return 0;
  return c.Uleb() != 0 && c.ok ? sibling : 0;
}
