// The way past a damaged sibling link: the DIEs after a DIE are read one after the other, each skipped
// by the sizes of its attributes' forms as libdwarf gives them, as a reader does that never follows
// DW_AT_sibling. libdwarf reads every DIE; only the step from one DIE to the next is counted here.
#include "debuginfo/die_order.h"

#include <dwarf.h>

#include <algorithm>

#include "debuginfo/die_scan.h"

namespace {

constexpr U32 kMaxDepth = 4096;

// The offset just past a DIE that starts at the cursor; 0 when it cannot be counted.
U64 DieEnd(ELF_SCAN_CURSOR& c, Dwarf_Debug debug, Dwarf_Die die, const ELF_SCAN_SHAPE& u) {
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
      known = ELF_ScanSkipForm(c, form, u);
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
  ELF_SCAN_SHAPE u;
  u.big = bigEndian;
  if (dwarf_get_version_of_die(die, &u.version, &u.offsetSize) != DW_DLV_OK) return 0;
  error = nullptr;
  if (dwarf_get_die_address_size(die, &u.addressSize, &error) != DW_DLV_OK) {
    if (error) dwarf_dealloc_error(debug, error);
    return 0;
  }
  const U64 unitEnd = std::min<U64>(unitStart + unitLength, size);
  if (offset >= unitEnd) return 0;
  ELF_SCAN_CURSOR c{bytes, unitEnd, offset};
  const U64 end = DieEnd(c, debug, die, u);
  if (end == 0) return 0;
  if (!HasChildren(die)) return !child && end < unitEnd && c.Uleb() != 0 && c.ok ? end : 0;
  if (child) {
    // The first child, unless the list of children is empty (a null entry at once).
    ELF_SCAN_CURSOR first{bytes, unitEnd, end};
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
