// Unit-by-unit walk of the checked DWARF sections, bounds-checked at every read.
#include "debuginfo/dwarf_section_check.h"

#include <cstring>

namespace {

struct Reader {
  const U8* p;
  const U8* end;
  bool big;
  bool ok = true;

  bool Need(U64 n) {
    if (!ok || static_cast<U64>(end - p) < n) ok = false;
    return ok;
  }
  U64 Fixed(U32 n) {
    if (!Need(n)) return 0;
    U64 v = 0;
    for (U32 i = 0; i < n; ++i) v = big ? (v << 8) | p[i] : v | static_cast<U64>(p[i]) << (8 * i);
    p += n;
    return v;
  }
  U64 Uleb() {
    U64 v = 0;
    for (U32 shift = 0;; shift += 7) {
      if (!Need(1)) return 0;
      U8 b = *p++;
      if (shift < 64) v |= static_cast<U64>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
      if (shift > 63) {
        ok = false;
        return 0;
      }
    }
  }
  void Skip(U64 n) {
    if (Need(n)) p += n;
  }
};

enum Kind { kLine, kStrOffsets, kAddr, kRngLists, kLocLists, kOther };

Kind KindOf(const char* name) {
  if (!name) return kOther;
  if (std::strcmp(name, ".debug_line") == 0) return kLine;
  if (std::strcmp(name, ".debug_str_offsets") == 0) return kStrOffsets;
  if (std::strcmp(name, ".debug_addr") == 0) return kAddr;
  if (std::strcmp(name, ".debug_rnglists") == 0) return kRngLists;
  if (std::strcmp(name, ".debug_loclists") == 0) return kLocLists;
  return kOther;
}

// No target has one-byte addresses, and libdwarf frees a range-list unit that has them twice.
bool ValidAddressSize(U64 size) { return size == 2 || size == 4 || size == 8; }

// One list from r.p: every entry up to its end-of-list entry must fit before r.end.
bool CheckList(Reader r, bool locations, U32 addressSize) {
  for (;;) {
    U8 code = static_cast<U8>(r.Fixed(1));
    if (!r.ok) return false;
    if (code == 0) return true;
    bool expression = false;
    if (locations) {
      switch (code) {
        case 1:  // base_addressx
          r.Uleb();
          break;
        case 2:  // startx_endx
        case 3:  // startx_length
        case 4:  // offset_pair
          r.Uleb();
          r.Uleb();
          expression = true;
          break;
        case 5:  // default_location
          expression = true;
          break;
        case 6:  // base_address
          r.Skip(addressSize);
          break;
        case 7:  // start_end
          r.Skip(2ull * addressSize);
          expression = true;
          break;
        case 8:  // start_length
          r.Skip(addressSize);
          r.Uleb();
          expression = true;
          break;
        default:
          return false;
      }
      if (expression) r.Skip(r.Uleb());
    } else {
      switch (code) {
        case 1:  // base_addressx
          r.Uleb();
          break;
        case 2:  // startx_endx
        case 3:  // startx_length
        case 4:  // offset_pair
          r.Uleb();
          r.Uleb();
          break;
        case 5:  // base_address
          r.Skip(addressSize);
          break;
        case 6:  // start_end
          r.Skip(2ull * addressSize);
          break;
        case 7:  // start_length
          r.Skip(addressSize);
          r.Uleb();
          break;
        default:
          return false;
      }
    }
    if (!r.ok) return false;
  }
}

// One unit starting at r.p whose body ends at unitEnd; true when its header (and, for the list
// sections, every entry) fits.
bool CheckUnit(Kind kind, Reader r, U32 offsetSize) {
  U64 version = r.Fixed(2);
  if (!r.ok) return false;
  switch (kind) {
    case kLine: {
      if (version < 2 || version > 5) return false;
      if (version >= 5) {
        if (!ValidAddressSize(r.Fixed(1))) return false;
        r.Fixed(1);  // segment selector size
      }
      U64 headerLength = r.Fixed(offsetSize);
      return r.ok && headerLength <= static_cast<U64>(r.end - r.p);
    }
    case kStrOffsets:
      if (version != 5) return false;
      r.Fixed(2);  // padding
      return r.ok && static_cast<U64>(r.end - r.p) % offsetSize == 0;
    case kAddr: {
      if (version != 5) return false;
      U64 size = r.Fixed(1);
      U64 segment = r.Fixed(1);
      return r.ok && ValidAddressSize(size) && segment == 0 && static_cast<U64>(r.end - r.p) % size == 0;
    }
    case kRngLists:
    case kLocLists: {
      if (version != 5) return false;
      U64 size = r.Fixed(1);
      U64 segment = r.Fixed(1);
      U64 offsets = r.Fixed(4);
      if (!r.ok || !ValidAddressSize(size) || segment != 0) return false;
      // The entries themselves are checked list by list (ELF_CheckDwarfList): gcc keeps location
      // view pairs between them, so a unit is no plain sequence of entries.
      return offsets <= static_cast<U64>(r.end - r.p) / offsetSize;
    }
    default:
      return true;
  }
}

}  // namespace

bool ELF_IsCheckedDwarfSection(const char* name) { return KindOf(name) != kOther; }

U64 ELF_CheckDwarfSection(const char* name, const U8* data, U64 size, bool bigEndian) {
  Kind kind = KindOf(name);
  if (kind == kOther || !data) return size;
  U64 at = 0;
  while (at < size) {
    Reader r{data + at, data + size, bigEndian};
    U32 offsetSize = 4;
    U64 length = r.Fixed(4);
    if (length == 0xFFFFFFFFull) {
      offsetSize = 8;
      length = r.Fixed(8);
    } else if (length >= 0xFFFFFFF0ull) {
      return at;
    }
    if (!r.ok || length > static_cast<U64>(r.end - r.p)) return at;
    // Padding between units of .debug_line is not allowed; a zero length ends the usable data.
    if (length == 0) return at;
    Reader unit{r.p, r.p + length, bigEndian};
    if (!CheckUnit(kind, unit, offsetSize)) return at;
    at = static_cast<U64>(r.p + length - data);
  }
  return size;
}

bool ELF_CheckDwarfList(const char* name, const U8* data, U64 size, U64 offset, bool bigEndian,
                        U32 addressSize) {
  Kind kind = KindOf(name);
  if (kind != kRngLists && kind != kLocLists) return true;
  if (!data || offset >= size) return false;
  // The list must end inside the unit that holds it.
  U64 at = 0;
  while (at < size) {
    Reader r{data + at, data + size, bigEndian};
    U64 length = r.Fixed(4);
    if (length == 0xFFFFFFFFull) length = r.Fixed(8);
    if (!r.ok || length == 0 || length > static_cast<U64>(r.end - r.p)) return false;
    U64 unitEnd = static_cast<U64>(r.p - data) + length;
    if (offset < unitEnd) {
      if (offset < static_cast<U64>(r.p - data) + 8) return false;  // inside the header
      U32 unitAddressSize = data[r.p - data + 2];
      return CheckList(Reader{data + offset, data + unitEnd, bigEndian}, kind == kLocLists,
                       ValidAddressSize(unitAddressSize) ? unitAddressSize : addressSize);
    }
    at = unitEnd;
  }
  return false;
}
