// DIEs read straight from the section bytes: a unit's own abbreviation table and its DIEs one after the
// other, each attribute's value read or skipped by its form. Cheaper by far than a libdwarf handle per
// DIE; whatever this reader does not know makes it give up, and the caller asks libdwarf instead.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/types.h"

struct ELF_SCAN_CURSOR {
  template <typename T>
  U64 Load() {
    T v;
    std::memcpy(&v, bytes + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
  const U8* bytes;
  U64 end;  // nothing at or past it is read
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
  I64 Sleb() {
    U64 value = 0;
    U32 shift = 0;
    for (;; shift += 7) {
      if (pos >= end || shift > 63) {
        ok = false;
        return 0;
      }
      const U8 b = bytes[pos++];
      value |= static_cast<U64>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        if (shift + 7 < 64 && (b & 0x40)) value |= ~0ull << (shift + 7);
        return static_cast<I64>(value);
      }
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
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The common sizes of a little-endian file in one load each.
    if (!big) {
      switch (n) {
        case 1:
          return bytes[pos++];
        case 2:
          return Load<U16>();
        case 4:
          return Load<U32>();
        case 8:
          return Load<U64>();
        default:
          break;
      }
    }
#endif
    for (U32 i = 0; i < n; ++i)
      v = big ? (v << 8 | bytes[pos + i]) : (v | static_cast<U64>(bytes[pos + i]) << (8 * i));
    pos += n;
    return v;
  }
};

struct ELF_SCAN_SHAPE {
  U16 version = 0;
  U16 offsetSize = 4;
  U16 addressSize = 4;
  bool big = false;
};

// The size of a value of a form that has one size in a unit of that shape; 0xFF for the others.
U8 ELF_ScanFixedSize(U16 form, const ELF_SCAN_SHAPE& u);
// Skips one attribute value of a form; false for a form this reader does not know.
bool ELF_ScanSkipForm(ELF_SCAN_CURSOR& c, U16 form, const ELF_SCAN_SHAPE& u, U32 indirections = 0);

struct ELF_SCAN_BYTES {
  const U8* data = nullptr;  // null: the file lacks the section
  U64 size = 0;
};

// The sections a unit's DIEs draw on, as the loader's libdwarf sessions see them (sizes cut where the
// section check cut them).
struct ELF_SCAN_SECTIONS {
  ELF_SCAN_BYTES info, abbrev, str, lineStr, strOffsets, rnglists;
  bool big = false;
};

// The attributes whose values the reader keeps; the others are skipped.
enum ELF_SCAN_ATTR : U8 {
  ELF_SCAN_NAME,
  ELF_SCAN_DECLARATION,
  ELF_SCAN_ARTIFICIAL,
  ELF_SCAN_LOCATION,
  ELF_SCAN_LOW_PC,
  ELF_SCAN_HIGH_PC,
  ELF_SCAN_RANGES,
  ELF_SCAN_BYTE_SIZE,
  ELF_SCAN_EXTENSION,
  ELF_SCAN_MAIN_SUBPROGRAM,
  ELF_SCAN_SPECIFICATION,
  ELF_SCAN_ABSTRACT_ORIGIN,
  ELF_SCAN_SIBLING,
  ELF_SCAN_STR_OFFSETS_BASE,
  ELF_SCAN_ATTR_COUNT
};

// An attribute's own value (the first one, should a DIE repeat it). form 0: the DIE lacks it.
struct ELF_SCAN_VALUE {
  U16 form;
  // Constants and flags as their form holds them (sdata and implicit_const sign-extended), addresses,
  // index forms' indexes, references as .debug_info offsets (unit-relative ones made absolute), block and
  // expression lengths.
  U64 value;
  const U8* data;  // a string's text (its terminator checked), a block's or expression's bytes
};

struct ELF_SCAN_DIE {
  U64 offset = 0;
  U64 end = 0;  // just past its attributes
  U32 tag = 0;
  bool children = false;
  U16 present = 0;  // which attrs are set (cleared again by the next read into this record)
  ELF_SCAN_VALUE attrs[ELF_SCAN_ATTR_COUNT] = {};
};

// One compile unit of .debug_info read from its bytes.
class ELF_DieScanner {
 public:
  // Reads the unit header at an offset and the unit's abbreviations. False for a unit this reader does
  // not take: a header it cannot read, a split, skeleton or type unit, a damaged abbreviation table.
  bool Open(const ELF_SCAN_SECTIONS& sections, U64 unitOffset);
  U64 FirstDie() const { return first_; }
  U64 UnitStart() const { return start_; }
  U64 UnitEnd() const { return end_; }
  const ELF_SCAN_SHAPE& Shape() const { return shape_; }
  // The entry at an offset of the unit: 1 a DIE, 0 a null entry (out->end past it), -1 when it cannot be
  // read here (an unknown code or form, a value past its section, an indirect form, a string of a form
  // this reader does not resolve).
  int Read(U64 pos, ELF_SCAN_DIE* out);
  // The entries of the DWARF 5 range list at an offset of .debug_rnglists, each as (start, end) with
  // offsets from `base` made addresses, to pieces. False, with nothing added, for a list this reader does
  // not take: one outside the section's tables, one that does not end inside its table, an entry that
  // names an address index or is of an unknown kind.
  bool RangeList(U64 offset, U64 base, std::vector<U64>* pieces);

 private:
  struct Spec {
    U16 attr;
    U16 form;
    U8 slot;  // ELF_SCAN_ATTR, or ELF_SCAN_ATTR_COUNT for a skipped attribute
    U8 size;  // of a value of fixed size (of a run of skipped ones: of them all), else 0xFF
    I64 implicitConst;
  };
  struct Abbrev {
    U32 tag = 0;
    bool children = false;
    bool known = false;
    U32 first = 0;
    U32 count = 0;
  };
  bool ReadAbbrevs(U64 offset);
  bool String(U16 form, U64 value, const U8** text) const;

  ELF_SCAN_SECTIONS s_;
  ELF_SCAN_SHAPE shape_;
  U64 start_ = 0, end_ = 0, first_ = 0;
  U64 strOffsetsBase_ = 0;
  bool strOffsetsBaseKnown_ = false;
  std::vector<Abbrev> abbrevs_;  // by code
  std::vector<Spec> specs_;
  // The tables of .debug_rnglists, read once for a section: where each one's entries start and end.
  const U8* rnglistsOf_ = nullptr;
  std::vector<std::pair<U64, U64>> rnglistTables_;
};
