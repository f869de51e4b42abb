/*
 * Decodes DWARF entries straight from the section bytes, one unit at a time, without a libdwarf
 * session. Opening a unit checks its header, fixes its shape (byte order, version, offset and
 * address size) and turns its abbreviation table into a flat list of attribute specs, which each
 * later read of an entry walks. Values land in numbered slots, with text and blocks as pointers
 * into the sections. A unit has to be opened before its entries are read, and its own entry read
 * first if names go through the string offsets table. Input that is damaged or not handled here
 * gives false or -1.
 */
#include "debuginfo/die_scan.h"

#include <dwarf.h>

#include <algorithm>
#include <cstring>

namespace {

// Abbreviation codes above this are not taken: producers number them from 1 up.
constexpr U64 kMaxAbbrevCode = 1u << 16;

// Maps an attribute to its slot in ELF_SCAN_DIE; ELF_SCAN_ATTR_COUNT means the value is skipped,
// not kept. Slots are also bit numbers in the 16-bit present mask, so a slot of 16 or more would
// be lost there.
U8 SlotOf(U64 attr) {
  switch (attr) {
    case DW_AT_name:
      return ELF_SCAN_NAME;
    case DW_AT_declaration:
      return ELF_SCAN_DECLARATION;
    case DW_AT_artificial:
      return ELF_SCAN_ARTIFICIAL;
    case DW_AT_location:
      return ELF_SCAN_LOCATION;
    case DW_AT_low_pc:
      return ELF_SCAN_LOW_PC;
    case DW_AT_high_pc:
      return ELF_SCAN_HIGH_PC;
    case DW_AT_ranges:
      return ELF_SCAN_RANGES;
    case DW_AT_byte_size:
      return ELF_SCAN_BYTE_SIZE;
    case DW_AT_extension:
      return ELF_SCAN_EXTENSION;
    case DW_AT_main_subprogram:
      return ELF_SCAN_MAIN_SUBPROGRAM;
    case DW_AT_specification:
      return ELF_SCAN_SPECIFICATION;
    case DW_AT_abstract_origin:
      return ELF_SCAN_ABSTRACT_ORIGIN;
    case DW_AT_sibling:
      return ELF_SCAN_SIBLING;
    case DW_AT_str_offsets_base:
      return ELF_SCAN_STR_OFFSETS_BASE;
    default:
      return ELF_SCAN_ATTR_COUNT;
  }
}

// These forms hold an index into the string offsets table, so their text can be found only once
// the unit's base in that table is known.
bool IsStrx(U16 form) {
  return form == DW_FORM_strx || form == DW_FORM_strx1 || form == DW_FORM_strx2 || form == DW_FORM_strx3 ||
         form == DW_FORM_strx4;
}

// The text at an offset of a string section, when its terminator is inside the section. A section that ends
// in a terminator has one after every offset inside it: looking for it there read every name twice.
const U8* TextAt(const U8* section, U64 size, U64 offset) {
  // This test also covers an empty section, so size - 1 below cannot wrap.
  if (!section || offset >= size) return nullptr;
  if (section[size - 1] == 0) return section + offset;
  return std::memchr(section + offset, 0, size - offset) ? section + offset : nullptr;
}

}  // namespace

// The byte size of a form in a unit of this shape, or 0xFF when the size has to be read from the
// data. Some sizes follow the unit's address or offset size, so a result must not be reused for a
// unit of another shape.
U8 ELF_ScanFixedSize(U16 form, const ELF_SCAN_SHAPE& u) {
  switch (form) {
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
      return 0;
    case DW_FORM_addr:
      return static_cast<U8>(u.addressSize);
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
      return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
      return 2;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
      return 3;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_ref_sup4:
      return 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
      return 8;
    case DW_FORM_data16:
      return 16;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
      return static_cast<U8>(u.offsetSize);
    // DWARF 2 gave this form the size of an address, later versions that of an offset: with 8-byte
    // addresses and 4-byte offsets it takes 8 bytes in version 2 and 4 from version 3 on.
    case DW_FORM_ref_addr:
      return static_cast<U8>(u.version <= 2 ? u.addressSize : u.offsetSize);
    default:
      return 0xFF;
  }
}

// Moves the cursor past one value. True says only that the form is known: the cursor may have run
// out of bytes on the way, so callers test c.ok as well.
bool ELF_ScanSkipForm(ELF_SCAN_CURSOR& c, U16 form, const ELF_SCAN_SHAPE& u, U32 indirections) {
  const U8 size = ELF_ScanFixedSize(form, u);
  if (size != 0xFF) {
    c.Skip(size);
    return true;
  }
  switch (form) {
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
      // The length prefix is consumed first, then that many bytes: 03 aa bb cc moves the cursor by
      // four.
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
    // The real form stands in the data before the value. The count bounds the recursion, since an
    // indirect form can name another indirect form.
    case DW_FORM_indirect: {
      const U64 real = c.Uleb();
      return c.ok && indirections < 4 && real <= 0xFFFF &&
             ELF_ScanSkipForm(c, static_cast<U16>(real), u, indirections + 1);
    }
    default:
      return false;
  }
}

// Sets the scanner to the unit whose header starts at unitOffset. False leaves it half set, so
// nothing may be read from it until another Open succeeds.
bool ELF_DieScanner::Open(const ELF_SCAN_SECTIONS& sections, U64 unitOffset) {
  s_ = sections;
  abbrevs_.clear();
  specs_.clear();
  // The base belongs to one unit; kept over, it would resolve the next unit's string indexes in
  // the wrong part of the table.
  strOffsetsBaseKnown_ = false;
  if (!s_.info.data || unitOffset >= s_.info.size) return false;
  ELF_SCAN_CURSOR c{s_.info.data, s_.info.size, unitOffset};
  shape_ = {};
  shape_.big = s_.big;
  U64 length = c.Fixed(4, s_.big);
  // A first word of 0xFFFFFFFF announces 64-bit DWARF with the real length in the next 8 bytes;
  // 0xFFFFFFF0 to 0xFFFFFFFE are reserved and refused.
  if (length == 0xFFFFFFFFull) {
    shape_.offsetSize = 8;
    length = c.Fixed(8, s_.big);
  } else if (length >= 0xFFFFFFF0ull) {
    return false;
  }
  // Compared with the bytes left, not added to the position first, so that a huge length cannot
  // wrap around and pass.
  if (!c.ok || length > s_.info.size - c.pos) return false;
  start_ = unitOffset;
  end_ = c.pos + length;
  c.end = end_;
  shape_.version = static_cast<U16>(c.Fixed(2, s_.big));
  U64 abbrevOffset = 0;
  // Up to version 4 the abbreviation offset comes before the address size; version 5 puts a unit
  // type first and swaps the two.
  if (shape_.version >= 2 && shape_.version <= 4) {
    abbrevOffset = c.Fixed(shape_.offsetSize, s_.big);
    shape_.addressSize = static_cast<U16>(c.Fixed(1, s_.big));
  } else if (shape_.version == 5) {
    const U64 unitType = c.Fixed(1, s_.big);
    // Other unit types have further header fields, such as a signature, so the first entry would
    // not start where first_ is set.
    if (unitType != DW_UT_compile && unitType != DW_UT_partial) return false;
    shape_.addressSize = static_cast<U16>(c.Fixed(1, s_.big));
    abbrevOffset = c.Fixed(shape_.offsetSize, s_.big);
  } else {
    return false;
  }
  if (!c.ok || (shape_.addressSize != 4 && shape_.addressSize != 8)) return false;
  first_ = c.pos;
  // Has to come last: ReadAbbrevs works out form sizes from the version, offset size and address
  // size set above.
  return first_ < end_ && ReadAbbrevs(abbrevOffset);
}

// Reads the table up to its closing zero code. abbrevs_ is indexed by code, and each entry names
// its run of specs_ by first and count. Codes that are skipped over stay unknown, and Read refuses
// them.
bool ELF_DieScanner::ReadAbbrevs(U64 offset) {
  if (!s_.abbrev.data || offset >= s_.abbrev.size) return false;
  ELF_SCAN_CURSOR c{s_.abbrev.data, s_.abbrev.size, offset};
  for (;;) {
    const U64 code = c.Uleb();
    if (!c.ok) return false;
    if (code == 0) return true;
    const U64 tag = c.Uleb();
    const U64 children = c.Fixed(1, false);
    // The limit on the code also bounds the resize below, which a single large code would
    // otherwise drive.
    if (!c.ok || code >= kMaxAbbrevCode || tag == 0 || tag > 0xFFFF || children > 1) return false;
    if (code >= abbrevs_.size()) abbrevs_.resize(code + 1);
    Abbrev& a = abbrevs_[code];
    if (a.known) return false;  // a code given twice: which one a reader takes is not this one's to say
    a.known = true;
    a.tag = static_cast<U32>(tag);
    a.children = children != 0;
    a.first = static_cast<U32>(specs_.size());
    for (;;) {
      const U64 attr = c.Uleb();
      const U64 form = c.Uleb();
      if (!c.ok || attr > 0xFFFF || form > 0xFFFF) return false;
      if (attr == 0 && form == 0) break;
      Spec spec = {static_cast<U16>(attr), static_cast<U16>(form), SlotOf(attr),
                   ELF_ScanFixedSize(static_cast<U16>(form), shape_), 0};
      // This constant is stored in the abbreviation table, not in the entry. It must be consumed
      // here even for an attribute that is not kept, or the next pairs would be read out of step.
      if (form == DW_FORM_implicit_const) spec.implicitConst = c.Sleb();
      if (!c.ok) return false;
      // Attributes of fixed size that are not kept are skipped as one run: most of a DIE's attributes are
      // of this kind, and each was a pass of the read's loop.
      const bool skipped = spec.slot == ELF_SCAN_ATTR_COUNT && spec.size != 0xFF;
      // The size test keeps a run from growing into the last spec of the abbreviation before.
      if (skipped && specs_.size() > a.first) {
        Spec& last = specs_.back();
        // The sum has to stay below 0xFF, the mark for no fixed size. Skipped attributes of 4, 1
        // and 8 bytes become one spec of 13; a run of 250 followed by 8 starts a new one.
        if (last.slot == ELF_SCAN_ATTR_COUNT && last.size != 0xFF && last.size + spec.size < 0xFF) {
          last.size = static_cast<U8>(last.size + spec.size);
          continue;
        }
      }
      specs_.push_back(spec);
    }
    a.count = static_cast<U32>(specs_.size()) - a.first;
  }
}

// Finds the text for a string form and the value read with it. The pointer goes into the section
// itself, so it is valid only as long as the section's bytes are.
bool ELF_DieScanner::String(U16 form, U64 value, const U8** text) const {
  switch (form) {
    case DW_FORM_strp:
      *text = TextAt(s_.str.data, s_.str.size, value);
      return *text != nullptr;
    case DW_FORM_line_strp:
      *text = TextAt(s_.lineStr.data, s_.lineStr.size, value);
      return *text != nullptr;
    default: {
      if (!IsStrx(form) || !strOffsetsBaseKnown_ || !s_.strOffsets.data) return false;
      const U64 size = shape_.offsetSize;
      // Counts the whole entries after the base, which also keeps value * size from overflowing: a
      // section of 108 bytes with base 8 and 4-byte offsets has 25, so index 24 passes and 25 does
      // not.
      if (strOffsetsBase_ > s_.strOffsets.size || value >= (s_.strOffsets.size - strOffsetsBase_) / size)
        return false;
      ELF_SCAN_CURSOR c{s_.strOffsets.data, s_.strOffsets.size, strOffsetsBase_ + value * size};
      const U64 offset = c.Fixed(static_cast<U32>(size), s_.big);
      *text = c.ok ? TextAt(s_.str.data, s_.str.size, offset) : nullptr;
      return *text != nullptr;
    }
  }
}

// Returns 1 for an entry, 0 for the null entry that closes a list of children, and -1 when the
// entry cannot be decoded here. After 0 only offset and end are new; tag, children and attributes
// are still those of the read before.
int ELF_DieScanner::Read(U64 pos, ELF_SCAN_DIE* out) {
  if (pos < first_ || pos >= end_) return -1;
  ELF_SCAN_CURSOR c{s_.info.data, end_, pos};
  const U64 code = c.Uleb();
  if (!c.ok) return -1;
  out->offset = pos;
  if (code == 0) {
    out->end = c.pos;
    return 0;
  }
  if (code >= abbrevs_.size() || !abbrevs_[code].known) return -1;
  const Abbrev& a = abbrevs_[code];
  out->tag = a.tag;
  out->children = a.children;
  // Clears just the slots the last read filled, taking the lowest set bit each turn: 0b101 clears
  // slots 0 and 2. Callers that reuse an entry must therefore leave present and attrs in step.
  for (U16 bits = out->present; bits != 0; bits &= bits - 1) out->attrs[__builtin_ctz(bits)] = {};
  out->present = 0;
  const bool big = shape_.big;
  for (U32 i = 0; i < a.count; ++i) {
    const Spec& spec = specs_[a.first + i];
    if (spec.form == DW_FORM_indirect) return -1;
    // An attribute given twice keeps its first value; the second is skipped like one without a
    // slot.
    if (spec.slot == ELF_SCAN_ATTR_COUNT || out->attrs[spec.slot].form != 0) {
      if (spec.size != 0xFF) {
        // This path moves the cursor directly, so it checks the unit's end itself. The size may be
        // that of a whole merged run.
        if (spec.size > end_ - c.pos) return -1;
        c.pos += spec.size;
      } else if (!ELF_ScanSkipForm(c, spec.form, shape_) || !c.ok) {
        return -1;
      }
      continue;
    }
    ELF_SCAN_VALUE v = {spec.form, 0, nullptr};
    switch (spec.form) {
      case DW_FORM_addr:
      case DW_FORM_data1:
      case DW_FORM_data2:
      case DW_FORM_data4:
      case DW_FORM_data8:
      case DW_FORM_flag:
      case DW_FORM_sec_offset:
      case DW_FORM_ref_sig8:
      case DW_FORM_strx1:
      case DW_FORM_strx2:
      case DW_FORM_strx3:
      case DW_FORM_strx4:
      case DW_FORM_addrx1:
      case DW_FORM_addrx2:
      case DW_FORM_addrx3:
      case DW_FORM_addrx4:
        v.value = c.Fixed(spec.size, big);
        break;
      case DW_FORM_data16:
        v.data = s_.info.data + c.pos;
        c.Skip(16);
        break;
      case DW_FORM_sdata:
        // The sign survives as two's complement bits: -1 is stored as all ones.
        v.value = static_cast<U64>(c.Sleb());
        break;
      case DW_FORM_udata:
      case DW_FORM_strx:
      case DW_FORM_addrx:
      case DW_FORM_loclistx:
      case DW_FORM_rnglistx:
        v.value = c.Uleb();
        break;
      case DW_FORM_implicit_const:
        v.value = static_cast<U64>(spec.implicitConst);
        break;
      case DW_FORM_flag_present:
        v.value = 1;
        break;
      case DW_FORM_ref1:
      case DW_FORM_ref2:
      case DW_FORM_ref4:
      case DW_FORM_ref8:
      case DW_FORM_ref_udata: {
        const U64 rel = spec.form == DW_FORM_ref_udata ? c.Uleb() : c.Fixed(spec.size, big);
        // These references count from the unit's header, and one past the unit is refused. Stored
        // values are section offsets: 0x2d in a unit at 0x100 becomes 0x12d.
        if (rel >= end_ - start_) return -1;
        v.value = start_ + rel;
        break;
      }
      // Already a section offset, and it may lead into another unit, so it is checked against the
      // section and not the unit.
      case DW_FORM_ref_addr:
        v.value = c.Fixed(spec.size, big);
        if (v.value >= s_.info.size) return -1;
        break;
      case DW_FORM_strp:
      case DW_FORM_line_strp: {
        v.value = c.Fixed(spec.size, big);
        const U8* text = nullptr;
        if (!c.ok || !String(spec.form, v.value, &text)) return -1;
        v.data = text;
        break;
      }
      case DW_FORM_string: {
        // The terminator has to lie inside the unit, so whoever uses the text can read up to it
        // without a length.
        const void* nul = c.pos < end_ ? std::memchr(s_.info.data + c.pos, 0, end_ - c.pos) : nullptr;
        if (!nul) return -1;
        v.data = s_.info.data + c.pos;
        c.pos = static_cast<U64>(static_cast<const U8*>(nul) - s_.info.data) + 1;
        break;
      }
      case DW_FORM_block1:
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block:
      case DW_FORM_exprloc:
        // For blocks, value is the length and data the first byte after the length prefix.
        v.value = spec.form == DW_FORM_block1   ? c.Fixed(1, big)
                  : spec.form == DW_FORM_block2 ? c.Fixed(2, big)
                  : spec.form == DW_FORM_block4 ? c.Fixed(4, big)
                                                : c.Uleb();
        v.data = s_.info.data + c.pos;
        c.Skip(v.value);
        break;
      default:
        return -1;  // supplementary and alternate files, split units' index forms
    }
    // One check for all the forms above: a value cut off by the unit's end is not stored.
    if (!c.ok) return -1;
    out->attrs[spec.slot] = v;
    out->present |= static_cast<U16>(1u << spec.slot);
  }
  out->end = c.pos;
  // A unit's string offsets base comes with its own DIE, which may name itself before giving it.
  ELF_SCAN_VALUE& base = out->attrs[ELF_SCAN_STR_OFFSETS_BASE];
  // Only the unit's first entry sets the base. Until it has been read, entries whose names use
  // string indexes give -1.
  if (pos == first_ && base.form == DW_FORM_sec_offset) {
    strOffsetsBase_ = base.value;
    strOffsetsBaseKnown_ = true;
  }
  ELF_SCAN_VALUE& name = out->attrs[ELF_SCAN_NAME];
  // Index names wait until the whole entry is read, because the base may come after the name in
  // the same entry.
  if (IsStrx(name.form)) {
    const U8* text = nullptr;
    if (!String(name.form, name.value, &text)) return -1;
    name.data = text;
  }
  return 1;
}

// Appends the list at a section offset of .debug_rnglists to pieces as (start, end) pairs; base is
// the unit's base address for offset pairs. On false, pieces is as it was before the call.
bool ELF_DieScanner::RangeList(U64 offset, U64 base, std::vector<U64>* pieces) {
  if (!s_.rnglists.data) return false;
  // The index of tables belongs to the section, not the unit, so it outlives Open and is rebuilt
  // only when the section's data pointer changes.
  if (rnglistsOf_ != s_.rnglists.data) {
    rnglistsOf_ = s_.rnglists.data;
    rnglistTables_.clear();
    ELF_SCAN_CURSOR c{s_.rnglists.data, s_.rnglists.size, 0};
    while (c.pos < s_.rnglists.size) {
      U32 offsetSize = 4;
      U64 length = c.Fixed(4, s_.big);
      if (length == 0xFFFFFFFFull) {
        offsetSize = 8;
        length = c.Fixed(8, s_.big);
      }
      // The fields after the length take 8 bytes (2 + 1 + 1 + 4), so a shorter table cannot be
      // whole. Stopping here keeps the tables already found.
      if (!c.ok || length < 8 || length > s_.rnglists.size - c.pos) break;
      const U64 end = c.pos + length;
      const U64 version = c.Fixed(2, s_.big);
      const U64 addressSize = c.Fixed(1, s_.big);
      const U64 segmentSize = c.Fixed(1, s_.big);
      const U64 offsetCount = c.Fixed(4, s_.big);
      if (!c.ok || version != 5 || addressSize != shape_.addressSize || segmentSize != 0 ||
          offsetCount > (end - c.pos) / offsetSize)
        break;
      // Holds where the lists start, past the header and offset array, and where the table ends: a
      // 32-bit table at 0 with two offsets starts its lists at 4 + 8 + 8 = 20. Tables are added in
      // section order, which the binary search below needs.
      rnglistTables_.emplace_back(c.pos + offsetCount * offsetSize, end);
      c.pos = end;
    }
  }
  // Finds the first table that starts after the offset; the one before it is the candidate. With
  // tables (12, 40) and (52, 90), offset 45 steps back to the first and is refused, as it lies in
  // the second one's header.
  auto table = std::upper_bound(rnglistTables_.begin(), rnglistTables_.end(), offset,
                                [](U64 o, const std::pair<U64, U64>& t) { return o < t.first; });
  if (table == rnglistTables_.begin()) return false;
  --table;
  if (offset >= table->second) return false;
  ELF_SCAN_CURSOR c{s_.rnglists.data, table->second, offset};
  const size_t before = pieces->size();
  auto add = [&](U64 start, U64 end) {
    pieces->push_back(start);
    pieces->push_back(end);
  };
  const U32 a = shape_.addressSize;
  for (;;) {
    const U64 kind = c.Fixed(1, false);
    if (!c.ok) break;
    switch (kind) {
      case DW_RLE_end_of_list:
        return true;
      // Replaces the base for the offset pairs that follow, up to the next such entry.
      case DW_RLE_base_address:
        base = c.Fixed(a, s_.big);
        continue;
      case DW_RLE_offset_pair: {
        const U64 start = c.Uleb();
        const U64 end = c.Uleb();
        // With base 0x1000, the pair 0x10, 0x20 gives 0x1010 to 0x1020. The other two kinds below
        // hold full addresses and ignore the base.
        add(base + start, base + end);
        continue;
      }
      case DW_RLE_start_end: {
        const U64 start = c.Fixed(a, s_.big);
        const U64 end = c.Fixed(a, s_.big);
        add(start, end);
        continue;
      }
      case DW_RLE_start_length: {
        const U64 start = c.Fixed(a, s_.big);
        const U64 length = c.Uleb();
        add(start, start + length);
        continue;
      }
      default:
        break;  // address indexes, or no entry kind at all
    }
    // Handled kinds continue or return, so only the default case gets here and leaves the loop.
    break;
  }
  // Drops the pairs of a list that could not be read to its end, so that a partial list is not
  // taken for a full one.
  pieces->resize(before);
  return false;
}
