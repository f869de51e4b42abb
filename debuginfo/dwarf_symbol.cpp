// Queries on DWARF symbol handles: tag, name, unit, ranges, size, section, type, parent, ancestors,
// member, base-class and local lists, bit offsets, constants and declaration coordinates.
#include <cstdlib>
#include <cstring>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"

namespace {

// In bytes. ELF_GetConstValue warns about a longer constant block and gives no value for it.
constexpr U64 kBlockLimit = 10000000;
// Size of both arrays of AncestorSearch and the recursion limit of SearchAncestors. A chain found
// has at most 63 entries, since the start DIE takes path[0], so its length fits the U8 that
// ELF_GetAncestors returns.
constexpr U32 kMaxAncestors = 64;
// The ancestor search may branch at every level; a corrupted section must not make it run forever.
constexpr U32 kAncestorSteps = 100000;

// ELF_GetConstValue returns pointers into these three globals' storage, so a result holds only
// until the next call. The block buffer grows and is then kept for reuse.
U64 g_constWord;
U8* g_constBlock;
U64 g_constBlockSize;

ELF_SYM_HANDLE HandleOf(ELF_FILE* file, Dwarf_Die die) { return die ? ELF_MakeDieHandle(file, die) : 0; }

// which selects the list: 0 members, 1 base classes, 2 locals and parameters. Locals whose
// registration was put off are expanded first, because the record looked up afterwards is where
// their list is found. Null when the DIE has no info record.
const ELF_KEY_LIST* ListOf(ELF_FILE* file, Dwarf_Die die, int which) {
  if (which == 2) ELF_ExpandLocalsOf(file, ELF_GetDieKey(die));
  const ELF_DIE_INFO* info = ELF_FindDieInfo(file, ELF_GetDieKey(die));
  if (!info) return nullptr;
  return which == 0 ? info->members : which == 1 ? info->baseClasses : info->locals;
}

U64 ListCount(const ELF_KEY_LIST* list) { return list ? list->count : 0; }

// The lists hold DIE keys, not DIEs, so an entry is loaded here on demand. An index past the end,
// or a missing list, gives 0.
ELF_SYM_HANDLE ListEntry(ELF_FILE* file, const ELF_KEY_LIST* list, U64 i) {
  if (!list || i >= list->count) return 0;
  return HandleOf(file, ELF_GetDieByOffset(file, list->items[i]));
}

// Tries the DIE's own members, then those of its definition, then the record its
// DW_AT_specification points to, and stops at the first count that is not zero. The depth limit
// ends a chain of definitions that leads back to itself.
U64 MemberCount(ELF_FILE* file, Dwarf_Die die, U32 depth) {
  if (!die || depth > 20) return 0;
  U64 n = ListCount(ListOf(file, die, 0));
  if (n) return n;
  Dwarf_Die definition = ELF_GetDefinitionDie(die);
  if (definition && definition != die) n = MemberCount(file, definition, depth + 1);
  if (n) return n;
  bool found = false;
  U64 spec = ELF_GetOwnAttrInt(die, DW_AT_specification, &found);
  // The reference is cut to a 32-bit section offset and takes the section bit of the DIE itself,
  // which together make the key of the record.
  const ELF_DIE_INFO* info = ELF_FindDieInfo(
      file, (ELF_IsInfoDie(die) ? ELF_DIE_KEY_INFO_BIT : 0) | (found ? spec & 0xFFFFFFFFull : 0));
  return info ? ListCount(info->members) : 0;
}

// path is the branch being followed, indexed by level, with the start DIE at 0. best holds the
// longest chain completed so far, without the start DIE.
struct AncestorSearch {
  ELF_FILE* file;
  bool isInfo;
  U64 path[kMaxAncestors];
  U64 best[kMaxAncestors];
  U32 bestLength;
  U32 steps;
};

// Depth-first search for the longest parent chain. level counts the DIEs on the path, while depth
// also counts jumps to a declaration or an abstract origin, so a ring of such references still
// ends.
void SearchAncestors(AncestorSearch* s, U64 offset, U32 level, U32 depth) {
  if (++s->steps > kAncestorSteps) return;
  if (offset == 0 || depth >= kMaxAncestors) {
    // With parents 0x50, 0x40, 0x0b and then 0, the search arrives here at level 3 and stores two
    // ancestors, 0x40 and 0x0b. Only a strictly longer chain replaces the best one, so on a tie
    // the branch tried first wins, and that is the direct parent. A branch cut off by the depth
    // limit counts with what it has.
    if (level >= 1 && level - 1 > s->bestLength) {
      s->bestLength = level - 1;
      std::memcpy(s->best, s->path + 1, s->bestLength * sizeof(U64));
    }
    return;
  }
  if (level < kMaxAncestors) s->path[level] = offset;
  SearchAncestors(s, ELF_GetParentOffset(s->file, offset, s->isInfo) & 0xFFFFFFFFull, level + 1, depth + 1);
  const ELF_DIE_INFO* info = ELF_FindDieInfo(s->file, (s->isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | offset);
  if (info && info->declaration && info->declaration != offset) {
    // The declaration takes this DIE's place at the same level instead of counting as an ancestor:
    // a function defined outside its class reaches the class this way.
    SearchAncestors(s, info->declaration, level, depth + 1);
    // The nested search wrote its own offset into this slot, so this DIE is put back.
    if (level < kMaxAncestors) s->path[level] = offset;
  }
  Dwarf_Die die = ELF_LoadDie(s->file, offset, s->isInfo);
  Dwarf_Die origin = die ? ELF_GetAttrDie(die, DW_AT_abstract_origin) : nullptr;
  if (origin) {
    U64 o = ELF_GetDieOffset(origin);
    if (o != offset) SearchAncestors(s, o, level, depth + 1);
    if (level < kMaxAncestors) s->path[level] = offset;
  }
}

// The standard bit-offset conversion of a DW_AT_bit_offset-style value v.
I64 ConvertBitOffset(Dwarf_Die die, U64 v) {
  // A member without a byte size of its own is measured by its parent's type size.
  U64 s = ELF_GetDieByteSize(die);
  if (s == 0) s = ELF_GetTypeByteSize(ELF_GetParentDie(die));
  bool found = false;
  U64 b = ELF_GetAttrInt(die, DW_AT_bit_size, &found);
  if (!found || b == 0) return static_cast<I64>(v);
  // Turns an offset counted from the most significant bit into one counted from the least: with s
  // = 4, b = 3 and v = 5 the result is 32 - 3 - 5 = 24.
  if (v + b <= s * 8) return static_cast<I64>(s * 8 - b - v);
  // A field that does not fit its storage is measured against 32 bits, and the result may be
  // negative: s = 1, b = 3 and v = 40 give -11.
  return static_cast<I64>(32 - b - v);
}

// Chooses the conversion by looking at the first child of the parent: its bit offset u and bit
// size w, together with the byte order, decide which formula applies to v.
I64 AlternativeBitOffset(ELF_FILE* file, Dwarf_Die die) {
  bool big = ELF_GetByteOrder(file) == 1;
  bool found = false;
  U64 v = ELF_GetAttrInt(die, DW_AT_data_bit_offset, &found);
  U64 f = 0;
  if (!found) {
    v = ELF_GetAttrInt(die, DW_AT_bit_offset, &found);
    if (!found) return 0;
    // Without a parent this value stays in u, and in both byte orders it then fails the test
    // below, so a DW_AT_bit_offset goes to ConvertBitOffset.
    f = big ? 0 : 1;
  }
  U64 u = f, w = 1;
  Dwarf_Die parent = ELF_GetParentDie(die);
  if (parent) {
    Dwarf_Die first = ELF_GetFirstChildDie(parent);
    if (!first) return 0;
    // The child is loaded again by its offset because the iteration DIE is released before the
    // attributes are read. The release comes ahead of the null check so that it happens on both
    // paths.
    Dwarf_Die member = ELF_LoadDie(file, ELF_GetDieOffset(first), ELF_IsInfoDie(first));
    ELF_ReleaseIterDie(first);
    if (!member) return 0;
    u = ELF_GetAttrInt(member, DW_AT_data_bit_offset, &found);
    if (!found) u = ELF_GetAttrInt(member, DW_AT_bit_offset, &found);
    if (!found) return 0;
    w = ELF_GetAttrInt(member, DW_AT_bit_size, nullptr);
  }
  if ((big && u != 0) || (!big && u == 0)) {
    U64 s = ELF_GetDieByteSize(die);
    if (s == 0) s = ELF_GetTypeByteSize(parent);
    // Big-endian with s = 4, u = 29 and w = 3 gives 32 - 3 - 29 + v, which is v itself.
    return static_cast<I64>(s * 8 - w - u + v);
  }
  return ConvertBitOffset(die, v);
}

}  // namespace

U16 ELF_GetDieHandleTag(ELF_SYM_HANDLE handle) {
  // A registered DIE's tag is in its index entry: asking for it does not make the libdwarf DIE of a
  // handle that was made from its key.
  if (handle != 0 && (handle >> 52) == 0xB23 && !(handle & (ELF_HANDLE_RESERVED_BIT | ELF_HANDLE_ELF_BIT))) {
    ELF_FILE* owner = ELF_GetFileInSlot((handle & ELF_HANDLE_SLOT_BIT) ? 1 : 0);
    // The handle carries the key's bits in their own positions, so masking is enough to get the
    // key.
    const ELF_DIE_KEY key = handle & (ELF_DIE_KEY_INFO_BIT | ELF_DIE_KEY_OFFSET_MASK);
    if (ELF_IsFileReady(owner) && owner->dwarf.debug && ELF_HasDieHandle(owner, key)) {
      const U32 tag =
          ELF_GetTagOfKey(owner, key & ELF_DIE_KEY_OFFSET_MASK, (key & ELF_DIE_KEY_INFO_BIT) != 0);
      // Neither 0 nor 0xFFFF counts as an answer: the tag is then read from the DIE below.
      if (tag != 0 && tag != 0xFFFF) return static_cast<U16>(tag);
    }
  }
  ELF_FILE* file;
  Dwarf_Die die;
  if (!ELF_GetHandleDie(handle, &file, &die) || !file->dwarf.debug) return 0xFFFF;
  return static_cast<U16>(ELF_GetDieTag(die));
}

const char* ELF_GetDieHandleName(ELF_SYM_HANDLE handle) {
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, nullptr, &die) ? ELF_GetDieName(die, 0) : nullptr;
}

ELF_SYM_HANDLE ELF_GetDieHandleUnit(ELF_SYM_HANDLE handle) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? HandleOf(file, ELF_GetUnitDie(die)) : 0;
}

// The DIE's own pc range comes first; its range list is read only when that yields nothing.
U32 ELF_GetDieHandleAddrRanges(ELF_SYM_HANDLE handle, U32 capacity, U64* out) {
  Dwarf_Die die;
  if (!ELF_GetHandleDie(handle, nullptr, &die)) return 0;
  U32 n = ELF_GetDiePcRange(die, capacity, out);
  return n ? n : ELF_GetDieRanges(die, capacity, out);
}

U64 ELF_GetDieHandleSize(ELF_SYM_HANDLE handle) {
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, nullptr, &die) ? ELF_GetDieObjectSize(die) : 0;
}

U32 ELF_GetSymbolSectionIndex(ELF_SYM_HANDLE handle) {
  if (ELF_IsElfSymbolHandle(handle)) {
    const ELF_FILE* file = ELF_GetFileInSlot((handle & ELF_HANDLE_SLOT_BIT) ? 1 : 0);
    // The low 32 bits of an ELF symbol handle are the symbol's index.
    U32 i = static_cast<U32>(handle);
    if (!ELF_IsFileReady(file) || i >= ELF_GetElfSymbolCount(file)) return ~0u;
    return static_cast<U32>(ELF_GetElfSymbolSection(file, i));
  }
  ELF_FILE* file;
  Dwarf_Die die;
  if (!ELF_GetHandleDie(handle, &file, &die)) return ~0u;
  // An absent section has index -1, which becomes the same ~0u as a failed look-up.
  return static_cast<U32>(ELF_IsInfoDie(die) ? file->dwarf.infoSection : file->dwarf.typesSection);
}

// Reads the constant as an integer first and as a block otherwise. The caller must not free the
// result. For a handle without a DIE *sizeOut is left untouched; when no value can be given it is
// set to 0.
const void* ELF_GetConstValue(ELF_SYM_HANDLE handle, U64* sizeOut) {
  Dwarf_Die die;
  if (!ELF_GetHandleDie(handle, nullptr, &die)) return nullptr;
  bool found = false;
  U64 value = ELF_GetAttrInt(die, DW_AT_const_value, &found);
  if (found) {
    g_constWord = value;
    // An integer is handed out as a whole U64 in host byte order, whatever width its form had.
    if (sizeOut) *sizeOut = 8;
    return &g_constWord;
  }
  U64 size = 0;
  const void* result = nullptr;
  Dwarf_Attribute attr = ELF_FindAttr(die, DW_AT_const_value, nullptr, 0);
  // Error records go back to the session they came from (see DropError in dwarf_die.cpp).
  ELF_FILE* file = ELF_GetDieFile(die);
  Dwarf_Half form = 0;
  Dwarf_Error error = nullptr;
  if (attr && dwarf_whatform(attr, &form, &error) == DW_DLV_OK &&
      (form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block)) {
    Dwarf_Block* block = nullptr;
    if (dwarf_formblock(attr, &block, &error) == DW_DLV_OK) {
      if (block->bl_len > kBlockLimit) {
        ELF_ReportWarning(ELF_ERR_CONST_VALUE_SIZE);
      } else if (block->bl_len > 0) {
        if (block->bl_len > g_constBlockSize) {
          U8* grown = static_cast<U8*>(std::realloc(g_constBlock, block->bl_len));
          // When the buffer cannot grow, the old one and its size stay valid, and the size test
          // below then leaves the result null.
          if (grown) {
            g_constBlock = grown;
            g_constBlockSize = block->bl_len;
          }
        }
        if (block->bl_len <= g_constBlockSize) {
          // Copied because libdwarf's block is freed just below.
          std::memcpy(g_constBlock, block->bl_data, block->bl_len);
          size = block->bl_len;
          result = g_constBlock;
        }
      }
      dwarf_dealloc(file ? file->dwarf.debug : nullptr, block, DW_DLA_BLOCK);
    } else if (error && file) {
      dwarf_dealloc_error(file->dwarf.debug, error);
    }
  } else if (error && file) {
    dwarf_dealloc_error(file->dwarf.debug, error);
  }
  ELF_ReleaseAttr(attr);
  if (sizeOut) *sizeOut = size;
  return result;
}

I64 ELF_GetBitOffset(ELF_SYM_HANDLE handle) {
  ELF_FILE* file;
  Dwarf_Die die;
  if (!ELF_GetHandleDie(handle, &file, &die)) return 0;
  if (ELF_BitOffsetMode & 1) return AlternativeBitOffset(file, die);
  bool found = false;
  U64 v = ELF_GetAttrInt(die, DW_AT_data_bit_offset, &found);
  // On little-endian files DW_AT_data_bit_offset already counts from the least significant bit and
  // is returned as it is.
  if (found) return ELF_GetByteOrder(file) != 1 ? static_cast<I64>(v) : ConvertBitOffset(die, v);
  v = ELF_GetAttrInt(die, DW_AT_bit_offset, &found);
  return found ? ConvertBitOffset(die, v) : 0;
}

const char* ELF_GetDeclFile(ELF_SYM_HANDLE handle) {
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, nullptr, &die) ? ELF_GetDieFileName(die, DW_AT_decl_file) : "";
}

U32 ELF_GetDeclLine(ELF_SYM_HANDLE handle) {
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, nullptr, &die)
             ? static_cast<U32>(ELF_GetAttrInt(die, DW_AT_decl_line, nullptr))
             : 0;
}

I32 ELF_GetCallLine(ELF_SYM_HANDLE handle) {
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, nullptr, &die)
             ? static_cast<I32>(ELF_GetAttrInt(die, DW_AT_call_line, nullptr))
             : 0;
}

ELF_SYM_HANDLE ELF_GetParent(ELF_SYM_HANDLE handle) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? HandleOf(file, ELF_GetParentDie(die)) : 0;
}

ELF_SYM_HANDLE ELF_GetTypeDie(ELF_SYM_HANDLE handle) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? HandleOf(file, ELF_GetAttrDie(die, DW_AT_type)) : 0;
}

ELF_SYM_HANDLE ELF_GetResolvedType(ELF_SYM_HANDLE handle, bool startAtType) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? HandleOf(file, ELF_ResolveTypeDie(die, startAtType)) : 0;
}

// Writes the ancestors nearest first. A call with a null out gives the count alone, and out must
// have room for that many handles.
U8 ELF_GetAncestors(ELF_SYM_HANDLE handle, U32, ELF_SYM_HANDLE* out) {
  ELF_FILE* file;
  Dwarf_Die die;
  if (!ELF_GetHandleDie(handle, &file, &die)) return 0;
  // Must start zeroed: the search compares against bestLength and counts steps up from 0.
  AncestorSearch s = {};
  s.file = file;
  s.isInfo = ELF_IsInfoDie(die);
  SearchAncestors(&s, ELF_GetDieOffset(die), 0, 0);
  if (out)
    for (U32 i = 0; i < s.bestLength; ++i) out[i] = HandleOf(file, ELF_LoadDie(file, s.best[i], s.isInfo));
  return static_cast<U8>(s.bestLength);
}

U64 ELF_GetTypeMemberCount(ELF_SYM_HANDLE handle) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? MemberCount(file, die, 0) : 0;
}

ELF_SYM_HANDLE ELF_GetTypeMember(ELF_SYM_HANDLE handle, U64 i) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? ListEntry(file, ListOf(file, die, 0), i) : 0;
}

U64 ELF_GetBaseClassCount(ELF_SYM_HANDLE handle) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? ListCount(ListOf(file, die, 1)) : 0;
}

ELF_SYM_HANDLE ELF_GetBaseClass(ELF_SYM_HANDLE handle, U64 i) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? ListEntry(file, ListOf(file, die, 1), i) : 0;
}

// Children here are the registered locals and parameters, not all child DIEs. Asking may register
// those that were put off.
U64 ELF_GetChildCount(ELF_SYM_HANDLE handle) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? ListCount(ListOf(file, die, 2)) : 0;
}

ELF_SYM_HANDLE ELF_GetChild(ELF_SYM_HANDLE handle, U64 i) {
  ELF_FILE* file;
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, &file, &die) ? ListEntry(file, ListOf(file, die, 2), i) : 0;
}

ELF_ARRAY_INFO ELF_GetSymbolArrayInfo(ELF_SYM_HANDLE handle) {
  Dwarf_Die die;
  return ELF_GetHandleDie(handle, nullptr, &die) ? ELF_GetArrayInfo(die) : ELF_ARRAY_INFO{};
}

U64 ELF_GetLocalCount(Dwarf_Die die) {
  ELF_FILE* file = ELF_GetDieFile(die);
  return file ? ListCount(ListOf(file, die, 2)) : 0;
}

// Gives the DIE itself without making a handle, unlike ELF_GetChild, which reads the same list.
Dwarf_Die ELF_GetLocal(Dwarf_Die die, U64 i) {
  ELF_FILE* file = ELF_GetDieFile(die);
  const ELF_KEY_LIST* list = file ? ListOf(file, die, 2) : nullptr;
  return list && i < list->count ? ELF_GetDieByOffset(file, list->items[i]) : nullptr;
}
