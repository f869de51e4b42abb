// The loader threads' reading of compile units into records: per DIE what the walk's callbacks can tell from
// the DIE alone, from the section bytes or through libdwarf's walk, with the unit's code ranges and line
// rows.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "debuginfo/die_code.h"
#include "debuginfo/die_order.h"
#include "debuginfo/die_scan.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load_internal.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/line_scan.h"

using namespace DwarfLoad;

namespace {

// Which of the attributes the walk asks about are in a DIE's abbreviation. Every DIE of one abbreviation
// has the same attributes, so one the abbreviation lacks is not looked for: each look-up scans the DIE's
// attributes and makes a record, and most answers are "absent". Per unit (codes are the unit's own).
enum : U16 {
  kHasDeclaration = 1u << 0,
  kHasArtificial = 1u << 1,
  kHasLocation = 1u << 2,
  kHasLowPc = 1u << 3,
  kHasRanges = 1u << 4,
  kHasByteSize = 1u << 5,
  kHasExtension = 1u << 6,
  kHasMainSubprogram = 1u << 7,
  kHasSpecification = 1u << 8,
  kAttrsKnown = 1u << 15,  // clear: the abbreviation could not be read, every attribute is looked for
};

struct AbbrevAttrs {
  std::vector<U16> byCode;  // 0: not read yet
};

constexpr int kMaxCachedAbbrev = 1 << 16;

U16 AttrBit(Dwarf_Half attr) {
  switch (attr) {
    case DW_AT_declaration:
      return kHasDeclaration;
    case DW_AT_artificial:
      return kHasArtificial;
    case DW_AT_location:
      return kHasLocation;
    case DW_AT_low_pc:
      return kHasLowPc;
    case DW_AT_ranges:
      return kHasRanges;
    case DW_AT_byte_size:
      return kHasByteSize;
    case DW_AT_extension:
      return kHasExtension;
    case DW_AT_main_subprogram:
      return kHasMainSubprogram;
    case DW_AT_specification:
      return kHasSpecification;
    default:
      return 0;
  }
}

U16 AttrsOf(Dwarf_Debug debug, Dwarf_Die die, AbbrevAttrs* cache) {
  const int code = cache ? dwarf_die_abbrev_code(die) : 0;
  if (code <= 0 || code >= kMaxCachedAbbrev) return 0;
  if (static_cast<size_t>(code) < cache->byCode.size() && cache->byCode[code] != 0)
    return cache->byCode[code];
  Dwarf_Attribute* list = nullptr;
  Dwarf_Signed count = 0;
  Dwarf_Error error = nullptr;
  int res = dwarf_attrlist(die, &list, &count, &error);
  if (res == DW_DLV_ERROR) {
    DropError(debug, error);
    return 0;
  }
  U16 mask = kAttrsKnown;
  bool complete = true;
  for (Dwarf_Signed i = 0; res == DW_DLV_OK && i < count; ++i) {
    Dwarf_Half attr = 0;
    error = nullptr;
    if (dwarf_whatattr(list[i], &attr, &error) == DW_DLV_OK)
      mask |= AttrBit(attr);
    else {
      DropError(debug, error);
      complete = false;
    }
    dwarf_dealloc_attribute(list[i]);
  }
  if (res == DW_DLV_OK) dwarf_dealloc(debug, list, DW_DLA_LIST);
  if (!complete) return 0;
  if (static_cast<size_t>(code) >= cache->byCode.size())
    cache->byCode.resize(static_cast<size_t>(code) + 1, 0);
  cache->byCode[code] = mask;
  return mask;
}

// Whether a look-up of the attribute can find it.
bool MayHave(U16 attrs, U16 bit) { return !(attrs & kAttrsKnown) || (attrs & bit) != 0; }

// A DW_AT_location that may be static storage (ELF_HasStaticStorage decides): a block, or an
// expression that starts with an address.
bool MayBeStatic(Dwarf_Debug debug, Dwarf_Die die) {
  Dwarf_Attribute record = ELF_FindOwnAttrIn(debug, die, DW_AT_location, nullptr);
  if (!record) return false;
  Dwarf_Half form = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_whatform(record, &form, &error) != DW_DLV_OK) DropError(debug, error);
  bool candidate =
      form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block;
  if (form == DW_FORM_exprloc) {
    Dwarf_Unsigned length = 0;
    Dwarf_Ptr bytes = nullptr;
    error = nullptr;
    int res = dwarf_formexprloc(record, &length, &bytes, &error);
    if (res == DW_DLV_ERROR) DropError(debug, error);
    U8 first = res == DW_DLV_OK && length != 0 && bytes ? *static_cast<const U8*>(bytes) : 0;
    candidate = first == DW_OP_addr || first == DW_OP_addrx || first == DW_OP_GNU_addr_index;
  }
  ELF_ReleaseAttr(record);
  return candidate;
}

// An attribute flag of a DIE, read when first asked for: most DIEs are of tags that never ask, and
// looking for an attribute a DIE lacks walks all of its attributes.
struct LazyFlag {
  Dwarf_Debug debug;
  Dwarf_Die die;
  U16 code;
  bool mayHave;
  I8 value = -1;
  bool operator()() {
    if (value < 0) value = mayHave && ELF_GetOwnAttrIntIn(debug, die, code, nullptr) != 0 ? 1 : 0;
    return value != 0;
  }
};

// What DescribeWith asks of a DIE, answered by the loader's libdwarf session.
class SessionFacts {
 public:
  SessionFacts(Dwarf_Debug debug, Dwarf_Die die, AbbrevAttrs* abbrevs)
      : debug_(debug),
        die_(die),
        attrs_(AttrsOf(debug, die, abbrevs)),
        declaration_{debug, die, DW_AT_declaration, MayHave(attrs_, kHasDeclaration)},
        artificial_{debug, die, DW_AT_artificial, MayHave(attrs_, kHasArtificial)} {}
  bool Declaration() { return declaration_(); }
  bool Artificial() { return artificial_(); }
  bool Has(U16 bit, U16 code) { return MayHave(attrs_, bit) && ELF_HasOwnAttrIn(debug_, die_, code); }
  bool MayBeStaticLocation() { return MayHave(attrs_, kHasLocation) && MayBeStatic(debug_, die_); }
  // -1 without an own byte size, else whether it reads as a nonzero integer.
  int ByteSize() {
    if (byteSize_ == -2) {
      byteSize_ = -1;
      bool found = false;
      if (Dwarf_Attribute own = MayHave(attrs_, kHasByteSize)
                                    ? ELF_FindOwnAttrIn(debug_, die_, DW_AT_byte_size, &found)
                                    : nullptr) {
        ELF_ReleaseAttr(own);
        byteSize_ = ELF_GetOwnAttrIntIn(debug_, die_, DW_AT_byte_size, nullptr) != 0 ? 1 : 0;
      }
    }
    return byteSize_;
  }
  bool Extension() {
    bool found = false;
    U64 v = MayHave(attrs_, kHasExtension) ? ELF_GetOwnAttrIntIn(debug_, die_, DW_AT_extension, &found) : 0;
    return found && v != 0;
  }
  bool Name(const char** name) {
    Dwarf_Error error = nullptr;
    const int res = dwarf_diename(die_, const_cast<char**>(name), &error);
    if (res == DW_DLV_ERROR) DropError(debug_, error);
    return res == DW_DLV_OK && *name;
  }
  bool Specification(U64* spec) {
    bool found = false;
    Dwarf_Attribute attr = MayHave(attrs_, kHasSpecification)
                               ? ELF_FindOwnAttrIn(debug_, die_, DW_AT_specification, &found)
                               : nullptr;
    if (!attr) return false;
    ELF_ReleaseAttr(attr);
    *spec = ELF_GetOwnAttrIntIn(debug_, die_, DW_AT_specification, &found);
    return found;
  }

 private:
  Dwarf_Debug debug_;
  Dwarf_Die die_;
  U16 attrs_;
  LazyFlag declaration_;
  LazyFlag artificial_;
  int byteSize_ = -2;
};

// The same questions answered from a DIE read from the section bytes. A value whose reading would take more
// than the bytes (an address index, a supplementary file's reference) marks the DIE `bad`: the unit is then
// read through libdwarf.
class ScanFacts {
 public:
  explicit ScanFacts(const ELF_SCAN_DIE& die) : die_(die) {}
  bool bad = false;
  bool Declaration() { return Int(die_.attrs[ELF_SCAN_DECLARATION]) != 0; }
  bool Artificial() { return Int(die_.attrs[ELF_SCAN_ARTIFICIAL]) != 0; }
  bool Has(U16 bit, U16) {
    switch (bit) {
      case kHasLowPc:
        return Present(ELF_SCAN_LOW_PC);
      case kHasRanges:
        return Present(ELF_SCAN_RANGES);
      case kHasDeclaration:
        return Present(ELF_SCAN_DECLARATION);
      case kHasMainSubprogram:
        return Present(ELF_SCAN_MAIN_SUBPROGRAM);
      default:
        bad = true;
        return false;
    }
  }
  // MayBeStatic: a block, or an expression that starts with an address.
  bool MayBeStaticLocation() {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_LOCATION];
    if (v.form == DW_FORM_block1 || v.form == DW_FORM_block2 || v.form == DW_FORM_block4 ||
        v.form == DW_FORM_block)
      return true;
    if (v.form != DW_FORM_exprloc || v.value == 0) return false;
    return v.data[0] == DW_OP_addr || v.data[0] == DW_OP_addrx || v.data[0] == DW_OP_GNU_addr_index;
  }
  int ByteSize() {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_BYTE_SIZE];
    return v.form == 0 ? -1 : Int(v) != 0 ? 1 : 0;
  }
  bool Extension() { return Int(die_.attrs[ELF_SCAN_EXTENSION]) != 0; }
  bool Name(const char** name) {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_NAME];
    // Any other form is one libdwarf reads as no string.
    const bool text = v.form == DW_FORM_string || v.form == DW_FORM_strp || v.form == DW_FORM_line_strp ||
                      v.form == DW_FORM_strx || (v.form >= DW_FORM_strx1 && v.form <= DW_FORM_strx4);
    *name = text ? reinterpret_cast<const char*>(v.data) : nullptr;
    return *name != nullptr;
  }
  bool Specification(U64* spec) {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_SPECIFICATION];
    bool found = false;
    *spec = Int(v, &found);
    return found;
  }

 private:
  bool Present(ELF_SCAN_ATTR a) const { return die_.attrs[a].form != 0; }
  // ELF_GetOwnAttrIntIn of a value read here.
  U64 Int(const ELF_SCAN_VALUE& v, bool* found = nullptr) {
    if (found) *found = false;
    U64 value = 0;
    switch (v.form) {
      case 0:
        return 0;
      case DW_FORM_addr:
      case DW_FORM_data1:
      case DW_FORM_data2:
      case DW_FORM_data4:
      case DW_FORM_data8:
      case DW_FORM_udata:
      case DW_FORM_sec_offset:
      case DW_FORM_sdata:
      case DW_FORM_implicit_const:
        value = v.value;
        break;
      case DW_FORM_flag:
      case DW_FORM_flag_present:
        value = v.value != 0 ? 1 : 0;
        break;
      case DW_FORM_ref_sig8:
      case DW_FORM_string:
      case DW_FORM_strp:
      case DW_FORM_line_strp:
      case DW_FORM_block1:
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block:
      case DW_FORM_exprloc:
      case DW_FORM_data16:
        return 0;  // no integer
      default:
        // References, made section offsets: as libdwarf's, cut to 32 bits and sign-extended.
        if (v.form != DW_FORM_ref_addr && (v.form < DW_FORM_ref1 || v.form > DW_FORM_ref_udata)) {
          bad = true;
          return 0;
        }
        value = static_cast<U64>(static_cast<I64>(static_cast<I32>(v.value)));
    }
    if (found) *found = true;
    return value;
  }

  const ELF_SCAN_DIE& die_;
};

// What the callbacks of kUnitCallbacks tell from the DIE alone.
template <typename Facts>
U32 DescribeWith(Facts& f, U32 tag, U64 parent, U64 function, WalkDie* out) {
  U32 flags = 0;
  const bool structure = IsStructureTag(tag);
  if (tag == 52 && !f.Declaration() && !f.Artificial()) {
    if (function == 0)
      flags |= kWalkGlobal;
    else if (f.MayBeStaticLocation())
      flags |= kWalkGlobalAsk;
  }
  if (tag == 46 && !f.Declaration() &&
      (!f.Artificial() || f.Has(kHasLowPc, DW_AT_low_pc) || f.Has(kHasRanges, DW_AT_ranges)))
    flags |= kWalkFunction;
  if (tag == 29 && !f.Declaration() && !f.Artificial()) flags |= kWalkInlined;
  if (tag == 22 || tag == 40) {
    flags |= kWalkType;
  } else if (structure && !f.Declaration() && !f.Artificial()) {
    const int size = f.ByteSize();
    if (size > 0)
      flags |= kWalkType;
    else if (size < 0)
      flags |= kWalkTypeAsk;
  }
  if (tag == 57) {
    flags |= kWalkNamespace;
    if (f.Extension()) flags |= kWalkNamespaceExt;
  }
  // An artificial data member is still data (va_list's __ap, a class's virtual table pointer); artificial
  // functions are left out.
  if (parent != 0 && (tag == 13 || tag == 40 || tag == 46) && (!f.Artificial() || tag == 13)) {
    flags |= kWalkMember;
    if (f.Has(kHasDeclaration, DW_AT_declaration)) flags |= kWalkMemberDecl;
  }
  if (function != 0 && (tag == 52 || tag == 5) && !f.Declaration()) flags |= kWalkLocal;
  if (parent != 0 && tag == 28) flags |= kWalkInheritAsk;
  const bool indexed = AlwaysIndexedTag(tag) || (structure && f.ByteSize() > 0);
  const char* name = nullptr;
  const bool named = (indexed || (flags & kWalkMemberDecl)) && f.Name(&name);
  out->nameKey = named ? ELF_NameKey(name, tag, false) : 0;
  if (named && indexed) {
    flags |= kWalkIndexed;
    if (f.Declaration()) flags |= kWalkDeclaredName;
  }
  if ((flags & kWalkFunction) && f.Has(kHasMainSubprogram, DW_AT_main_subprogram))
    flags |= kWalkMainSubprogram;
  if ((flags & kWalkFunction) && named && std::strcmp(name, "main") == 0) flags |= kWalkNamedMain;
  if (flags & (kWalkGlobal | kWalkGlobalAsk | kWalkFunction | kWalkInlined | kWalkType | kWalkTypeAsk |
               kWalkNamespace | kWalkNamespaceExt | kWalkMember | kWalkLocal | kWalkInheritAsk)) {
    U64 spec = 0;
    if (f.Specification(&spec)) {
      flags |= kWalkHasSpec;
      out->spec = spec <= 0xFFFFFFFFull ? static_cast<U32>(spec) : 0;
    }
  }
  return flags;
}

U32 DescribeDie(Dwarf_Debug debug, Dwarf_Die die, U32 tag, U64 parent, U64 function, WalkDie* out,
                AbbrevAttrs* abbrevs) {
  SessionFacts facts(debug, die, abbrevs);
  return DescribeWith(facts, tag, parent, function, out);
}

// A DIE's record before its flags: its parent and the function it lies in, from the walk's stack of
// ancestors.
template <typename Frame>
WalkDie NewRecord(const std::vector<Frame>& stack, U64 offset, U32 tag) {
  WalkDie rec = {};
  rec.offset = static_cast<U32>(offset);
  rec.tag = tag;
  rec.parent = stack.empty() ? 0 : static_cast<U32>(stack.back().offset);
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (it->tag == 21 || it->tag == 29 || it->tag == 46) {
      rec.function = static_cast<U32>(it->offset);
      break;
    }
  return rec;
}

void NoteDwarfError(Dwarf_Debug debug, Dwarf_Error error, const char* function, UnitRecord* unit) {
  if (!error) return;
  const char* text = dwarf_errmsg(error);
  unit->notes.push_back(
      {unit->dies.size(), static_cast<I32>(dwarf_errno(error)), 0, function, text ? text : ""});
  dwarf_dealloc_error(debug, error);
}

// WalkUnitDies over a session of the loader thread's own, into records.
void RecordUnitDies(Dwarf_Debug debug, Dwarf_Die unitDie, UnitRecord* unit) {
  bool isInfo = ELF_IsInfoDie(unitDie);
  AbbrevAttrs abbrevs;
  unit->isInfo = isInfo;
  struct Frame {
    Dwarf_Die die;
    U64 offset;
    U32 tag;
  };
  std::vector<Frame> stack;
  // DIEs whose subtree holds a damaged link: their siblings are taken in order, never asked of libdwarf,
  // which would follow that link again.
  std::set<U64> unsafe;
  auto inOrder = [&](Dwarf_Die d, bool child) -> Dwarf_Die {
    const U64 from = ELF_GetDieOffsetIn(debug, d);
    const U64 at = ELF_FindInOrder(debug, d, isInfo, child, unit->bytes, unit->size, unit->bigEndian);
    if (at <= from) return nullptr;
    Dwarf_Die found = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_offdie_b(debug, at, isInfo, &found, &error);
    if (res == DW_DLV_ERROR) NoteDwarfError(debug, error, "dwarf_offdie_b", unit);
    return res == DW_DLV_OK ? found : nullptr;
  };
  // A damaged link at a DIE: reported, and the DIE and its ancestors marked (here and, by the replay, for
  // later queries).
  auto damage = [&](U64 at) {
    unit->notes.push_back({unit->dies.size(), -1, at, nullptr, {}});
    unit->notes.push_back({unit->dies.size(), -2, at, nullptr, {}});
    unsafe.insert(at);
    for (const Frame& f : stack) {
      if (unsafe.insert(f.offset).second)
        unit->notes.push_back({unit->dies.size(), -2, f.offset, nullptr, {}});
    }
  };
  Dwarf_Die x = unitDie;
  for (;;) {
    U64 offset = ELF_GetDieOffsetIn(debug, x);
    U32 tag = ELF_GetDieTagIn(debug, x);
    U32 depth = static_cast<U32>(stack.size());
    WalkDie rec = NewRecord(stack, offset, tag);
    rec.flags = DescribeDie(debug, x, tag, rec.parent, rec.function, &rec, &abbrevs) |
                (x == unitDie ? static_cast<U32>(kWalkUnit) : 0u);
    unit->dies.push_back(rec);
    if (isInfo && (rec.flags & (kWalkFunction | kWalkInlined)))
      ELF_ReadDieCode(debug, x, unitDie, offset, tag, &unit->code);

    Dwarf_Die child = nullptr;
    bool skip = depth >= kMaxDepth || (depth > kSkipDepth && ELF_HasOwnAttrIn(debug, x, DW_AT_sibling));
    if (!skip) {
      Dwarf_Error error = nullptr;
      int res = dwarf_child(x, &child, &error);
      if (res == DW_DLV_ERROR) NoteDwarfError(debug, error, "dwarf_child", unit);
      if (res != DW_DLV_OK) child = nullptr;
    }
    if (child && ELF_GetDieOffsetIn(debug, child) <= offset) {
      // A child link that does not lead forward: the first child is the DIE that follows in the section.
      dwarf_dealloc_die(child);
      damage(offset);
      child = inOrder(x, true);
    }
    if (child) {
      stack.push_back({x, offset, tag});
      x = child;
      continue;
    }
    for (;;) {
      Dwarf_Die sibling = nullptr;
      if (x != unitDie) {
        const U64 at = ELF_GetDieOffsetIn(debug, x);
        if (unsafe.count(at) != 0) {
          sibling = inOrder(x, false);
        } else {
          Dwarf_Error error = nullptr;
          int res = dwarf_siblingof_b(debug, x, isInfo, &sibling, &error);
          if (res == DW_DLV_ERROR) NoteDwarfError(debug, error, "dwarf_siblingof_b", unit);
          if (res != DW_DLV_OK) sibling = nullptr;
          // A sibling link that does not lead forward (a damaged DW_AT_sibling) would walk the same DIEs
          // for ever: the walk goes on with the DIE that follows in the section, as a reader that never
          // follows sibling links finds it, so that nothing of the unit after the damage is lost.
          if (sibling && ELF_GetDieOffsetIn(debug, sibling) <= at) {
            dwarf_dealloc_die(sibling);
            damage(at);
            sibling = inOrder(x, false);
          }
        }
      }
      if (x != unitDie) dwarf_dealloc_die(x);
      if (sibling) {
        x = sibling;
        break;
      }
      if (stack.empty()) return;
      x = stack.back().die;
      stack.pop_back();
    }
  }
}

std::atomic<bool> g_scanDies{true};  // read by the loader threads

// RecordUnitDies from the section bytes: the same records for a unit whose DIEs are all of kinds the scanner
// reads and whose links all agree with the order of the section. False, with the unit's records emptied,
// where anything is otherwise (a damaged link, a form it does not read, a DIE libdwarf would report on):
// libdwarf's walk then reads the unit.
bool ScanUnitDies(Dwarf_Debug debug, Dwarf_Die unitDie, UnitRecord* unit, ELF_DieScanner* scanner) {
  struct Frame {
    U64 offset;
    U32 tag;
    U64 sibling;  // its own DW_AT_sibling, 0 without one
  };
  auto fail = [&]() {
    unit->dies.clear();
    ELF_FILE* file = unit->code.file;
    unit->code = {};
    unit->code.file = file;
    return false;
  };
  if (!unit->sections || !scanner->Open(*unit->sections, unit->offset) ||
      scanner->FirstDie() != ELF_GetDieOffsetIn(debug, unitDie))
    return false;
  unit->isInfo = true;
  std::vector<Frame> stack;
  // The entry after a DIE is read to tell a list of children or a sibling from the list's end; when it is
  // a DIE it is the next one walked, taken as read instead of reading it again (every DIE was read twice).
  ELF_SCAN_DIE buffers[2];
  ELF_SCAN_DIE* current = &buffers[0];
  ELF_SCAN_DIE* ahead = &buffers[1];
  bool readAhead = false;
  ELF_SCAN_VALUE unitLowPc = {};
  // Code entries whose low pc could come only from their specification (ELF_DIE_CODE::specOnly), with the
  // specification's offset, and the unit's entries that hold a low pc of their own.
  std::vector<std::pair<size_t, U64>> specOnly;
  std::vector<U32> withLowPc;
  auto done = [&]() {
    for (const auto& [index, spec] : specOnly) {
      const WalkDie* walked = std::lower_bound(unit->dies.begin(), unit->dies.end(), spec,
                                               [](const WalkDie& d, U64 o) { return d.offset < o; });
      const bool read = walked != unit->dies.end() && walked->offset == spec;
      if (!read || std::binary_search(withLowPc.begin(), withLowPc.end(), static_cast<U32>(spec)))
        unit->code.code[index].specOnly = 0;
    }
    return true;
  };
  U64 pos = scanner->FirstDie();
  for (;;) {
    if (readAhead)
      std::swap(current, ahead);
    else if (scanner->Read(pos, current) != 1)
      return fail();
    readAhead = false;
    const ELF_SCAN_DIE& die = *current;
    ELF_SCAN_DIE& next = *ahead;
    const U64 offset = die.offset;
    const U32 depth = static_cast<U32>(stack.size());
    WalkDie rec = NewRecord(stack, offset, die.tag);
    ScanFacts facts(die);
    rec.flags = DescribeWith(facts, die.tag, rec.parent, rec.function, &rec) |
                (depth == 0 ? static_cast<U32>(kWalkUnit) : 0u);
    if (facts.bad) return fail();
    if (depth == 0 && die.tag == DW_TAG_compile_unit) unitLowPc = die.attrs[ELF_SCAN_LOW_PC];
    unit->dies.push_back(rec);
    if (die.attrs[ELF_SCAN_LOW_PC].form != 0) withLowPc.push_back(static_cast<U32>(offset));
    if (rec.flags & (kWalkFunction | kWalkInlined)) {
      // Entries with a range list or an address index are left to libdwarf's reading of them.
      if (ELF_ReadDieCodeScanned(die, scanner, unitLowPc, &unit->code)) {
        const std::vector<ELF_DIE_CODE>& code = unit->code.code;
        if (!code.empty() && code.back().offset == offset && code.back().specOnly)
          specOnly.emplace_back(code.size() - 1, die.attrs[ELF_SCAN_SPECIFICATION].value);
      } else {
        Dwarf_Die handle = nullptr;
        Dwarf_Error error = nullptr;
        const int res = dwarf_offdie_b(debug, offset, true, &handle, &error);
        if (res == DW_DLV_ERROR) DropError(debug, error);
        if (res != DW_DLV_OK) return fail();
        ELF_ReadDieCode(debug, handle, unitDie, offset, die.tag, &unit->code);
        dwarf_dealloc_die(handle);
      }
    }
    const ELF_SCAN_VALUE& link = die.attrs[ELF_SCAN_SIBLING];
    const U64 sibling = link.form == 0 ? 0 : link.value;
    if (link.form != 0 && !(link.form >= DW_FORM_ref1 && link.form <= DW_FORM_ref_udata)) return fail();
    if (link.form != 0 && (sibling <= offset || sibling >= scanner->UnitEnd())) return fail();
    pos = die.end;
    if (die.children) {
      if (depth >= kMaxDepth || (depth > kSkipDepth && sibling != 0)) {
        // Skipped as libdwarf skips it, by its link; or, too deep, cut off here (without a link the walk
        // would have to read the rest to find where the subtree ends).
        if (sibling == 0) return fail();
        pos = sibling;
      } else {
        const int r = scanner->Read(pos, &next);
        if (r < 0) return fail();
        if (r == 1) {
          stack.push_back({offset, die.tag, sibling});
          readAhead = true;
          continue;
        }
        pos = next.end;  // an empty list of children
        if (sibling != 0 && sibling != pos) return fail();
      }
    } else if (sibling != 0 && sibling != pos) {
      return fail();
    }
    if (depth == 0) return done();
    // Past a DIE and its subtree: its sibling follows, or the null entry that ends its parent's list.
    for (;;) {
      if (pos >= scanner->UnitEnd()) return fail();
      const int r = scanner->Read(pos, &next);
      if (r < 0) return fail();
      if (r == 1) {
        readAhead = true;
        break;
      }
      pos = next.end;
      const Frame closed = stack.back();
      stack.pop_back();
      if (closed.sibling != 0 && closed.sibling != pos) return fail();
      if (stack.empty()) return done();
    }
  }
}

// A section as the loader sessions read it: its bytes and the size the section check left usable.
ELF_SCAN_BYTES ScanSection(const ELF_FILE* file, const char* name) {
  const ELF_DWARF_STATE& dw = file->dwarf;
  const I32 index = ELF_FindSectionByName(file, name);
  ELF_SCAN_BYTES out;
  if (index < 0) return out;
  const U32 i = static_cast<U32>(index);
  out.data = ELF_GetSectionData(file, i);
  out.size = out.data ? ELF_GetSectionSize(file, i) : 0;
  if (i < dw.sectionLimitCount && dw.sectionLimits[i] != 0)
    out.size = std::min<U64>(out.size, dw.sectionLimits[i] - 1);
  return out;
}

void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  *out += line;
}

}  // namespace

namespace DwarfLoad {

// Reads the unit whose header the session has just passed.
void RecordUnit(Dwarf_Debug debug, UnitRecord* unit, ELF_DieScanner* scanner) {
  Dwarf_Die unitDie = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_siblingof_b(debug, nullptr, true, &unitDie, &error);
  if (res == DW_DLV_ERROR) {
    NoteDwarfError(debug, error, "dwarf_siblingof_b", unit);
    return;
  }
  if (res != DW_DLV_OK) return;
  unit->read = true;
  if (!g_scanDies.load(std::memory_order_relaxed) || !ScanUnitDies(debug, unitDie, unit, scanner)) {
    ++unit->walked;
    RecordUnitDies(debug, unitDie, unit);
  }
  unit->language = ELF_GetOwnAttrIntIn(debug, unitDie, DW_AT_language, &unit->languageFound);
  if (!unit->languageFound) {
    const char* name = nullptr;
    error = nullptr;
    int r = dwarf_diename(unitDie, const_cast<char**>(&name), &error);
    if (r == DW_DLV_ERROR) DropError(debug, error);
    unit->cppName = r == DW_DLV_OK && name && std::strstr(name, ".cpp");
  }
  ELF_ReadUnitLines(debug, unitDie, unit->lineSections, &unit->lines);
  dwarf_dealloc_die(unitDie);
}

void RecordWorkerError(Dwarf_Error, Dwarf_Ptr) {}

ELF_SCAN_SECTIONS ScanSections(const ELF_FILE* file) {
  ELF_SCAN_SECTIONS s;
  s.info = ScanSection(file, ".debug_info");
  s.abbrev = ScanSection(file, ".debug_abbrev");
  s.str = ScanSection(file, ".debug_str");
  s.lineStr = ScanSection(file, ".debug_line_str");
  s.strOffsets = ScanSection(file, ".debug_str_offsets");
  s.rnglists = ScanSection(file, ".debug_rnglists");
  s.big = ELF_GetByteOrder(file) == 1;
  return s;
}

ELF_LINE_SECTIONS LineSections(const ELF_FILE* file) {
  ELF_LINE_SECTIONS s;
  s.line = ScanSection(file, ".debug_line");
  s.str = ScanSection(file, ".debug_str");
  s.lineStr = ScanSection(file, ".debug_line_str");
  s.big = ELF_GetByteOrder(file) == 1;
  return s;
}

// A unit's record before a loader reads it: where its header is and the sections it is read from.
void PrepareRecord(ELF_FILE* file, U64 offset, const ELF_SCAN_SECTIONS* sections, UnitRecord* r) {
  const ELF_DWARF_STATE& dw = file->dwarf;
  r->offset = offset;
  r->code.file = file;
  r->sections = sections;
  r->bytes = dw.infoSection >= 0 ? ELF_GetSectionData(file, static_cast<U32>(dw.infoSection)) : nullptr;
  r->size = dw.infoSize;
  r->bigEndian = ELF_GetByteOrder(file) == 1;
}

}  // namespace DwarfLoad

void ELF_SetScanDies(bool on) { g_scanDies = on; }

std::string ELF_DescribeUnitRecords(ELF_FILE* file, U32* walkedOut) {
  if (walkedOut) *walkedOut = 0;
  if (!ELF_IsFileInSlot(file)) return {};
  Dwarf_Obj_Access_Interface access;
  Dwarf_Debug debug = nullptr;
  if (ELF_DwarfInitExtra(file, &access, RecordWorkerError, nullptr, &debug) != 0) return {};
  const ELF_SCAN_SECTIONS sections = ScanSections(file);
  ELF_DieScanner scanner;
  std::string out;
  auto add = [&out](auto... args) { AppendFormat(&out, args...); };
  for (U64 unitOffset = 0, next = 0; PassUnitHeader(debug, &next); unitOffset = next) {
    UnitRecord r;
    PrepareRecord(file, unitOffset, &sections, &r);
    RecordUnit(debug, &r, &scanner);
    if (walkedOut) *walkedOut += r.walked;
    add("unit 0x%llx read %d info %d language %d/%llu cpp %d\n", static_cast<unsigned long long>(unitOffset),
        r.read, r.isInfo, r.languageFound, static_cast<unsigned long long>(r.language), r.cppName);
    for (const WalkDie& d : r.dies)
      add(" die 0x%llx parent 0x%llx function 0x%llx tag %u flags 0x%x index %llx def %llx spec %llx\n",
          static_cast<unsigned long long>(d.offset), static_cast<unsigned long long>(d.parent),
          static_cast<unsigned long long>(d.function), d.tag, d.flags,
          static_cast<unsigned long long>((d.flags & kWalkIndexed) ? IndexKeyOf(d) : 0),
          static_cast<unsigned long long>(DefinitionKeyOf(d)),
          static_cast<unsigned long long>((d.flags & kWalkHasSpec) ? d.spec : 0));
    for (const WalkNote& n : r.notes)
      add(" note after %llu: %d 0x%llx %s %s\n", static_cast<unsigned long long>(n.dies), n.dwarfErrno,
          static_cast<unsigned long long>(n.offset), n.function ? n.function : "-", n.text.c_str());
    for (const ELF_DIE_CODE& c : r.code.code) {
      add(" code 0x%x tag %u kind %u origin %u/0x%x only %u pieces", c.offset, c.tag, c.kind, c.originKind,
          c.origin, c.originOnly);
      for (U32 i = 0; i < c.pieceCount; ++i)
        add(" %llx-%llx", static_cast<unsigned long long>(r.code.pieces[2 * (c.firstPiece + i)]),
            static_cast<unsigned long long>(r.code.pieces[2 * (c.firstPiece + i) + 1]));
      out += "\n";
    }
    add(" base %d %llx rows %llu\n", r.code.baseState, static_cast<unsigned long long>(r.code.base),
        static_cast<unsigned long long>(r.lines.summary.rowCount));
    for (ELF_LINE_FILE& f : r.lines.files) std::free(f.name);
  }
  dwarf_object_finish(debug, nullptr);
  return out;
}
