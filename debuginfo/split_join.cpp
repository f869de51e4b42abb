// Split units (gcc -gsplit-dwarf) joined to their skeletons before the DWARF load: each skeleton unit whose
// .dwo file (or .dwp package entry) is found and matches its id is replaced, in place, by the split unit
// made an ordinary compile unit of DWARF 5, with the bases its indexed forms need; the split files'
// abbreviations, strings, string offsets and range and location lists are appended to the program's own
// sections. The load then reads the program as if it had never been split.
#include <dwarf.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "debuginfo/die_scan.h"
#include "debuginfo/elf.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/split_units.h"

namespace {

// Turns one skeleton unit plus one split unit into a single unit, working on plain byte buffers
// rather than on a parsed tree. ELF_JoinSplitUnits walks the program's units in order,
// ReadSkeleton extracts the id and file name, FindInPackage or WholeFile fills a SplitSource, and
// JoinUnit appends the result to the vectors of Joined. Bytes values are views that own nothing,
// so the file or section behind them must stay alive while a join uses them. JoinUnit may fail
// after it has appended, and its caller then cuts the vectors back. Only when at least one unit
// was joined does Install put the vectors into the ELF_FILE, and g_report keeps the counts for
// ELF_GetSplitReport.
struct Bytes {
  const U8* data = nullptr;
  U64 size = 0;
};

// A bounded reader: past the end it yields zeros and clears ok.
struct Cursor {
  const U8* begin;
  const U8* p;
  const U8* end;
  bool big;
  // Sticky: no reader sets it back to true, so a caller may make several reads in a row and test
  // it once. A copied cursor has its own flag.
  bool ok = true;

  // A start past the end is clamped to the end, so the pointer stays inside the buffer and later
  // reads fail instead of running off.
  Cursor(Bytes b, U64 at, bool bigEndian)
      : begin(b.data), p(b.data + std::min(at, b.size)), end(b.data + b.size), big(bigEndian) {
    if (at > b.size) ok = false;
  }
  // Counted from the start of the view, not from where the cursor was first placed, so it can be
  // compared with section offsets.
  U64 Pos() const { return static_cast<U64>(p - begin); }
  U64 Left() const { return static_cast<U64>(end - p); }
  void Skip(U64 n) {
    if (Left() < n) {
      ok = false;
      p = end;
    } else {
      p += n;
    }
  }
  // Reads n bytes, at most 8, in the file's byte order: the bytes 34 12 give 0x1234 in a
  // little-endian file and 0x3412 in a big-endian one. A short read consumes the rest of the view.
  U64 Fixed(U32 n) {
    if (Left() < n) {
      ok = false;
      p = end;
      return 0;
    }
    U64 v = 0;
    for (U32 i = 0; i < n; ++i) v = big ? v << 8 | p[i] : v | static_cast<U64>(p[i]) << (8 * i);
    p += n;
    return v;
  }
  U64 Uleb() {
    U64 v = 0;
    for (U32 shift = 0;; shift += 7) {
      if (p >= end) {
        ok = false;
        return 0;
      }
      const U8 b = *p++;
      // Bits beyond the 64th are dropped but their bytes are still consumed, so an overlong number
      // leaves the cursor at the right place.
      if (shift < 64) v |= static_cast<U64>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  I64 Sleb() {
    I64 v = 0;
    U32 shift = 0;
    U8 b = 0;
    do {
      if (p >= end) {
        ok = false;
        return 0;
      }
      b = *p++;
      if (shift < 64) v |= static_cast<I64>(b & 0x7f) << shift;
      shift += 7;
    } while (b & 0x80);
    // Bit 6 of the last byte is the sign; it is spread over the bits not yet filled. The single
    // byte 7e gives 0x7e with shift 7, and or-ing in -128 makes it -2.
    if (shift < 64 && (b & 0x40)) v |= -(static_cast<I64>(1) << shift);
    return v;
  }
  // Returns a pointer into the view, not a copy. A string without its final zero inside the view
  // counts as a failed read, so the result is null or properly terminated.
  const char* Str() {
    const void* zero = std::memchr(p, 0, Left());
    if (!zero) {
      ok = false;
      p = end;
      return nullptr;
    }
    const char* s = reinterpret_cast<const char*>(p);
    p = static_cast<const U8*>(zero) + 1;
    return s;
  }
};

// Appends the low n bytes of v in the given byte order; higher bits are cut off without notice, so
// a caller that can overflow the width has to test first.
void Put(std::vector<U8>* out, U64 v, U32 n, bool big) {
  for (U32 i = 0; i < n; ++i) out->push_back(static_cast<U8>(big ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
}

// Like Put, but overwrites bytes that are already there. It knows no bounds: the caller guarantees
// n bytes at the pointer.
void PutAt(U8* at, U64 v, U32 n, bool big) {
  for (U32 i = 0; i < n; ++i) at[i] = static_cast<U8>(big ? v >> (8 * (n - 1 - i)) : v >> (8 * i));
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes ac 02. The
// loop runs at least once, so 0 is written as one zero byte.
void PutUleb(std::vector<U8>* out, U64 v) {
  do {
    U8 b = v & 0x7f;
    v >>= 7;
    out->push_back(v ? b | 0x80 : b);
  } while (v);
}

void PutSleb(std::vector<U8>* out, I64 v) {
  for (;;) {
    U8 b = v & 0x7f;
    v >>= 7;
    // The number may end only when bit 6 of the last byte already tells the sign. So -2 is the
    // single byte 7e, while 64 needs c0 00, since 40 alone would read back as -64.
    const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    out->push_back(done ? b : b | 0x80);
    if (done) return;
  }
}

struct AttrSpec {
  U32 attr;
  U32 form;
  // The value of a DW_FORM_implicit_const attribute, which is stored in the abbreviation table and
  // takes no bytes in the entry; 0 for other forms.
  I64 implicit;
};

struct Abbrev {
  U32 tag = 0;
  bool children = false;
  std::vector<AttrSpec> attrs;
};

// Keyed by the abbreviation code. The order of iteration is arbitrary, which does no harm because
// each declaration is written out with its code.
typedef std::unordered_map<U64, Abbrev> ABBREVS;

// The abbreviation table at an offset; *maxCode the largest code, *endOut the offset past its final zero.
bool ReadAbbrevs(Bytes table, U64 at, bool big, ABBREVS* out, U64* maxCode, U64* endOut) {
  Cursor c(table, at, big);
  *maxCode = 0;
  while (c.ok) {
    const U64 code = c.Uleb();
    if (!c.ok) return false;
    if (code == 0) {
      *endOut = c.Pos();
      return true;
    }
    Abbrev& a = (*out)[code];
    *maxCode = std::max(*maxCode, code);
    a.tag = static_cast<U32>(c.Uleb());
    a.children = c.Fixed(1) != 0;
    for (;;) {
      const U64 attr = c.Uleb(), form = c.Uleb();
      if (!c.ok) return false;
      // Only a pair of zeros ends the attribute list. The test for ok comes first because a failed
      // read also yields zeros and would look like a proper end.
      if (attr == 0 && form == 0) break;
      // The constant follows its attribute and form in the table, so it must be read here or the
      // next pair would start at the wrong byte.
      const I64 implicit = form == DW_FORM_implicit_const ? c.Sleb() : 0;
      a.attrs.push_back({static_cast<U32>(attr), static_cast<U32>(form), implicit});
    }
  }
  return false;
}

// Offsets are counted from the start of the bytes given to ReadUnit, not from the unit itself.
struct Unit {
  U64 start = 0;  // of the header
  U64 end = 0;    // past the unit
  U64 dieStart = 0;
  U8 offSize = 4;
  U16 version = 0;
  U8 type = 0;
  U8 addrSize = 4;
  U64 abbrevOffset = 0;
  U64 dwoId = 0;
  bool hasId = false;
};

// Reads a unit header of DWARF 2 to 5. After success end lies beyond start, so loops that continue
// at u.end make progress. On false the fields may be half filled and end must not be used to go
// on.
bool ReadUnit(Bytes info, U64 at, bool big, Unit* u) {
  Cursor c(info, at, big);
  u->start = at;
  U64 length = c.Fixed(4);
  u->offSize = 4;
  // This value is the mark of 64-bit DWARF: the real length follows in 8 bytes, and section
  // offsets in the unit are then 8 bytes wide.
  if (length == 0xffffffffull) {
    length = c.Fixed(8);
    u->offSize = 8;
  }
  // Seven bytes is the smallest header after the length: version 2, abbreviation offset 4, address
  // size 1. Testing against Left() keeps end inside the section.
  if (!c.ok || length > c.Left() || length < 7) return false;
  u->end = c.Pos() + length;
  u->version = static_cast<U16>(c.Fixed(2));
  if (u->version < 2 || u->version > 5) return false;
  if (u->version == 5) {
    u->type = static_cast<U8>(c.Fixed(1));
    u->addrSize = static_cast<U8>(c.Fixed(1));
    u->abbrevOffset = c.Fixed(u->offSize);
    if (u->type == DW_UT_skeleton || u->type == DW_UT_split_compile) {
      u->dwoId = c.Fixed(8);
      u->hasId = true;
    } else if (u->type == DW_UT_type || u->type == DW_UT_split_type) {
      // A type unit has an 8-byte signature and the offset of its type before the first entry;
      // they are passed over so that dieStart is right.
      c.Skip(8 + u->offSize);
    }
  } else {
    // Before version 5 the header names no unit type, and the address size comes after the
    // abbreviation offset instead of before it.
    u->type = DW_UT_compile;
    u->abbrevOffset = c.Fixed(u->offSize);
    u->addrSize = static_cast<U8>(c.Fixed(1));
  }
  u->dieStart = c.Pos();
  return c.ok && u->dieStart <= u->end && (u->addrSize == 4 || u->addrSize == 8);
}

// Moves past one attribute value, as the DIE scanner does; false for a form it does not know.
bool SkipForm(Cursor& c, U32 form, const Unit& u) {
  ELF_SCAN_CURSOR scan{c.begin, static_cast<U64>(c.end - c.begin), c.Pos()};
  ELF_SCAN_SHAPE shape;
  shape.version = u.version;
  shape.offsetSize = u.offSize;
  shape.addressSize = u.addrSize;
  shape.big = c.big;
  const bool known = form <= 0xffff && ELF_ScanSkipForm(scan, static_cast<U16>(form), shape);
  if (!scan.ok || scan.pos > scan.end) {
    c.ok = false;
    c.p = c.end;
  } else {
    c.p = c.begin + scan.pos;
  }
  return known;
}

// One attribute of a unit's own entry as read: its value where it is a number.
struct AttrValue {
  AttrSpec spec;
  // The raw range lets JoinUnit copy an attribute's bytes unchanged, even where the form is one
  // whose value is not decoded. It is empty for DW_FORM_implicit_const.
  U64 rawStart;
  U64 rawEnd;
  U64 value = 0;
  // Points into the section's bytes; set only for DW_FORM_string. Strings held elsewhere are
  // fetched by SkeletonString.
  const char* text = nullptr;
};

// Reads the attributes of one entry in the order of its abbreviation. The cursor must stand just
// after the entry's code, and ends at the first byte after the entry.
bool ReadAttrs(Cursor& c, const Abbrev& a, const Unit& u, std::vector<AttrValue>* out) {
  for (const AttrSpec& spec : a.attrs) {
    AttrValue v{spec, c.Pos(), 0};
    // The value is read through a copy, while SkipForm alone moves the real cursor. A form missing
    // from the switch thus keeps the value 0 and still ends at the right place.
    Cursor peek = c;
    switch (spec.form) {
      case DW_FORM_string:
        v.text = peek.Str();
        break;
      case DW_FORM_addr:
        v.value = peek.Fixed(u.addrSize);
        break;
      case DW_FORM_data1:
      case DW_FORM_strx1:
      case DW_FORM_addrx1:
      case DW_FORM_flag:
        v.value = peek.Fixed(1);
        break;
      case DW_FORM_data2:
      case DW_FORM_strx2:
      case DW_FORM_addrx2:
        v.value = peek.Fixed(2);
        break;
      case DW_FORM_strx3:
      case DW_FORM_addrx3:
        v.value = peek.Fixed(3);
        break;
      case DW_FORM_data4:
      case DW_FORM_strx4:
      case DW_FORM_addrx4:
        v.value = peek.Fixed(4);
        break;
      case DW_FORM_data8:
        v.value = peek.Fixed(8);
        break;
      case DW_FORM_udata:
      case DW_FORM_strx:
      case DW_FORM_addrx:
      case DW_FORM_rnglistx:
      case DW_FORM_loclistx:
      case DW_FORM_GNU_addr_index:
      case DW_FORM_GNU_str_index:
        v.value = peek.Uleb();
        break;
      case DW_FORM_sdata:
        v.value = static_cast<U64>(peek.Sleb());
        break;
      case DW_FORM_strp:
      case DW_FORM_line_strp:
      case DW_FORM_sec_offset:
        v.value = peek.Fixed(u.offSize);
        break;
      case DW_FORM_implicit_const:
        v.value = static_cast<U64>(spec.implicit);
        break;
      default:
        break;
    }
    if (!SkipForm(c, spec.form, u)) return false;
    v.rawEnd = c.Pos();
    out->push_back(v);
  }
  return c.ok;
}

// The first match, or null when the attribute is absent. The pointer is into the vector, which
// must not grow while it is in use.
const AttrValue* Find(const std::vector<AttrValue>& attrs, U32 attr) {
  for (const AttrValue& a : attrs)
    if (a.spec.attr == attr) return &a;
  return nullptr;
}

bool IsStrx(U32 form) {
  return form == DW_FORM_strx || form == DW_FORM_strx1 || form == DW_FORM_strx2 || form == DW_FORM_strx3 ||
         form == DW_FORM_strx4 || form == DW_FORM_GNU_str_index;
}

bool IsAddrx(U32 form) {
  return form == DW_FORM_addrx || form == DW_FORM_addrx1 || form == DW_FORM_addrx2 ||
         form == DW_FORM_addrx3 || form == DW_FORM_addrx4 || form == DW_FORM_GNU_addr_index;
}

// The sections of a .dwo file or .dwp package, by name (the first of a name), read from its bytes.
struct SplitFile {
  // The views in sections point into this buffer, so it must neither be changed nor released while
  // a SplitSource made from it is in use.
  QByteArray bytes;
  bool big = false;
  std::map<std::string, Bytes> sections;
  // An absent section and an empty one both come back with size 0, which callers treat alike.
  Bytes Get(const char* name) const {
    auto it = sections.find(name);
    return it == sections.end() ? Bytes{} : it->second;
  }
};

// Reads an ELF file's section table; false (with *why) when the file is no ELF file this reader can take.
bool ReadSplitFile(const QString& path, SplitFile* f, QString* why) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *why = file.errorString();
    return false;
  }
  f->bytes = file.readAll();
  const Bytes all{reinterpret_cast<const U8*>(f->bytes.constData()), static_cast<U64>(f->bytes.size())};
  // 52 bytes is a 32-bit ELF header. Byte 4 gives the class (1 for 32-bit, 2 for 64-bit) and byte
  // 5 the byte order (1 little, 2 big); both are needed before any other field can be read.
  if (all.size < 52 ||
      std::memcmp(all.data,
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      (all.data[4] != 1 && all.data[4] != 2) || (all.data[5] != 1 && all.data[5] != 2)) {
    *why = QStringLiteral("not an ELF file");
    return false;
  }
  const bool wide = all.data[4] == 2;
  f->big = all.data[5] == 2;
  // The offset of the section table stands at 0x28 in a 64-bit header and at 0x20 in a 32-bit one,
  // because the entry point and the program table offset before it are 8 or 4 bytes wide.
  Cursor h(all, wide ? 0x28 : 0x20, f->big);
  const U64 shoff = h.Fixed(wide ? 8 : 4);
  h.Skip(10);  // e_flags, e_ehsize, e_phentsize, e_phnum
  const U64 entSize = h.Fixed(2);
  const U64 count = h.Fixed(2);
  const U64 names = h.Fixed(2);
  // The entry size is tested first, so the division below cannot be by zero. Dividing instead of
  // multiplying avoids overflow, and names >= count also turns down a file with no sections.
  if (!h.ok || entSize < (wide ? 64u : 40u) || names >= count || shoff > all.size ||
      count > (all.size - shoff) / entSize) {
    *why = QStringLiteral("damaged section table");
    return false;
  }
  struct Sh {
    U32 name;
    U64 flags, offset, size;
  };
  std::vector<Sh> shs;
  for (U64 i = 0; i < count; ++i) {
    Cursor s(all, shoff + i * entSize, f->big);
    Sh sh;
    sh.name = static_cast<U32>(s.Fixed(4));
    const U32 type = static_cast<U32>(s.Fixed(4));
    sh.flags = s.Fixed(wide ? 8 : 4);
    // The section's address, of no use in a file that is only read.
    s.Skip(wide ? 8 : 4);
    sh.offset = s.Fixed(wide ? 8 : 4);
    sh.size = s.Fixed(wide ? 8 : 4);
    // Types 8 (SHT_NOBITS) and 0 (SHT_NULL) have no bytes in the file. They and sections reaching
    // past the end get size 0, so that one bad section does not spoil the rest.
    if (type == 8 || type == 0 || sh.offset > all.size || sh.size > all.size - sh.offset) sh.size = 0;
    shs.push_back(sh);
  }
  const Sh& nameTable = shs[names];
  const Bytes nameBytes{all.data + nameTable.offset, nameTable.size};
  for (const Sh& sh : shs) {
    if (sh.name >= nameBytes.size) continue;
    Cursor n(nameBytes, sh.name, f->big);
    const char* name = n.Str();
    if (!name || std::strncmp(name, ".debug_", 7) != 0) continue;
    // The views are handed on as they lie in the file and nothing here unpacks them, so one
    // compressed debug section refuses the whole file.
    if (sh.flags & 0x800) {  // SHF_COMPRESSED
      *why = QStringLiteral("compressed section %1").arg(QString::fromUtf8(name));
      return false;
    }
    f->sections.emplace(name, Bytes{all.data + sh.offset, sh.size});
  }
  if (f->Get(".debug_info.dwo").size == 0) {
    *why = QStringLiteral("no .debug_info.dwo section");
    return false;
  }
  return true;
}

// What one split unit is made of: the bytes of its unit and the parts of the shared sections that are its.
struct SplitSource {
  Bytes info;  // the unit's contribution: the unit starts at 0
  Bytes abbrev, strOffsets, loclists, rnglists, loc;
  Bytes str;
  bool big = false;
};

// A part that does not fit is returned empty rather than shortened. Comparing size with what is
// left after offset cannot overflow: of 100 bytes, offset 90 with size 20 fails because 20 > 10.
Bytes Part(Bytes whole, U64 offset, U64 size) {
  if (offset > whole.size || size > whole.size - offset) return {};
  return {whole.data + offset, size};
}

// The package's contributions of the unit with an id, from .debug_cu_index (version 2, DWARF 4, or 5).
bool FindInPackage(const SplitFile& f, U64 id, SplitSource* s, QString* why) {
  const Bytes index = f.Get(".debug_cu_index");
  Cursor c(index, 0, f.big);
  // Version 2 is a 4-byte number, version 5 a 2-byte number with 2 bytes of padding. Read as 4
  // bytes in big-endian order the latter appears as 5 << 16, which the test below accepts; in
  // little-endian order the mask drops the padding.
  const U32 version = static_cast<U32>(c.Fixed(4)) & (f.big ? 0xffffffffu : 0xffffu);
  const U64 columns = c.Fixed(4), units = c.Fixed(4), slotCount = c.Fixed(4);
  // Each slot takes 12 bytes: an 8-byte id and a 4-byte row number. Bounding slots by the bytes
  // left, units by slots and columns by 16 keeps the products below from overflowing.
  if (!c.ok || (version != 2 && version != 5 && version != 5u << 16) || columns == 0 || columns > 16 ||
      slotCount > c.Left() / 12 || units > slotCount) {
    *why = QStringLiteral("damaged .debug_cu_index");
    return false;
  }
  // The tables follow one another: ids, row numbers, column kinds, offsets, sizes. The last two
  // hold one 4-byte cell for each unit and column.
  const U64 hashes = c.Pos(), rowsAt = hashes + slotCount * 8, columnsAt = rowsAt + slotCount * 4;
  const U64 offsetsAt = columnsAt + columns * 4, sizesAt = offsetsAt + units * columns * 4;
  if (sizesAt + units * columns * 4 > index.size) {
    *why = QStringLiteral("damaged .debug_cu_index");
    return false;
  }
  U64 row = 0;
  // The slots are scanned in order instead of by hashing. Row 0 marks an empty slot, so a match
  // there does not end the search: an id of 0 would otherwise stop at the first unused slot.
  for (U64 i = 0; i < slotCount && row == 0; ++i) {
    Cursor h(index, hashes + i * 8, f.big);
    if (h.Fixed(8) != id) continue;
    Cursor r(index, rowsAt + i * 4, f.big);
    row = r.Fixed(4);
  }
  if (row == 0 || row > units) return false;
  const bool v5 = version != 2;
  for (U64 col = 0; col < columns; ++col) {
    // Rows count from 1. With 4 columns, row 2 and column 1 give cell (2 - 1) * 4 + 1 = 5, which
    // is 20 bytes into the table.
    Cursor k(index, columnsAt + col * 4, f.big), o(index, offsetsAt + ((row - 1) * columns + col) * 4, f.big),
        z(index, sizesAt + ((row - 1) * columns + col) * 4, f.big);
    const U32 kind = static_cast<U32>(k.Fixed(4));
    const U64 offset = o.Fixed(4), size = z.Fixed(4);
    switch (kind) {
      case 1:
        s->info = Part(f.Get(".debug_info.dwo"), offset, size);
        break;
      case 3:
        s->abbrev = Part(f.Get(".debug_abbrev.dwo"), offset, size);
        break;
      case 5:
        if (v5)
          s->loclists = Part(f.Get(".debug_loclists.dwo"), offset, size);
        else
          s->loc = Part(f.Get(".debug_loc.dwo"), offset, size);
        break;
      case 6:
        s->strOffsets = Part(f.Get(".debug_str_offsets.dwo"), offset, size);
        break;
      case 8:
        // Column kind 8 means range lists only in a version 5 index, so in version 2 it is passed
        // over.
        if (v5) s->rnglists = Part(f.Get(".debug_rnglists.dwo"), offset, size);
        break;
      default:
        break;
    }
  }
  // Strings are shared by the whole package and have no column of their own; the units' string
  // offsets count from the start of this section.
  s->str = f.Get(".debug_str.dwo");
  s->big = f.big;
  if (s->info.size == 0) {
    *why = QStringLiteral("damaged .debug_cu_index");
    return false;
  }
  return true;
}

// For a lone .dwo file the whole sections serve as the contribution; JoinUnit then looks for the
// right unit in them.
void WholeFile(const SplitFile& f, SplitSource* s) {
  s->info = f.Get(".debug_info.dwo");
  s->abbrev = f.Get(".debug_abbrev.dwo");
  s->strOffsets = f.Get(".debug_str_offsets.dwo");
  s->loclists = f.Get(".debug_loclists.dwo");
  s->rnglists = f.Get(".debug_rnglists.dwo");
  s->loc = f.Get(".debug_loc.dwo");
  s->str = f.Get(".debug_str.dwo");
  s->big = f.big;
}

// The program's sections the join rewrites, growing as units are joined.
struct Joined {
  bool big = false;
  // The program's sections as they were before the join. Skeleton bases and indexes refer to
  // these, not to the growing vectors below.
  Bytes addr, rnglistsIn, rangesIn, strOffsetsIn, strIn, lineStrIn;
  // Most of these start as copies of the program's sections, so offsets in units that are not
  // joined stay valid; info is built anew, unit by unit.
  std::vector<U8> info, abbrev, str, strOffsets, loclists, rnglists, addrOut;
  std::set<U64> addrBases;            // of the skeletons of version 4, whose address tables have no header
  std::map<const U8*, U64> strBases;  // where each split file's strings start in str
};

// The skeleton's own entry: where its split unit is and what the join carries over.
struct Skeleton {
  QString dwoName, compDir;
  U64 dwoId = 0;
  bool hasId = false;
  // These four point into attrs below. They are set once attrs is complete, and copying a Skeleton
  // would leave the copy pointing into the original.
  const AttrValue* lowPc = nullptr;
  const AttrValue* highPc = nullptr;
  const AttrValue* ranges = nullptr;
  const AttrValue* stmtList = nullptr;
  U64 addrBase = 0, rnglistsBase = 0, rangesBase = 0;
  std::vector<AttrValue> attrs;
  QHash<U32, QString> strings;  // its names, by attribute
};

// Fetches a string of the skeleton from the program's own sections, by way of the offset table for
// an indexed form. An absent attribute, another form or a damaged offset gives an empty string.
QString SkeletonString(const Joined& j, const Unit& u, const AttrValue* a, U64 strOffsetsBase) {
  if (!a) return {};
  if (a->spec.form == DW_FORM_string) return a->text ? QString::fromUtf8(a->text) : QString();
  U64 offset = a->value;
  Bytes from = j.strIn;
  if (a->spec.form == DW_FORM_line_strp) {
    from = j.lineStrIn;
  } else if (IsStrx(a->spec.form)) {
    // With base 8 and 4-byte offsets, index 3 is read at 8 + 3 * 4 = 20.
    Cursor c(j.strOffsetsIn, strOffsetsBase + offset * u.offSize, j.big);
    offset = c.Fixed(u.offSize);
    if (!c.ok) return {};
  } else if (a->spec.form != DW_FORM_strp) {
    return {};
  }
  Cursor s(from, offset, j.big);
  const char* text = s.Str();
  return text ? QString::fromUtf8(text) : QString();
}

// False means that the unit is no usable skeleton, which is the normal answer for an ordinary
// unit; the caller then copies it unchanged. A dwo name and an id are both required.
bool ReadSkeleton(const Joined& j, Bytes info, Bytes abbrevSec, const Unit& u, Skeleton* k) {
  ABBREVS abbrevs;
  U64 maxCode = 0, end = 0;
  if (!ReadAbbrevs(abbrevSec, u.abbrevOffset, j.big, &abbrevs, &maxCode, &end)) return false;
  // The view starts with the section but stops at the unit's end, so positions remain section
  // offsets while a damaged entry cannot read into the next unit.
  Cursor c(Bytes{info.data, u.end}, u.dieStart, j.big);
  auto it = abbrevs.find(c.Uleb());
  if (!c.ok || it == abbrevs.end()) return false;
  // Skeletons of version 4 carry the ordinary compile unit tag; only their dwo attributes tell
  // them apart.
  if (it->second.tag != DW_TAG_skeleton_unit && it->second.tag != DW_TAG_compile_unit) return false;
  if (!ReadAttrs(c, it->second, u, &k->attrs)) return false;
  const AttrValue* strBase = Find(k->attrs, DW_AT_str_offsets_base);
  // Without the attribute the entries are taken to begin right after the 8-byte header of a 32-bit
  // string offsets table.
  const U64 strOffsetsBase = strBase ? strBase->value : 8;
  const AttrValue* name = Find(k->attrs, DW_AT_dwo_name);
  if (!name) name = Find(k->attrs, DW_AT_GNU_dwo_name);
  if (!name) return false;
  k->dwoName = SkeletonString(j, u, name, strOffsetsBase);
  k->compDir = SkeletonString(j, u, Find(k->attrs, DW_AT_comp_dir), strOffsetsBase);
  for (U32 attr : {U32(DW_AT_comp_dir), U32(DW_AT_name), U32(DW_AT_producer)})
    k->strings.insert(attr, SkeletonString(j, u, Find(k->attrs, attr), strOffsetsBase));
  k->hasId = u.hasId;
  k->dwoId = u.dwoId;
  // Version 4 has no id in its header and gives it as this attribute.
  if (const AttrValue* id = Find(k->attrs, DW_AT_GNU_dwo_id)) {
    k->dwoId = id->value;
    k->hasId = true;
  }
  k->lowPc = Find(k->attrs, DW_AT_low_pc);
  k->highPc = Find(k->attrs, DW_AT_high_pc);
  k->ranges = Find(k->attrs, DW_AT_ranges);
  k->stmtList = Find(k->attrs, DW_AT_stmt_list);
  const AttrValue* addrBase = Find(k->attrs, DW_AT_addr_base);
  if (!addrBase) addrBase = Find(k->attrs, DW_AT_GNU_addr_base);
  k->addrBase = addrBase ? addrBase->value : 0;
  const AttrValue* rng = Find(k->attrs, DW_AT_rnglists_base);
  k->rnglistsBase = rng ? rng->value : 0;
  const AttrValue* gnuRanges = Find(k->attrs, DW_AT_GNU_ranges_base);
  k->rangesBase = gnuRanges ? gnuRanges->value : 0;
  return !k->dwoName.isEmpty() && k->hasId;
}

// Size of a list section's unit header (DWARF 5 range and location lists): 12, or 20 for 64-bit DWARF.
U64 ListHeaderSize(Bytes b, bool big) {
  Cursor c(b, 0, big);
  return c.Fixed(4) == 0xffffffffull ? 20 : 12;
}

// Reads one address of the program's original table; base is where the entries start. With base 8
// and 8-byte addresses, index 5 is read at 48. An index outside the section gives 0.
U64 AddrAt(const Joined& j, U64 base, U64 index, U32 addrSize) {
  Cursor e(j.addr, base + index * addrSize, j.big);
  return e.Fixed(addrSize);
}

// Used only for version 4 units, where DW_FORM_sec_offset alone does not tell which section is
// meant. Attributes not listed here and not range lists keep their value.
bool IsLocationList(U32 attr) {
  switch (attr) {
    case DW_AT_location:
    case DW_AT_frame_base:
    case DW_AT_data_member_location:
    case DW_AT_string_length:
    case DW_AT_return_addr:
    case DW_AT_static_link:
    case DW_AT_use_location:
    case DW_AT_vtable_elem_location:
    case DW_AT_segment:
      return true;
    default:
      return false;
  }
}

// A location list of a split unit of version 4 (.debug_loc.dwo: entries that name addresses by their index)
// appended to the program's location lists as one of version 5 with absolute addresses; its offset there.
// A damaged list ends where the damage starts.
U64 ConvertLocList(Joined* j, Bytes from, U64 at, U64 addrBase, U64 cuBase, U32 addrSize, bool big) {
  const U64 start = j->loclists.size();
  U64 base = cuBase;
  Cursor c(from, at, big);
  // The limit bounds the work and the output that one damaged list can cause.
  for (U32 n = 0; n < 100000 && c.ok; ++n) {
    const U8 kind = static_cast<U8>(c.Fixed(1));
    U64 begin = 0, end = 0;
    if (kind == 0 || !c.ok) break;
    if (kind == 1) {
      // A base entry is folded into the running base and not written, because the output holds
      // absolute addresses.
      base = AddrAt(*j, addrBase, c.Uleb(), addrSize);
      continue;
    }
    if (kind == 2) {
      begin = AddrAt(*j, addrBase, c.Uleb(), addrSize);
      end = AddrAt(*j, addrBase, c.Uleb(), addrSize);
    } else if (kind == 3) {
      begin = AddrAt(*j, addrBase, c.Uleb(), addrSize);
      // Here the second number is a length, counted from this entry's begin and not from the base.
      end = begin + c.Fixed(4);
    } else if (kind == 4) {
      // With base 0x1000 the offsets 0x10 and 0x30 become 0x1010 and 0x1030.
      begin = base + c.Fixed(4);
      end = base + c.Fixed(4);
    } else {
      break;
    }
    // The expression's length is a fixed 2-byte field in the old list but a ULEB128 in the new
    // one; the expression itself is copied byte for byte.
    const U64 length = c.Fixed(2);
    if (!c.ok || length > c.Left()) break;
    j->loclists.push_back(DW_LLE_start_end);
    Put(&j->loclists, begin, addrSize, big);
    Put(&j->loclists, end, addrSize, big);
    PutUleb(&j->loclists, length);
    j->loclists.insert(j->loclists.end(), c.p, c.p + length);
    c.Skip(length);
  }
  // Written on every way out of the loop, so a reader cannot run on into the next list.
  j->loclists.push_back(DW_LLE_end_of_list);
  return start;
}

// A range list of .debug_ranges (version 4: address pairs after the base) appended to the program's range
// lists as one of version 5 with absolute addresses; its offset there.
U64 ConvertRanges(Joined* j, U64 at, U64 cuBase, U32 addrSize, bool big) {
  const U64 start = j->rnglists.size();
  // A begin with all address bits set is no address: it makes the second number of the pair the
  // new base.
  const U64 ones = addrSize == 8 ? ~0ull : 0xffffffffull;
  U64 base = cuBase;
  Cursor c(j->rangesIn, at, big);
  for (U32 n = 0; n < 100000; ++n) {
    const U64 begin = c.Fixed(addrSize), end = c.Fixed(addrSize);
    if (!c.ok || (begin == 0 && end == 0)) break;
    if (begin == ones) {
      base = end;
      continue;
    }
    j->rnglists.push_back(DW_RLE_start_end);
    // With cuBase 0x1000 the pair 0x20, 0x40 becomes 0x1020 to 0x1040. Put cuts the sums to the
    // address size.
    Put(&j->rnglists, base + begin, addrSize, big);
    Put(&j->rnglists, base + end, addrSize, big);
  }
  j->rnglists.push_back(DW_RLE_end_of_list);
  return start;
}

// The header of a list contribution of version 5 (32-bit, no offset table) at start, its length made to
// reach the section's end.
void ListHeader(std::vector<U8>* lists, U64 start, U32 addrSize, bool big) {
  // Call it after the last list is appended. The length leaves out its own 4 bytes: a contribution
  // from 100 to 160 gets 56. The 12 header bytes must already be reserved at start.
  PutAt(lists->data() + start, lists->size() - start - 4, 4, big);
  PutAt(lists->data() + start + 4, 5, 2, big);
  (*lists)[start + 6] = static_cast<U8>(addrSize);
  (*lists)[start + 7] = 0;
  PutAt(lists->data() + start + 8, 0, 4, big);
}

// The split unit of a source made an ordinary unit and appended to the joined sections; false (with *why)
// when it cannot be.
bool JoinUnit(Joined* j, const Skeleton& k, const Unit& skeletonUnit, const SplitSource& s, QString* why) {
  Unit u;
  bool found = false;
  for (U64 at = 0; at < s.info.size && !found;) {
    if (!ReadUnit(s.info, at, s.big, &u)) break;
    // A version 5 header gives the id at once. A version 4 header has none, so its unit is taken
    // for now and the id is checked below, once its entry has been read.
    if (u.version == 5 ? u.type == DW_UT_split_compile && u.dwoId == k.dwoId : u.version == 4)
      found = true;
    else
      at = u.end;
  }
  if (!found) {
    *why = QStringLiteral("no unit with the id 0x%1").arg(k.dwoId, 0, 16);
    return false;
  }
  // Entry bytes are copied and not converted, so byte order and address size must agree with the
  // program's.
  if (s.big != j->big || u.addrSize != skeletonUnit.addrSize) {
    *why = QStringLiteral("a unit of another byte order or address size");
    return false;
  }
  const bool v5 = u.version == 5;
  ABBREVS abbrevs;
  U64 maxCode = 0, abbrevEnd = 0;
  if (!ReadAbbrevs(s.abbrev, u.abbrevOffset, s.big, &abbrevs, &maxCode, &abbrevEnd)) {
    *why = QStringLiteral("damaged abbreviations");
    return false;
  }
  // Bounded at the unit's end, so that neither its attributes nor its entries can be read from a
  // following unit.
  const Bytes unitBytes{s.info.data, u.end};
  Cursor c(unitBytes, u.dieStart, s.big);
  auto top = abbrevs.find(c.Uleb());
  std::vector<AttrValue> own;
  if (!c.ok || top == abbrevs.end() || top->second.tag != DW_TAG_compile_unit ||
      !ReadAttrs(c, top->second, u, &own)) {
    *why = QStringLiteral("damaged unit entry");
    return false;
  }
  const U64 oldChildren = c.Pos();
  const AttrValue* ownId = Find(own, DW_AT_GNU_dwo_id);
  if (!v5 && (!ownId || ownId->value != k.dwoId)) {
    *why = QStringLiteral("no unit with the id 0x%1").arg(k.dwoId, 0, 16);
    return false;
  }
  const bool big = s.big;
  const U32 off = u.offSize;

  // Strings and string offsets first: the unit's base points at its entries.
  auto base = j->strBases.find(s.str.data);
  if (base == j->strBases.end()) {
    base = j->strBases.emplace(s.str.data, j->str.size()).first;
    j->str.insert(j->str.end(), s.str.data, s.str.data + s.str.size);
  }
  const U64 strBase = base->second;
  U64 strHeader = 0;
  {
    Cursor h(s.strOffsets, 0, big);
    const U64 length = h.Fixed(4);
    const U64 version = h.Fixed(2);
    // The first bytes are taken as a version 5 header only if the version is 5 and the length fits
    // the contribution; its size is then 4 + 2 + 2 = 8.
    if (h.ok && version == 5 && length + 4 <= s.strOffsets.size) strHeader = 8;
  }
  U64 strOffsetsStart = j->strOffsets.size();
  if (strHeader == 0 && off == 4) {
    // The table of version 4 has no header: it gets one, which the readers of standard string indexes
    // look for before the base.
    Put(&j->strOffsets, s.strOffsets.size + 4, 4, big);
    Put(&j->strOffsets, 5, 2, big);
    Put(&j->strOffsets, 0, 2, big);
    strHeader = 8;
  }
  j->strOffsets.insert(j->strOffsets.end(), s.strOffsets.data, s.strOffsets.data + s.strOffsets.size);
  for (U64 at = strOffsetsStart + strHeader; at + off <= j->strOffsets.size(); at += off) {
    Cursor e(Bytes{j->strOffsets.data(), j->strOffsets.size()}, at, big);
    // Offsets counted from the start of the split file's strings now count from the start of the
    // joined ones: 0x10 with strBase 0x400 becomes 0x410. The header is not touched, as the loop
    // starts after it.
    PutAt(j->strOffsets.data() + at, e.Fixed(off) + strBase, off, big);
  }
  const U64 locStart = j->loclists.size();
  j->loclists.insert(j->loclists.end(), s.loclists.data, s.loclists.data + s.loclists.size);
  const U64 rngStart = j->rnglists.size();
  j->rnglists.insert(j->rnglists.end(), s.rnglists.data, s.rnglists.data + s.rnglists.size);
  if (!v5) {
    // Lists of version 4 become a contribution of version 5 each, behind a header made when they are.
    if (off != 4) {
      *why = QStringLiteral("a unit of 64-bit DWARF 4");
      return false;
    }
    // Room for the header that ListHeader fills in at the end, when the length is known. It must
    // be reserved before the first list is converted, since a converted list's offset is its place
    // in the section.
    j->loclists.resize(locStart + 12);
    j->rnglists.resize(rngStart + 12);
  }

  // The unit's own entry: its attributes but those of the split, then the skeleton's code ranges, its line
  // table and the bases of the indexed forms.
  Abbrev joined;
  joined.tag = DW_TAG_compile_unit;
  joined.children = top->second.children;
  std::vector<U8> die;
  // A code that the split table does not use. The other codes can then stay as they are, and the
  // entries below need no new encoding.
  PutUleb(&die, maxCode + 1);
  // The dropped attributes either describe the split itself or are written anew below with values
  // that hold in the joined sections.
  for (const AttrValue& a : own) {
    switch (a.spec.attr) {
      case DW_AT_dwo_name:
      case DW_AT_GNU_dwo_name:
      case DW_AT_GNU_dwo_id:
      case DW_AT_macros:
      case DW_AT_GNU_macros:
      case DW_AT_macro_info:
      case DW_AT_stmt_list:
      case DW_AT_low_pc:
      case DW_AT_high_pc:
      case DW_AT_ranges:
      case DW_AT_addr_base:
      case DW_AT_str_offsets_base:
      case DW_AT_loclists_base:
      case DW_AT_rnglists_base:
        continue;
      default:
        break;
    }
    if (a.spec.form == DW_FORM_indirect || a.spec.form == DW_FORM_ref_addr) continue;
    joined.attrs.push_back(a.spec);
    die.insert(die.end(), unitBytes.data + a.rawStart, unitBytes.data + a.rawEnd);
  }
  // The skeleton's indexes refer to the program's original address table and to the skeleton's own
  // base, so they are resolved here to plain addresses.
  auto addrAt = [&](const AttrValue* a) -> U64 {
    return IsAddrx(a->spec.form) ? AddrAt(*j, k.addrBase, a->value, u.addrSize) : a->value;
  };
  // The names the skeleton alone may hold (clang keeps the compilation folder only there).
  for (U32 attr : {U32(DW_AT_comp_dir), U32(DW_AT_name), U32(DW_AT_producer)}) {
    if (Find(own, attr)) continue;
    const QByteArray text = k.strings.value(attr).toUtf8();
    if (text.isEmpty()) continue;
    joined.attrs.push_back({attr, DW_FORM_string, 0});
    // One byte more than the text, for the final zero of DW_FORM_string.
    die.insert(die.end(), text.constData(), text.constData() + text.size() + 1);
  }
  if (k.stmtList) {
    joined.attrs.push_back({DW_AT_stmt_list, DW_FORM_sec_offset, 0});
    // The offset is carried over unchanged: the program's line table section is not rewritten by
    // the join.
    Put(&die, k.stmtList->value, off, big);
  }
  if (k.lowPc) {
    joined.attrs.push_back({DW_AT_low_pc, DW_FORM_addr, 0});
    Put(&die, addrAt(k.lowPc), u.addrSize, big);
  }
  if (k.highPc) {
    // DW_AT_high_pc is either an address or a length counted from DW_AT_low_pc. A length is
    // written as a constant of 8 bytes, so readers still tell the two apart by form.
    const bool address = k.highPc->spec.form == DW_FORM_addr || IsAddrx(k.highPc->spec.form);
    joined.attrs.push_back({DW_AT_high_pc, address ? U32(DW_FORM_addr) : U32(DW_FORM_data8), 0});
    Put(&die, address ? addrAt(k.highPc) : k.highPc->value, address ? u.addrSize : 8, big);
  }
  // The starting base of converted range and location lists; 0 when the skeleton has no
  // DW_AT_low_pc.
  const U64 cuBase = k.lowPc ? addrAt(k.lowPc) : 0;
  if (k.ranges) {
    U64 at = k.ranges->value;
    if (!v5) {
      // The skeleton's own offset is used as it stands; only entries of the split unit count from
      // rangesBase.
      at = ConvertRanges(j, at, cuBase, u.addrSize, big);
    } else if (k.ranges->spec.form == DW_FORM_rnglistx) {
      // The index counts from the skeleton's base, but the joined unit's base will point at the
      // split file's lists, so it is resolved to a section offset. With base 12, 4-byte offsets
      // and index 1 the table is read at 16; a 0x20 found there means offset 44.
      Cursor e(j->rnglistsIn, k.rnglistsBase + at * off, big);
      at = k.rnglistsBase + e.Fixed(off);
    }
    joined.attrs.push_back({DW_AT_ranges, DW_FORM_sec_offset, 0});
    Put(&die, at, off, big);
  }
  auto base5 = [&](U32 attr, U64 value) {
    joined.attrs.push_back({attr, DW_FORM_sec_offset, 0});
    Put(&die, value, off, big);
  };
  U64 addrBase = k.addrBase;
  if (!v5) {
    // The unit's address table (up to the next unit's) gets the header of version 5 its readers look for.
    auto next = j->addrBases.upper_bound(k.addrBase);
    // The old table has no length, so it is taken to end at the next skeleton's base: with bases 0
    // and 16 in a section of 40 bytes, the first gets 0 to 16 and the second 16 to 40.
    const U64 end = std::min<U64>(next == j->addrBases.end() ? j->addr.size : *next, j->addr.size);
    if (k.addrBase <= end) {
      // The length counts the 4 header bytes after it (version, address size, segment selector
      // size) and the addresses; addrBase then points past the header, at the first address.
      Put(&j->addrOut, end - k.addrBase + 4, 4, big);
      Put(&j->addrOut, 5, 2, big);
      j->addrOut.push_back(static_cast<U8>(u.addrSize));
      j->addrOut.push_back(0);
      addrBase = j->addrOut.size();
      j->addrOut.insert(j->addrOut.end(), j->addr.data + k.addrBase, j->addr.data + end);
    }
  }
  base5(DW_AT_addr_base, addrBase);
  base5(DW_AT_str_offsets_base, strOffsetsStart + strHeader);
  if (s.loclists.size) base5(DW_AT_loclists_base, locStart + ListHeaderSize(s.loclists, big));
  if (s.rnglists.size) base5(DW_AT_rnglists_base, rngStart + ListHeaderSize(s.rnglists, big));

  // A header of version 5 loses the id (8 bytes): the entries below the unit's own move by that and by its
  // growth.
  const U64 headerSize = (off == 8 ? 12 : 4) + 2 + 1 + 1 + off;
  // Location lists of version 4 become the program's own: made once each, the first time an entry names one.
  std::map<U64, U64> lists;
  // The new entry has to be complete by now, because its size fixes where the entries below it
  // begin. An attribute added to die after this line would make each moved reference wrong.
  const U64 newChildren = headerSize + die.size();
  // Moves a reference within the unit. With the old entries starting at 50 and the new ones at 72,
  // a reference to 80 becomes 102. One into the unit's own entry leads to the new entry, right
  // after the header.
  auto moved = [&](U64 old) -> U64 {
    if (old >= oldChildren) return old - oldChildren + newChildren;
    return old >= u.dieStart ? headerSize : old;
  };
  // A copy that is patched in place. No value changes its width, so distances between these
  // entries stay the same and one shift serves for all references.
  std::vector<U8> rest(unitBytes.data + oldChildren, unitBytes.data + u.end);
  Cursor w(Bytes{rest.data(), rest.size()}, 0, big);
  while (w.Left() > 0) {
    const U64 code = w.Uleb();
    if (!w.ok) break;
    // A zero code closes a list of children. The entries are walked in file order, so the depth
    // need not be tracked.
    if (code == 0) continue;
    auto a = abbrevs.find(code);
    if (a == abbrevs.end()) {
      *why = QStringLiteral("damaged entry at 0x%1").arg(oldChildren + w.Pos(), 0, 16);
      return false;
    }
    for (const AttrSpec& spec : a->second.attrs) {
      U32 form = spec.form;
      // The real form stands in the entry itself; the position taken below must lie after it, at
      // the value.
      if (form == DW_FORM_indirect) form = static_cast<U32>(w.Uleb());
      const U64 at = w.Pos();
      const U32 width = form == DW_FORM_ref1   ? 1
                        : form == DW_FORM_ref2 ? 2
                        : form == DW_FORM_ref4 ? 4
                        : form == DW_FORM_ref8 ? 8
                                               : 0;
      if (width) {
        Cursor r = w;
        const U64 target = moved(r.Fixed(width));
        // The shift may push a target out of a narrow form: 250 moved by 22 is 272, which does not
        // fit DW_FORM_ref1. Widening the form would move the entries behind it, so the join is
        // given up.
        if (width < 8 && target >> (8 * width)) {
          *why = QStringLiteral("a reference that no longer fits its form");
          return false;
        }
        if (r.ok) PutAt(rest.data() + at, target, width, big);
      } else if (form == DW_FORM_ref_udata || form == DW_FORM_ref_addr) {
        *why = QStringLiteral("a reference form this reader does not move");
        return false;
      } else if (form == DW_FORM_sec_offset) {
        Cursor r = w;
        const U64 value = r.Fixed(off);
        const bool ranges = spec.attr == DW_AT_ranges || spec.attr == DW_AT_start_scope;
        // This number hides the lambda of the same name. In version 5 the split lists were
        // appended whole, so an offset only moves by their start: 0x40 with locStart 0x200 becomes
        // 0x240. Indexed list forms need no change, as the unit's bases cover them.
        U64 moved = value + (ranges ? rngStart : locStart);
        if (!v5 && ranges) {
          moved = ConvertRanges(j, value + k.rangesBase, cuBase, u.addrSize, big);
        } else if (!v5 && IsLocationList(spec.attr)) {
          auto known = lists.find(value);
          if (known == lists.end())
            known = lists.emplace(value, ConvertLocList(j, s.loc, value, k.addrBase, cuBase, u.addrSize, big))
                        .first;
          moved = known->second;
        } else if (!v5) {
          moved = value;
        }
        if (r.ok) PutAt(rest.data() + at, moved, off, big);
      }
      // Moves on from the start of the value, whether it was patched or not; the patch went into
      // rest, which this cursor also reads, and kept the width.
      if (!SkipForm(w, form, u)) {
        *why = QStringLiteral("an unknown form 0x%1").arg(form, 0, 16);
        return false;
      }
    }
    if (!w.ok) break;
  }
  // Running out of bytes inside an entry only clears ok and leaves the loop, so it is turned into
  // a failure here, before the unit is written.
  if (!w.ok) {
    *why = QStringLiteral("damaged entries");
    return false;
  }

  // The abbreviations: the joined unit entry's, then the split file's, whose GNU index forms become the
  // standard ones of the same encoding (what the readers of ordinary units know).
  const U64 abbrevAt = j->abbrev.size();
  auto put = [&](U64 code, const Abbrev& a) {
    PutUleb(&j->abbrev, code);
    PutUleb(&j->abbrev, a.tag);
    j->abbrev.push_back(a.children ? 1 : 0);
    for (const AttrSpec& spec : a.attrs) {
      PutUleb(&j->abbrev, spec.attr);
      // The forms of each pair are both ULEB128 indexes, so only the declaration changes and the
      // bytes of the entries remain valid.
      PutUleb(&j->abbrev, spec.form == DW_FORM_GNU_str_index    ? U32(DW_FORM_strx)
                          : spec.form == DW_FORM_GNU_addr_index ? U32(DW_FORM_addrx)
                                                                : spec.form);
      if (spec.form == DW_FORM_implicit_const) PutSleb(&j->abbrev, spec.implicit);
    }
    j->abbrev.push_back(0);
    j->abbrev.push_back(0);
  };
  put(maxCode + 1, joined);
  for (const auto& [code, a] : abbrevs) put(code, a);
  // The zero code that ends this table; without it a reader would go on into the table of the next
  // joined unit.
  j->abbrev.push_back(0);

  if (!v5) {
    ListHeader(&j->loclists, locStart, u.addrSize, big);
    ListHeader(&j->rnglists, rngStart, u.addrSize, big);
  }
  // The length does not count its own field, which is 4 bytes, or 12 in 64-bit DWARF. A 12-byte
  // header with 60 bytes of entry and 100 of children gives 8 + 60 + 100 = 168.
  const U64 length = headerSize - (off == 8 ? 12 : 4) + die.size() + rest.size();
  if (off == 8) Put(&j->info, 0xffffffffull, 4, big);
  Put(&j->info, length, off, big);
  // Units of version 4 become units of version 5: their index forms and lists are then the standard ones.
  Put(&j->info, 5, 2, big);
  j->info.push_back(DW_UT_compile);
  j->info.push_back(u.addrSize);
  Put(&j->info, abbrevAt, off, big);
  j->info.insert(j->info.end(), die.begin(), die.end());
  j->info.insert(j->info.end(), rest.begin(), rest.end());
  return true;
}

bool Exists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// A view of the section's data, empty when the section or its data is not there, so callers test
// only the size.
Bytes SectionBytes(ELF_FILE* file, const char* name) {
  const I32 i = ELF_FindSectionByName(file, name);
  if (i < 0) return {};
  const U8* data = ELF_GetSectionData(file, static_cast<U32>(i));
  return data ? Bytes{data, ELF_GetSectionSize(file, static_cast<U32>(i))} : Bytes{};
}

// Gives a section the joined bytes: a copy of the program's replaced, a new section added.
bool Install(ELF_FILE* file, const char* name, const std::vector<U8>& bytes) {
  I32 i = ELF_FindSectionByName(file, name);
  if (i < 0) {
    const U32 n = file->sectionCount;
    auto* headers =
        static_cast<ELF_SECTION_HEADER*>(std::realloc(file->sections, (n + 1) * sizeof(ELF_SECTION_HEADER)));
    if (!headers) return false;
    // Stored at once, because realloc may have moved the array and released the old one. The count
    // is raised only after both arrays have grown, so a failure in between leaves the file with
    // its old sections.
    file->sections = headers;
    headers[n] = {};
    headers[n].sh_type = 1;  // SHT_PROGBITS
    auto* copies = static_cast<ELF_SECTION_COPY*>(
        file->sectionCopies ? std::realloc(file->sectionCopies, (n + 1) * sizeof(ELF_SECTION_COPY))
                            : std::calloc(n + 1, sizeof(ELF_SECTION_COPY)));
    if (!copies) return false;
    file->sectionCopies = copies;
    // Memory added by realloc is not cleared, and copy.data is freed below, so the new element
    // must start with null pointers.
    copies[n] = {};
    copies[n].name = strdup(name);
    if (!copies[n].name) return false;
    file->sectionCount = n + 1;
    i = static_cast<I32>(n);
  } else if (!file->sectionCopies) {
    file->sectionCopies =
        static_cast<ELF_SECTION_COPY*>(std::calloc(file->sectionCount, sizeof(ELF_SECTION_COPY)));
    if (!file->sectionCopies) return false;
  }
  ELF_SECTION_COPY& copy = file->sectionCopies[i];
  // At least one byte, since malloc(0) may return null and would be mistaken for a lack of memory.
  U8* data = static_cast<U8*>(std::malloc(std::max<size_t>(bytes.size(), 1)));
  if (!data) return false;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  // Released only after the new block was obtained, so a failed allocation leaves the earlier copy
  // in place.
  std::free(copy.data);
  copy.data = data;
  file->sections[i].sh_size = bytes.size();
  return true;
}

struct SplitReport {
  U64 serial = 0;
  // Each skeleton counted in units ends in exactly one of the others: missing when no file was
  // found for it, unread when one was found but could not be used.
  int units = 0, joined = 0, missing = 0, unread = 0;
  QString firstMissing, firstUnread, unreadWhy, firstFound;
};

// One report for the process: each call of ELF_JoinSplitUnits overwrites it, and the serial tells
// which open file it belongs to.
SplitReport g_report;

}  // namespace

// Works in passes: test whether a split unit is possible at all, collect the address bases of
// version 4, join or copy each unit, then correct the address ranges and install the sections. The
// path must be the program's own, since the package and the split files are also looked for beside
// it.
void ELF_JoinSplitUnits(ELF_FILE* file, const char* path) {
  g_report = {};
  g_report.serial = file ? file->openSerial : 0;
  if (!file) return;
  Joined j;
  j.big = ELF_GetByteOrder(file) == 2;
  const Bytes info = SectionBytes(file, ".debug_info");
  const Bytes abbrevSec = SectionBytes(file, ".debug_abbrev");
  if (!info.size || !abbrevSec.size) return;
  j.addr = SectionBytes(file, ".debug_addr");
  // Skeletons of DWARF 5 say so in their headers; those of DWARF 4 only in their entries, which are read
  // only where the program has the address table every split unit needs.
  bool any = false;
  Unit u;
  for (U64 at = 0; at < info.size && !any; at = u.end) {
    if (!ReadUnit(info, at, j.big, &u)) break;
    any = (u.version == 5 && u.type == DW_UT_skeleton) || (u.version == 4 && j.addr.size != 0);
  }
  if (!any) return;
  j.rnglistsIn = SectionBytes(file, ".debug_rnglists");
  j.strOffsetsIn = SectionBytes(file, ".debug_str_offsets");
  j.strIn = SectionBytes(file, ".debug_str");
  j.lineStrIn = SectionBytes(file, ".debug_line_str");
  j.abbrev.assign(abbrevSec.data, abbrevSec.data + abbrevSec.size);
  j.str.assign(j.strIn.data, j.strIn.data + j.strIn.size);
  j.strOffsets.assign(j.strOffsetsIn.data, j.strOffsetsIn.data + j.strOffsetsIn.size);
  j.rnglists.assign(j.rnglistsIn.data, j.rnglistsIn.data + j.rnglistsIn.size);
  const Bytes loclistsIn = SectionBytes(file, ".debug_loclists");
  j.loclists.assign(loclistsIn.data, loclistsIn.data + loclistsIn.size);
  j.rangesIn = SectionBytes(file, ".debug_ranges");

  const QString programPath = QString::fromUtf8(path);
  const QFileInfo program(programPath);
  const QString packagePath = programPath + QStringLiteral(".dwp");
  SplitFile package;
  bool packageRead = false, packageTried = false;
  QString packageWhy;
  // A pass of its own, because JoinUnit ends an address table at the next base and so needs the
  // bases of later units too.
  for (U64 first = 0; first < info.size && j.addr.size; first = u.end) {
    if (!ReadUnit(info, first, j.big, &u)) break;
    Skeleton k;
    if (u.version == 4 && ReadSkeleton(j, info, abbrevSec, u, &k)) j.addrBases.insert(k.addrBase);
  }
  // The address tables of version 4 have no headers, which the section's checks and readers want: they are
  // given one each, unit by unit, in a section of their own.
  if (j.addrBases.empty()) j.addrOut.assign(j.addr.data, j.addr.data + j.addr.size);
  std::map<U64, U64> moves;  // unit starts, old to new
  U64 at = 0;
  for (; at < info.size; at = u.end) {
    if (!ReadUnit(info, at, j.big, &u)) break;
    // Taken before the unit is appended, so it is the new start. It stays right after a failed
    // join, because info is cut back to this very size before the skeleton is copied.
    moves[u.start] = j.info.size();
    Skeleton k;
    const bool skeleton = (u.version == 5 && u.type == DW_UT_skeleton) || u.version == 4;
    if (!skeleton || !ReadSkeleton(j, info, abbrevSec, u, &k)) {
      j.info.insert(j.info.end(), info.data + u.start, info.data + u.end);
      continue;
    }
    ++g_report.units;
    SplitSource source;
    QString why, looked;
    bool have = false;
    // A relative name counts from the compilation folder: a.dwo compiled in /build is looked for
    // as /build/a.dwo.
    const QString underFolder = QDir::isAbsolutePath(k.dwoName) || k.compDir.isEmpty()
                                    ? k.dwoName
                                    : QDir(k.compDir).filePath(k.dwoName);
    const QString beside = program.dir().filePath(QFileInfo(k.dwoName).fileName());
    // As gdb: a package beside the program first, then the unit's own file.
    if (Exists(packagePath)) {
      looked = packagePath;
      // The package is read at most once, and a failure is remembered with its reason for the
      // units that follow. It lives outside the loop because sources and strBases point into it.
      if (!packageTried) {
        packageTried = true;
        packageRead = ReadSplitFile(packagePath, &package, &packageWhy);
      }
      why = packageWhy;
      if (packageRead) {
        have = FindInPackage(package, k.dwoId, &source, &why);
        if (!have && why.isEmpty()) why = QStringLiteral("no unit with the id 0x%1").arg(k.dwoId, 0, 16);
      }
    }
    // Declared out here because source keeps pointers into its bytes until JoinUnit has returned.
    SplitFile dwo;
    for (const QString& candidate : {k.dwoName, underFolder, beside}) {
      if (have || !Exists(candidate)) continue;
      looked = candidate;
      have = ReadSplitFile(candidate, &dwo, &why);
      if (have) WholeFile(dwo, &source);
      // The first candidate that exists decides, even when it cannot be read; a later one is not
      // tried in its place.
      break;
    }
    // The order of these sizes must match the resize calls below, and a vector newly added to
    // JoinUnit's output needs an entry in both.
    const size_t before[] = {j.info.size(),     j.abbrev.size(),   j.str.size(),    j.strOffsets.size(),
                             j.loclists.size(), j.rnglists.size(), j.addrOut.size()};
    if (have && JoinUnit(&j, k, u, source, &why)) {
      ++g_report.joined;
      if (g_report.firstFound.isEmpty()) g_report.firstFound = looked;
      continue;
    }
    // Whatever the failed join appended goes: the skeleton stays as it was.
    j.info.resize(before[0]);
    j.abbrev.resize(before[1]);
    j.str.resize(before[2]);
    j.strOffsets.resize(before[3]);
    j.loclists.resize(before[4]);
    j.rnglists.resize(before[5]);
    j.addrOut.resize(before[6]);
    // Strings appended by the failed join are gone, so the record of where they start must go too;
    // otherwise a later unit would point its offsets at bytes that are not there.
    for (auto it = j.strBases.begin(); it != j.strBases.end();)
      it = it->second >= before[2] ? j.strBases.erase(it) : std::next(it);
    j.info.insert(j.info.end(), info.data + u.start, info.data + u.end);
    if (looked.isEmpty()) {
      ++g_report.missing;
      if (g_report.firstMissing.isEmpty()) g_report.firstMissing = underFolder;
    } else {
      ++g_report.unread;
      if (g_report.firstUnread.isEmpty()) {
        g_report.firstUnread = looked;
        g_report.unreadWhy = why;
      }
    }
  }
  // Nothing was joined, so the program's sections are left exactly as they were read.
  if (g_report.joined == 0) return;
  // Units are read up to the first damaged header; the bytes from there on are kept unchanged at
  // the end.
  if (at < info.size) j.info.insert(j.info.end(), info.data + at, info.data + info.size);

  // The address ranges name their unit by its offset.
  std::vector<U8> aranges;
  const Bytes arangesIn = SectionBytes(file, ".debug_aranges");
  aranges.assign(arangesIn.data, arangesIn.data + arangesIn.size);
  for (U64 set = 0; set + 10 < aranges.size();) {
    Cursor c(Bytes{aranges.data(), aranges.size()}, set, j.big);
    U64 length = c.Fixed(4);
    U32 off = 4;
    if (length == 0xffffffffull) {
      length = c.Fixed(8);
      off = 8;
    }
    c.Skip(2);
    // The position of the unit offset, just after the length and the 2-byte version. The new
    // offset is written over it in the same width.
    const U64 where = c.Pos();
    const U64 unit = c.Fixed(off);
    if (!c.ok || length == 0) break;
    auto it = moves.find(unit);
    if (it != moves.end()) PutAt(aranges.data() + where, it->second, off, j.big);
    // The length counts from the version field, which is 2 bytes before where. For a set at 0 with
    // length 44, where is 6 and the next set starts at 6 - 2 + 44 = 48.
    set = where - 2 + length;
  }
  // The joined bytes are in vectors of their own by now, so replacing one section cannot disturb
  // the contents of another. The chain stops at the first section that fails.
  const bool installed = Install(file, ".debug_info", j.info) && Install(file, ".debug_abbrev", j.abbrev) &&
                         Install(file, ".debug_str", j.str) &&
                         Install(file, ".debug_str_offsets", j.strOffsets) &&
                         (j.loclists.empty() || Install(file, ".debug_loclists", j.loclists)) &&
                         (j.rnglists.empty() || Install(file, ".debug_rnglists", j.rnglists)) &&
                         (j.addrBases.empty() || Install(file, ".debug_addr", j.addrOut)) &&
                         (aranges.empty() || Install(file, ".debug_aranges", aranges));
  if (!installed) ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
  file->debugInfoSection = ELF_FindSectionByName(file, ".debug_info");
}

bool ELF_GetSplitReport(const ELF_FILE* file, ELF_SPLIT_REPORT* out) {
  // The serial guards against giving one file the report of another opened later. A program
  // without split units also gets false, with *out untouched.
  if (!file || file->openSerial != g_report.serial || g_report.units == 0) return false;
  out->units = g_report.units;
  out->joined = g_report.joined;
  out->missing = g_report.missing;
  out->unread = g_report.unread;
  out->firstMissing = g_report.firstMissing;
  out->firstUnread = g_report.firstUnread;
  out->unreadWhy = g_report.unreadWhy;
  return true;
}
