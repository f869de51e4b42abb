// DIE-level operations of the DWARF side: attributes with inheritance, references loaded on demand,
// declarations and definitions, structure, names, address ranges, sizes and arrays.
#include "debuginfo/dwarf_die.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "debuginfo/die_order.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "foundation/format.h"

// Answers questions about single DWARF entries through libdwarf: their attributes, links to other
// entries, names, code ranges, sizes, array shapes and source files. Most lookups go through
// ELF_FindAttr, which falls back from an entry's own attributes to those of its declaration,
// abstract origin or definition, and DecodeInt then turns the record found into an integer.
// ELF_LoadDie reads entries on demand and registers them in the file's tables, while the child and
// sibling walkers hand out records that must be released by ELF_ReleaseIterDie or by stepping on.
// Names and file names come back in static buffers, so a result lasts only until the next call.
U32 ELF_BitOffsetMode = 0;

namespace {

// Means no address from ELF_GetUnitBaseAddr, and serves in ELF_GetDieFileName as an index that
// lies past the end of a file table.
constexpr U64 kAllOnes = ~0ull;
// In bytes. ELF_GetDieObjectSize reports a code range longer than this, unless it belongs to a
// compile unit, and gives 0 for it.
constexpr U64 kSizeLimit = 10000000;
// Depth 0 is the entry asked about, so a chain of abstract origins is followed through at most six
// entries, depths 0 to 5.
constexpr U32 kInheritDepth = 5;
constexpr U32 kEnclosingDepth = 1000;

// Holds the result of ELF_GetDieName, including its recursive calls; the next successful call
// overwrites it.
char g_nameBuffer[2048];

// Where an error record goes back to: the libdwarf session it came from. A loader thread names its
// own session; otherwise it is the session of the open file that holds the DIE, looked up only when
// an error happened.
struct ErrorOwner {
  // Null when the caller does not know the session; DropError then works it out from die.
  Dwarf_Debug debug;
  Dwarf_Die die;
};

// Compares record pointers and not just offsets, because two open files can both have an entry at
// the same offset.
Dwarf_Debug SessionOfDie(Dwarf_Die die) {
  Dwarf_Off offset = 0;
  if (!die || dwarf_dieoffset(die, &offset, nullptr) != DW_DLV_OK) return nullptr;
  ELF_DIE_KEY key = (ELF_IsInfoDie(die) ? ELF_DIE_KEY_INFO_BIT : 0) | (offset & ELF_DIE_KEY_OFFSET_MASK);
  ELF_FILE* only = nullptr;
  U32 open = 0;
  for (U32 slot = 0; slot < 2; ++slot) {
    ELF_FILE* file = ELF_GetFileInSlot(slot);
    if (!file || !file->dwarf.debug) continue;
    ++open;
    only = file;
    if (file->dwarf.tablesReady && ELF_GetDieByOffset(file, key) == die) return file->dwarf.debug;
  }
  // With one file open an unregistered DIE can only be that file's. With two open it could belong
  // to either, so the session counts as unknown.
  return open == 1 ? only->dwarf.debug : nullptr;
}

// A record freed without its session would be freed a second time when the session closes (it
// tracks what it allocates); one whose session is unknown is left to that close.
void DropError(const ErrorOwner& owner, Dwarf_Error error) {
  if (!error) return;
  Dwarf_Debug debug = owner.debug ? owner.debug : SessionOfDie(owner.die);
  if (debug) dwarf_dealloc_error(debug, error);
}

void DropError(Dwarf_Die die, Dwarf_Error error) { DropError(ErrorOwner{nullptr, die}, error); }

// The tags at which a walk along DW_AT_type stops. ElementTypeOf and ELF_ResolveTypeDie pass
// through an entry with another tag to the type it names.
bool IsTypeTag(U32 tag) {
  switch (tag) {
    case 1:
    case 2:
    case 4:
    case 15:
    case 16:
    case 19:
    case 21:
    case 23:
    case 31:
    case 36:
    case 46:
    case 59:
      return true;
    default:
      return false;
  }
}

// Gives 0 when the form cannot be read. That equals none of the DW_FORM codes tested here, so
// callers end up in their default branch.
Dwarf_Half FormOf(const ErrorOwner& owner, Dwarf_Attribute attr) {
  Dwarf_Half form = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_whatform(attr, &form, &error) == DW_DLV_ERROR) DropError(owner, error);
  return form;
}

bool IsAddressForm(const ErrorOwner& owner, Dwarf_Attribute attr) {
  Dwarf_Half f = FormOf(owner, attr);
  // The codes from DW_FORM_addrx1 to DW_FORM_addrx4 are consecutive, which lets a range test cover
  // all four.
  return f == DW_FORM_addr || f == DW_FORM_addrx || (f >= DW_FORM_addrx1 && f <= DW_FORM_addrx4);
}

// The indexed address forms are listed too, but DecodeInt and ELF_GetDiePcRange both ask
// IsAddressForm first, so there they count as addresses.
bool IsUnsignedForm(const ErrorOwner& owner, Dwarf_Attribute attr) {
  switch (FormOf(owner, attr)) {
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_data1:
    case DW_FORM_udata:
    case DW_FORM_sec_offset:
    case DW_FORM_addrx:
    case DW_FORM_ref_sup4:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
    case DW_FORM_ref_sup8:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
      return true;
    default:
      return false;
  }
}

// The value of an attribute record by its form; false for forms that carry no integer.
bool DecodeInt(const ErrorOwner& owner, Dwarf_Attribute attr, U64* value) {
  // Works in two stages: the address or unsigned reader that suits the form, then, when that fails
  // or the form suits neither, the switch below. The value is written only on success, and an
  // attribute with a string, block, expression or signature form gives false.
  Dwarf_Half form = FormOf(owner, attr);
  Dwarf_Error error = nullptr;
  if (IsAddressForm(owner, attr)) {
    Dwarf_Addr a = 0;
    int res = dwarf_formaddr(attr, &a, &error);
    if (res == DW_DLV_OK) {
      *value = a;
      return true;
    }
    DropError(owner, error);
    // Cleared because the second stage passes the same variable to libdwarf again, and a stale
    // pointer would be released twice.
    error = nullptr;
  } else if (IsUnsignedForm(owner, attr)) {
    Dwarf_Unsigned u = 0;
    // This libdwarf reads section offsets only through its reference reader.
    Dwarf_Off off = 0;
    int res = form == DW_FORM_sec_offset ? dwarf_global_formref(attr, &off, &error)
                                         : dwarf_formudata(attr, &u, &error);
    if (form == DW_FORM_sec_offset) u = off;
    if (res == DW_DLV_OK) {
      *value = u;
      return true;
    }
    DropError(owner, error);
    error = nullptr;
  }
  Dwarf_Signed s = 0;
  Dwarf_Off off = 0;
  Dwarf_Bool flag = 0;
  int res = DW_DLV_NO_ENTRY;
  switch (form) {
    case DW_FORM_sdata:
    case DW_FORM_implicit_const:
      res = dwarf_formsdata(attr, &s, &error);
      // Negative constants are sign-extended over the 64 bits, so -1 becomes 0xFFFFFFFFFFFFFFFF.
      if (res == DW_DLV_OK) *value = static_cast<U64>(s);
      break;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sec_offset:
      // Reached for the data and section offset forms only after the unsigned reader above has
      // failed on them.
      res = dwarf_formsdata(attr, &s, &error);
      if (res == DW_DLV_OK)
        *value = (form == DW_FORM_data4 || form == DW_FORM_sec_offset)
                     ? static_cast<U64>(static_cast<I64>(static_cast<I32>(s)))
                     : static_cast<U64>(s);
      break;
    case DW_FORM_flag:
    case DW_FORM_flag_present:
      res = dwarf_formflag(attr, &flag, &error);
      if (res == DW_DLV_OK) *value = flag ? 1 : 0;
      break;
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
      res = dwarf_global_formref(attr, &off, &error);
      // Keeps the low 32 bits and sign-extends them: offset 0x80000010 comes out as
      // 0xFFFFFFFF80000010. ELF_GetAttrDie masks the result back to 32 bits before it loads the
      // entry.
      if (res == DW_DLV_OK) *value = static_cast<U64>(static_cast<I64>(static_cast<I32>(off)));
      break;
    default:
      return false;
  }
  if (res == DW_DLV_ERROR) DropError(owner, error);
  return res == DW_DLV_OK;
}

// A constant attribute only (no reference, block or expression).
bool OwnConstant(Dwarf_Die die, U16 code, U64* value) {
  Dwarf_Attribute attr = ELF_FindOwnAttr(die, code, nullptr);
  if (!attr) return false;
  const ErrorOwner owner{nullptr, die};
  Dwarf_Half form = FormOf(owner, attr);
  bool ok = false;
  Dwarf_Error error = nullptr;
  if (form == DW_FORM_sdata || form == DW_FORM_implicit_const) {
    Dwarf_Signed s = 0;
    ok = dwarf_formsdata(attr, &s, &error) == DW_DLV_OK;
    *value = static_cast<U64>(s);
  } else if (form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 ||
             form == DW_FORM_data8 || form == DW_FORM_udata) {
    Dwarf_Unsigned u = 0;
    ok = dwarf_formudata(attr, &u, &error) == DW_DLV_OK;
    *value = u;
  }
  // For a form that is no constant nothing was read and error is still null, which DropError
  // ignores.
  if (!ok) DropError(owner, error);
  ELF_ReleaseAttr(attr);
  return ok;
}

}  // namespace

// ---- basic DIE facts ----

U64 ELF_GetDieOffsetIn(Dwarf_Debug debug, Dwarf_Die die) {
  Dwarf_Off off = 0;
  Dwarf_Error error = nullptr;
  if (!die) return 0;
  if (dwarf_dieoffset(die, &off, &error) != DW_DLV_OK) {
    DropError(ErrorOwner{debug, die}, error);
    return 0;
  }
  return off;
}

U64 ELF_GetDieOffset(Dwarf_Die die) { return ELF_GetDieOffsetIn(nullptr, die); }

// Gives 0xFFFF when there is no tag to read, so the caller's comparisons with the tags it looks
// for simply fail.
U32 ELF_GetDieTagIn(Dwarf_Debug debug, Dwarf_Die die) {
  Dwarf_Half tag = 0;
  Dwarf_Error error = nullptr;
  if (!die) return 0xFFFF;
  if (dwarf_tag(die, &tag, &error) != DW_DLV_OK) {
    DropError(ErrorOwner{debug, die}, error);
    return 0xFFFF;
  }
  return tag;
}

U32 ELF_GetDieTag(Dwarf_Die die) { return ELF_GetDieTagIn(nullptr, die); }

// True for entries of .debug_info, false for those of .debug_types and for null. Offsets in the
// two sections overlap, so this flag goes with an offset wherever one is looked up.
bool ELF_IsInfoDie(Dwarf_Die die) { return die && dwarf_get_die_infotypes_flag(die); }

// Tells presence alone, whatever the form; ELF_GetOwnAttrInt also reports not found when the
// attribute is there but holds no integer.
bool ELF_HasOwnAttrIn(Dwarf_Debug debug, Dwarf_Die die, U16 code) {
  if (!die) return false;
  Dwarf_Bool has = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_hasattr(die, code, &has, &error) != DW_DLV_OK) {
    DropError(ErrorOwner{debug, die}, error);
    return false;
  }
  return has != 0;
}

bool ELF_HasOwnAttr(Dwarf_Die die, U16 code) { return ELF_HasOwnAttrIn(nullptr, die, code); }

// A flag that is present with the value 0 counts the same as a missing one.
bool ELF_IsDeclaration(Dwarf_Die die) { return ELF_GetOwnAttrInt(die, DW_AT_declaration, nullptr) != 0; }
bool ELF_IsArtificial(Dwarf_Die die) { return ELF_GetOwnAttrInt(die, DW_AT_artificial, nullptr) != 0; }

// ---- handles ----

ELF_SYM_HANDLE ELF_MakeDieHandle(const ELF_FILE* file, Dwarf_Die die) {
  I32 slot = ELF_GetFileSlot(file);
  if (!die || slot < 0) return 0;
  return ELF_HANDLE_MARKER | (slot ? ELF_HANDLE_SLOT_BIT : 0) | ELF_GetDieKey(die);
}

ELF_SYM_HANDLE ELF_MakeKeyHandle(const ELF_FILE* file, ELF_DIE_KEY key) {
  I32 slot = ELF_GetFileSlot(file);
  if (key == 0 || slot < 0) return 0;
  return ELF_HANDLE_MARKER | (slot ? ELF_HANDLE_SLOT_BIT : 0) | key;
}

bool ELF_GetHandleDie(ELF_SYM_HANDLE handle, ELF_FILE** fileOut, Dwarf_Die* dieOut) {
  // The top twelve bits must read 0xB23 and both the reserved and the ELF bit must be clear; any
  // other handle is not one of a DIE.
  if (handle == 0 || (handle >> 52) != 0xB23 || (handle & ELF_HANDLE_RESERVED_BIT) ||
      (handle & ELF_HANDLE_ELF_BIT))
    return false;
  ELF_FILE* file = ELF_GetFileInSlot((handle & ELF_HANDLE_SLOT_BIT) ? 1 : 0);
  if (!ELF_IsFileReady(file)) return false;
  Dwarf_Die die = ELF_GetDieByOffset(file, handle & (ELF_DIE_KEY_INFO_BIT | ELF_DIE_KEY_OFFSET_MASK));
  if (!die) return false;
  // Both outputs are optional and are written only on success, so a caller's variables keep their
  // values when the handle does not resolve.
  if (fileOut) *fileOut = file;
  if (dieOut) *dieOut = die;
  return true;
}

// Returns the registered record for an offset, reading and registering it on first use. The tables
// keep the record from then on, so callers must not free it; ELF_ReleaseIterDie recognises it and
// leaves it alone.
Dwarf_Die ELF_LoadDie(ELF_FILE* file, U64 offset, bool isInfo) {
  if (offset == 0 || !ELF_IsFileInSlot(file) || !file->dwarf.debug) return nullptr;
  ELF_DIE_KEY key = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | (offset & ELF_DIE_KEY_OFFSET_MASK);
  if (Dwarf_Die known = ELF_GetDieByOffset(file, key)) return known;
  // An offset beyond the file's DIE tables has no place to be registered in, so it is refused
  // before libdwarf is asked to read there.
  if (ELF_GetDieTableIndex(file, key) >= file->dwarf.totalSize) return nullptr;
  Dwarf_Die die = ELF_ReadDieAt(file->dwarf.debug, offset, isInfo, nullptr);
  if (!die) return nullptr;
  // libdwarf must have produced the entry at exactly this offset, and the tables must have taken
  // it. Otherwise the record still belongs to this function and is freed here.
  if (ELF_GetDieOffset(die) != offset || ELF_RegisterDie(file, die) != 1) {
    dwarf_dealloc_die(die);
    return nullptr;
  }
  return die;
}

// ---- attributes ----

Dwarf_Attribute ELF_FindOwnAttrIn(Dwarf_Debug debug, Dwarf_Die die, U16 code, bool* foundOut) {
  if (foundOut) *foundOut = false;
  if (!die) return nullptr;
  Dwarf_Attribute attr = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_attr(die, code, &attr, &error);
  if (res == DW_DLV_ERROR) DropError(ErrorOwner{debug, die}, error);
  if (res != DW_DLV_OK) return nullptr;
  if (foundOut) *foundOut = true;
  return attr;
}

Dwarf_Attribute ELF_FindOwnAttr(Dwarf_Die die, U16 code, bool* foundOut) {
  return ELF_FindOwnAttrIn(nullptr, die, code, foundOut);
}

void ELF_ReleaseAttr(Dwarf_Attribute attr) {
  if (attr) dwarf_dealloc_attribute(attr);
}

// Searches the entry itself, then its declaration, its abstract origin and its definition, and the
// first hit wins. Only the origin is searched with its own inheritance; the other two contribute
// just the attributes they carry themselves. The caller releases the result.
Dwarf_Attribute ELF_FindAttr(Dwarf_Die die, U16 code, bool* foundOut, U32 depth) {
  if (foundOut) *foundOut = false;
  if (!die || depth > kInheritDepth) return nullptr;
  if (Dwarf_Attribute own = ELF_FindOwnAttr(die, code, foundOut)) return own;
  // These attributes describe the entry itself and are not inherited. The stop also ends a
  // recursion: the search below calls ELF_GetAttrDie for DW_AT_abstract_origin, which comes back
  // here with that code and would otherwise ask for it again without end.
  if (code == DW_AT_abstract_origin || code == DW_AT_declaration || code == DW_AT_specification ||
      code == DW_AT_extension)
    return nullptr;
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  // A namespace takes missing attributes from the first listed extension whose DW_AT_extension
  // points at it. The declaration and origin links below are not tried for it.
  if (ELF_GetDieTag(die) == DW_TAG_namespace) {
    U64 self = ELF_GetDieOffset(die);
    U64 n = ELF_GetDieListCount(file, ELF_DIE_LIST_NAMESPACE_EXT);
    for (U64 i = 0; i < n; ++i) {
      Dwarf_Die ext = ELF_GetDieListEntry(file, ELF_DIE_LIST_NAMESPACE_EXT, i);
      bool found = false;
      if (ext && ELF_GetOwnAttrInt(ext, DW_AT_extension, &found) == self && found)
        return ELF_FindOwnAttr(ext, code, foundOut);
    }
    return nullptr;
  }
  Dwarf_Die declaration = ELF_GetDeclarationDie(die);
  if (declaration && declaration != die)
    if (Dwarf_Attribute a = ELF_FindOwnAttr(declaration, code, foundOut)) return a;
  Dwarf_Die origin = ELF_GetAttrDie(die, DW_AT_abstract_origin);
  if (origin && origin != die)
    if (Dwarf_Attribute a = ELF_FindAttr(origin, code, foundOut, depth + 1)) return a;
  Dwarf_Die definition = ELF_GetDefinitionDie(die);
  if (definition && definition != die) return ELF_FindOwnAttr(definition, code, foundOut);
  return nullptr;
}

// Since 0 is also the result for a missing or non-integer attribute, a caller that must tell these
// from a real 0 has to pass foundOut.
U64 ELF_GetAttrInt(Dwarf_Die die, U16 code, bool* foundOut) {
  if (foundOut) *foundOut = false;
  Dwarf_Attribute attr = ELF_FindAttr(die, code, nullptr, 0);
  if (!attr) return 0;
  U64 value = 0;
  bool ok = DecodeInt(ErrorOwner{nullptr, die}, attr, &value);
  ELF_ReleaseAttr(attr);
  if (foundOut) *foundOut = ok;
  return ok ? value : 0;
}

U64 ELF_GetOwnAttrIntIn(Dwarf_Debug debug, Dwarf_Die die, U16 code, bool* foundOut) {
  if (foundOut) *foundOut = false;
  Dwarf_Attribute attr = ELF_FindOwnAttrIn(debug, die, code, nullptr);
  if (!attr) return 0;
  U64 value = 0;
  bool ok = DecodeInt(ErrorOwner{debug, die}, attr, &value);
  ELF_ReleaseAttr(attr);
  if (foundOut) *foundOut = ok;
  return ok ? value : 0;
}

U64 ELF_GetOwnAttrInt(Dwarf_Die die, U16 code, bool* foundOut) {
  return ELF_GetOwnAttrIntIn(nullptr, die, code, foundOut);
}

// Follows a reference attribute, possibly an inherited one, to a registered DIE. Null stands for a
// missing attribute, a value that is no reference to a loadable entry, and a reference of the
// entry to itself.
Dwarf_Die ELF_GetAttrDie(Dwarf_Die die, U16 code) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  Dwarf_Attribute attr = ELF_FindAttr(die, code, nullptr, 0);
  if (!attr) return nullptr;
  Dwarf_Die result = nullptr;
  const ErrorOwner owner{file->dwarf.debug, nullptr};
  // A signature names a type unit's type instead of an offset, so libdwarf has to search for it,
  // and it also tells which section the type is in.
  if (FormOf(owner, attr) == DW_FORM_ref_sig8) {
    Dwarf_Sig8 signature;
    Dwarf_Error error = nullptr;
    int res = dwarf_formsig8(attr, &signature, &error);
    if (res == DW_DLV_ERROR) DropError(owner, error);
    Dwarf_Die target = nullptr;
    Dwarf_Bool isInfo = 0;
    error = nullptr;
    if (res == DW_DLV_OK) {
      res = dwarf_find_die_given_sig8(file->dwarf.debug, &signature, &target, &isInfo, &error);
      if (res == DW_DLV_ERROR) DropError(owner, error);
      if (res == DW_DLV_OK && target) {
        // Only the offset of the found record is used: the registered record for it is loaded, and
        // the temporary one is freed.
        result = ELF_LoadDie(file, ELF_GetDieOffset(target), isInfo != 0);
        dwarf_dealloc_die(target);
      }
    }
  } else {
    U64 value = 0;
    // The mask undoes the sign extension DecodeInt applies to references. The target is looked up
    // in the same section as the entry that refers to it.
    if (DecodeInt(owner, attr, &value)) result = ELF_LoadDie(file, value & 0xFFFFFFFFull, ELF_IsInfoDie(die));
  }
  ELF_ReleaseAttr(attr);
  // Without this an entry that names itself would keep a caller's walk along the links in place.
  return result == die ? nullptr : result;
}

// ---- declarations and definitions ----

Dwarf_Die ELF_FindDefinitionByName(ELF_FILE* file, Dwarf_Die die) {
  const char* name = nullptr;
  Dwarf_Error error = nullptr;
  int res = die ? dwarf_diename(die, const_cast<char**>(&name), &error) : DW_DLV_NO_ENTRY;
  if (res == DW_DLV_ERROR) DropError(die, error);
  if (res != DW_DLV_OK || !name) return nullptr;
  U64 key = ELF_FindNameKey(file, ELF_NameKey(name, ELF_GetDieTag(die), false));
  return key ? ELF_GetDieByOffset(file, key) : nullptr;
}

// Uses the link recorded in the file's tables first and the name index after it. An entry that is
// its own definition is returned as is, which is why callers compare the result with the entry
// they passed.
Dwarf_Die ELF_GetDefinitionDie(Dwarf_Die die) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  const ELF_DIE_INFO* info = ELF_FindDieInfo(file, ELF_GetDieKey(die));
  U32 definition = info ? info->definition : 0;
  // With no recorded link, only an entry marked as a declaration is worth a search by name.
  if (definition == 0 && !ELF_HasOwnAttr(die, DW_AT_declaration)) return nullptr;
  U64 self = ELF_GetDieOffset(die);
  if (definition != 0 && definition == static_cast<U32>(self)) return die;
  if (definition != 0)
    if (Dwarf_Die d = ELF_LoadDie(file, definition, ELF_IsInfoDie(die))) return d;
  return ELF_FindDefinitionByName(file, die);
}

// Mirrors ELF_GetDefinitionDie, except that the search by name is tried for an entry without a
// recorded link whatever its attributes say.
Dwarf_Die ELF_GetDeclarationDie(Dwarf_Die die) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  const ELF_DIE_INFO* info = ELF_FindDieInfo(file, ELF_GetDieKey(die));
  U32 declaration = info ? info->declaration : 0;
  if (declaration != 0 && declaration == static_cast<U32>(ELF_GetDieOffset(die))) return die;
  if (declaration != 0)
    if (Dwarf_Die d = ELF_LoadDie(file, declaration, ELF_IsInfoDie(die))) return d;
  const char* name = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_diename(die, const_cast<char**>(&name), &error);
  if (res == DW_DLV_ERROR) DropError(die, error);
  if (res != DW_DLV_OK || !name) return nullptr;
  U64 key = ELF_FindNameKey(file, ELF_NameKey(name, ELF_GetDieTag(die), true));
  return key ? ELF_GetDieByOffset(file, key) : nullptr;
}

namespace {
// Tests the entry itself, then searches upward from its parent, from its recorded declaration and
// from its abstract origin, in that order. A member function defined outside its class shows why:
// its own parents may lead only to the unit, while the parents of its declaration include the
// class.
U64 FindEnclosing(ELF_FILE* file, U64 offset, bool isInfo, U32 depth, U32 count, const U32* tags,
                  std::set<U64>* seen) {
  // Offset 0 is what the parent lookup gives above a top-level entry, so the upward walk ends
  // here.
  if (offset == 0) return 0;
  if (depth >= kEnclosingDepth) {
    ELF_ReportWarning(ELF_ERR_RECURSION_LIMIT);
    return 0;
  }
  // A corrupted section can link entries in circles; each offset is searched once.
  if (!seen->insert(offset).second) return 0;
  U32 tag = ELF_GetTagOfKey(file, offset, isInfo);
  // An empty tag list accepts the entry it starts from, whatever its tag.
  if (count == 0) return offset;
  for (U32 i = 0; i < count; ++i)
    if (tags[i] == tag) return offset;
  if (U64 r = FindEnclosing(file, ELF_GetParentOffset(file, offset, isInfo), isInfo, depth + 1, count, tags,
                            seen))
    return r;
  const ELF_DIE_INFO* info = ELF_FindDieInfo(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | offset);
  if (info && info->declaration)
    if (U64 r = FindEnclosing(file, info->declaration, isInfo, depth + 1, count, tags, seen)) return r;
  Dwarf_Die die = ELF_LoadDie(file, offset, isInfo);
  Dwarf_Die origin = die ? ELF_GetAttrDie(die, DW_AT_abstract_origin) : nullptr;
  if (origin) return FindEnclosing(file, ELF_GetDieOffset(origin), isInfo, depth + 1, count, tags, seen);
  return 0;
}
}  // namespace

U64 ELF_FindEnclosingWithTags(ELF_FILE* file, U64 offset, bool isInfo, U32 depth, U32 count,
                              const U32* tags) {
  if (!ELF_IsFileInSlot(file)) return 0;
  // One set serves the whole search, so a branch does not repeat entries an earlier branch has
  // already tried without success.
  std::set<U64> seen;
  return FindEnclosing(file, offset, isInfo, depth, count, tags, &seen);
}

U64 ELF_FindEnclosingWithTag(Dwarf_Die die, U32 tag) {
  ELF_FILE* file = ELF_GetDieFile(die);
  return file ? ELF_FindEnclosingWithTags(file, ELF_GetDieOffset(die), ELF_IsInfoDie(die), 0, 1, &tag) : 0;
}

// ---- structure ----

U64 ELF_GetParentOffset(ELF_FILE* file, U64 offset, bool isInfo) {
  U32 parent = ELF_GetDieParent(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | offset);
  return static_cast<U64>(static_cast<I64>(static_cast<I32>(parent)));
}

Dwarf_Die ELF_GetParentDie(Dwarf_Die die) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  U64 parent = ELF_GetParentOffset(file, ELF_GetDieOffset(die), ELF_IsInfoDie(die));
  return parent ? ELF_LoadDie(file, parent & 0xFFFFFFFFull, ELF_IsInfoDie(die)) : nullptr;
}

namespace {
// The sibling (or first child) of a DIE in the order of its section: past a damaged link, and for a DIE
// whose subtree holds one (libdwarf's own search would follow that link).
Dwarf_Die InOrder(ELF_FILE* file, Dwarf_Die die, bool isInfo, bool child) {
  const ELF_DWARF_STATE& dw = file->dwarf;
  const I32 section = isInfo ? dw.infoSection : dw.typesSection;
  if (section < 0) return nullptr;
  const U64 at =
      ELF_FindInOrder(dw.debug, die, isInfo, child, ELF_GetSectionData(file, static_cast<U32>(section)),
                      isInfo ? dw.infoSize : dw.typesSize, ELF_GetByteOrder(file) == 1);
  // A child or sibling lies behind its DIE in the section, so a position at or before it means
  // that there is none. This also guarantees that walks move forward and end.
  if (at <= ELF_GetDieOffset(die)) return nullptr;
  Dwarf_Die found = ELF_ReadDieAt(dw.debug, at, isInfo, nullptr);
  // libdwarf must return the entry at the very offset asked for; a record for another place is
  // freed and counts as nothing found.
  if (found && ELF_GetDieOffset(found) != at) {
    dwarf_dealloc_die(found);
    found = nullptr;
  }
  return found;
}
}  // namespace

// Starts a walk over the children. The returned record is not registered here, so the caller must
// pass it on to ELF_GetNextSiblingDie or to ELF_ReleaseIterDie.
Dwarf_Die ELF_GetFirstChildDie(Dwarf_Die die) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  Dwarf_Die child = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_child(die, &child, &error);
  if (res == DW_DLV_ERROR) ELF_ReportDwarfError(file->dwarf.debug, error, "dwarf_child");
  if (res != DW_DLV_OK) return nullptr;
  // A child link that does not lead forward is damaged: the child is the DIE that follows in the section.
  if (ELF_GetDieOffset(child) <= ELF_GetDieOffset(die)) {
    dwarf_dealloc_die(child);
    child = InOrder(file, die, ELF_IsInfoDie(die), true);
    if (!child) return nullptr;
  }
  // Records the parent while it is known; ELF_GetNextSiblingDie copies it from child to child, so
  // a walk fills in the parent of each entry it visits.
  ELF_SetDieParent(file, ELF_GetDieKey(child), static_cast<U32>(ELF_GetDieOffset(die)));
  return child;
}

// Frees a record from a walk unless it is the very one the tables hold. A second record for a
// registered offset is still freed, since the pointers differ.
void ELF_ReleaseIterDie(Dwarf_Die die) {
  if (!die) return;
  ELF_FILE* file = ELF_GetDieFile(die);
  if (file && ELF_GetDieByOffset(file, ELF_GetDieKey(die)) == die) return;
  dwarf_dealloc_die(die);
}

// Steps a walk on and releases the DIE it was given, also when no sibling follows. The old pointer
// must not be used afterwards unless its record is registered.
Dwarf_Die ELF_GetNextSiblingDie(Dwarf_Die die, bool isInfo) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  Dwarf_Die sibling = nullptr;
  // For entries flagged as unsafe libdwarf's sibling search is not called at all, because it would
  // itself follow the damaged link.
  if (ELF_IsSiblingUnsafe(file, ELF_GetDieKey(die))) {
    sibling = InOrder(file, die, isInfo, false);
  } else {
    Dwarf_Error error = nullptr;
    int res = dwarf_siblingof_b(file->dwarf.debug, die, isInfo, &sibling, &error);
    if (res == DW_DLV_ERROR) ELF_ReportDwarfError(file->dwarf.debug, error, "dwarf_siblingof_b");
    if (res != DW_DLV_OK) sibling = nullptr;
    // Siblings only lead forward; past a damaged link that points back, the DIEs are taken in order.
    if (sibling && ELF_GetDieOffset(sibling) <= ELF_GetDieOffset(die)) {
      dwarf_dealloc_die(sibling);
      sibling = InOrder(file, die, isInfo, false);
    }
  }
  if (sibling) {
    // This has to come before the release below, as the key is still read from the old record.
    if (U32 parent = ELF_GetDieParent(file, ELF_GetDieKey(die)))
      ELF_SetDieParent(file, ELF_GetDieKey(sibling), parent);
  }
  ELF_ReleaseIterDie(die);
  return sibling;
}

Dwarf_Die ELF_GetUnitDie(Dwarf_Die die) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return nullptr;
  Dwarf_Off unit = 0;
  Dwarf_Error error = nullptr;
  int res = dwarf_CU_dieoffset_given_die(die, &unit, &error);
  if (res == DW_DLV_ERROR) DropError(die, error);
  if (res == DW_DLV_OK) {
    // A unit's own entry is returned unchanged, so callers that go on to the unit check for
    // getting the same DIE back.
    if (unit == ELF_GetDieOffset(die)) return die;
    if (Dwarf_Die u = ELF_LoadDie(file, unit, ELF_IsInfoDie(die))) return u;
  }
  // When libdwarf cannot name the unit, the recorded parents are climbed until a compile unit
  // turns up.
  U64 enclosing = ELF_FindEnclosingWithTag(die, DW_TAG_compile_unit);
  return enclosing ? ELF_LoadDie(file, enclosing, ELF_IsInfoDie(die)) : nullptr;
}

// The DW_AT_low_pc of the compile unit around an entry, or all ones when it has none. Other unit
// kinds and members give all ones at once.
U64 ELF_GetUnitBaseAddr(Dwarf_Die die) {
  U32 tag = ELF_GetDieTag(die);
  if (tag == DW_TAG_compile_unit) {
    bool found = false;
    U64 low = ELF_GetAttrInt(die, DW_AT_low_pc, &found);
    return found ? low : kAllOnes;
  }
  if (tag == DW_TAG_member || tag == DW_TAG_type_unit || tag == DW_TAG_partial_unit ||
      tag == DW_TAG_skeleton_unit)
    return kAllOnes;
  Dwarf_Die unit = ELF_GetUnitDie(die);
  // The unit must differ from the entry, or the call would repeat itself without end.
  return unit && unit != die ? ELF_GetUnitBaseAddr(unit) : kAllOnes;
}

// ---- names ----

namespace {
// The demangled linkage name of a DIE (its own or its declaration's), null without one.
const char* LinkageNameOf(Dwarf_Die die) {
  // The standard attribute is tried before the vendor one that older compilers wrote.
  for (U16 code : {U16(DW_AT_linkage_name), U16(DW_AT_MIPS_linkage_name)}) {
    Dwarf_Attribute attr = ELF_FindAttr(die, code, nullptr, 0);
    if (!attr) continue;
    char* text = nullptr;
    Dwarf_Error error = nullptr;
    const int res = dwarf_formstring(attr, &text, &error);
    if (res == DW_DLV_ERROR) DropError(die, error);
    ELF_ReleaseAttr(attr);
    if (res != DW_DLV_OK || !text || !*text) continue;
    const char* plain = ELF_DemangleName(text);
    // A name the demangler gives nothing for is used in its raw form.
    return plain && *plain ? plain : text;
  }
  return nullptr;
}
}  // namespace

// Tries the entry's own name, then its abstract origin, its specification and its definition. The
// text is in a shared buffer, cut to 2047 characters, so a caller that needs two names at once
// must copy the first.
const char* ELF_GetDieName(Dwarf_Die die, U32 depth) {
  if (!die || depth > 4) return nullptr;
  const char* name = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_diename(die, const_cast<char**>(&name), &error);
  if (res == DW_DLV_ERROR) DropError(die, error);
  if (res != DW_DLV_OK || !name) {
    name = nullptr;
    Dwarf_Die origin = ELF_GetAttrDie(die, DW_AT_abstract_origin);
    if (origin) name = ELF_GetDieName(origin, depth + 1);
    if (!name) {
      Dwarf_Die spec = ELF_GetAttrDie(die, DW_AT_specification);
      if (spec) name = ELF_GetDieName(spec, depth + 1);
    }
    if (!name) {
      Dwarf_Die definition = ELF_GetDefinitionDie(die);
      // A step to the definition counts double. From depth 0 such steps reach depths 2 and 4 and
      // stop at 6, so entries that point at each other end the search early.
      if (definition && definition != die) name = ELF_GetDieName(definition, depth + 2);
    }
    // A function known by its linkage name alone (clang's _GLOBAL__sub_I_<unit>): that name, demangled.
    if (!name && depth == 0 && ELF_GetDieTag(die) == DW_TAG_subprogram) name = LinkageNameOf(die);
    if (!name) return nullptr;
  }
  // A name found by a recursive call is already in the buffer, and strncpy must not copy a buffer
  // onto itself.
  if (name != g_nameBuffer) {
    std::strncpy(g_nameBuffer, name, sizeof(g_nameBuffer) - 1);
    g_nameBuffer[sizeof(g_nameBuffer) - 1] = 0;
  }
  return g_nameBuffer;
}

// ---- address ranges ----

U32 ELF_GetDiePcRange(Dwarf_Die die, U32 capacity, U64* out) {
  bool found = false;
  U64 low = ELF_GetAttrInt(die, DW_AT_low_pc, &found);
  if (!found) return 0;
  Dwarf_Attribute attr = ELF_FindAttr(die, DW_AT_high_pc, nullptr, 0);
  if (!attr) return 0;
  U64 high = 0, value = 0;
  const ErrorOwner owner{nullptr, die};
  bool address = IsAddressForm(owner, attr), constant = !address && IsUnsignedForm(owner, attr);
  // DW_AT_high_pc is an end address in an address form and a length in a constant form. With a low
  // pc of 0x1000, a constant 0x40 gives the end 0x1040.
  if ((address || constant) && DecodeInt(owner, attr, &value)) high = address ? value : low + value;
  ELF_ReleaseAttr(attr);
  // Drops empty and reversed ranges, and also covers a high pc that could not be decoded, since
  // high is then still 0.
  if (low >= high) return 0;
  if (out && capacity > 0) {
    out[0] = low;
    out[1] = high;
  }
  return 1;
}

bool ELF_RnglistAttrFits(ELF_FILE* File, Dwarf_Debug Debug, Dwarf_Die UnitDie, Dwarf_Half Form, U64 Value,
                         U32 OffsetSize) {
  bool haveBase = false;
  U64 base = 0;
  if (Form == DW_FORM_rnglistx) {
    base = UnitDie ? ELF_GetOwnAttrIntIn(Debug, UnitDie, DW_AT_rnglists_base, &haveBase) : 0;
    // Without a base of its own a unit's indexes are into the section's first table (past its header).
    if (!haveBase) {
      // The header sizes of a DWARF 5 range list table: length, version, address size, segment
      // selector size and offset count take 4+2+1+1+4 = 12 bytes with 32-bit offsets and
      // 12+2+1+1+4 = 20 with 64-bit ones.
      base = OffsetSize == 8 ? 20 : 12;
      haveBase = true;
    }
  }
  return ELF_DwarfListAttrFits(File, ".debug_rnglists", Form, Value, haveBase, base, OffsetSize);
}

// Returns the number of accepted ranges even beyond capacity, so a call with a null output counts
// them first. The output needs room for two values per range. Only the entry's own DW_AT_ranges is
// read, not an inherited one.
U32 ELF_GetDieRanges(Dwarf_Die die, U32 capacity, U64* out) {
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!file) return 0;
  Dwarf_Debug debug = file->dwarf.debug;
  Dwarf_Attribute attr = ELF_FindOwnAttr(die, DW_AT_ranges, nullptr);
  if (!attr) return 0;
  U64 value = 0;
  const ErrorOwner owner{debug, die};
  bool ok = DecodeInt(owner, attr, &value);
  Dwarf_Half form = FormOf(owner, attr);
  U32 count = 0;
  auto add = [&](U64 start, U64 end) {
    // Skips reversed pairs and those with a zero address. A pair whose start equals its end is
    // still counted.
    if (end < start || start == 0 || end == 0) return;
    if (out && count < capacity) {
      out[2 * count] = start;
      out[2 * count + 1] = end;
    }
    ++count;
  };
  Dwarf_Half version = 0, offsetSize = 0;
  dwarf_get_version_of_die(die, &version, &offsetSize);
  // In DWARF 5 units the value is checked against the section first; one that does not fit is
  // reported with the entry's offset, and libdwarf is not asked to read the list.
  if (ok && version >= 5 && !ELF_RnglistAttrFits(file, debug, ELF_GetUnitDie(die), form, value, offsetSize)) {
    char offsetText[32];
    Util_SNPrintf(offsetText, sizeof(offsetText), "0x%llX",
                  static_cast<unsigned long long>(ELF_GetDieOffsetIn(debug, die)));
    ELF_ReportWithArgs(ELF_ERR_DIE_AT_OFFSET, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING, offsetText,
                       "debug.info");
  } else if (ok && version >= 5) {
    Dwarf_Error error = nullptr;
    if (ELF_ForEachRnglistRange(debug, attr, form, value, &error, add) == DW_DLV_ERROR)
      ELF_ReportDwarfError(debug, error, "dwarf_get_ranges");
  } else if (ok) {
    // Lists before DWARF 5 hold offsets from the unit's base address. With base 0, for a unit
    // without one, the entries count as addresses already.
    U64 base = ELF_GetUnitBaseAddr(die);
    if (base == kAllOnes) base = 0;
    Dwarf_Ranges* ranges = nullptr;
    Dwarf_Signed n = 0;
    Dwarf_Unsigned bytes = 0;
    Dwarf_Off real = 0;
    Dwarf_Error error = nullptr;
    int res = dwarf_get_ranges_b(debug, value, die, &real, &ranges, &n, &bytes, &error);
    if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_get_ranges");
    if (res == DW_DLV_OK) ELF_ForEachDebugRange(debug, ranges, n, base, add);
  }
  ELF_ReleaseAttr(attr);
  return count;
}

// ---- sizes ----

U64 ELF_GetDieByteSize(Dwarf_Die die) {
  bool found = false;
  U64 size = ELF_GetAttrInt(die, DW_AT_byte_size, &found);
  if (found) return size;
  U64 bits = ELF_GetAttrInt(die, DW_AT_bit_size, &found);
  // Whole bytes only: a DW_AT_bit_size of 12 gives 1.
  return found ? bits / 8 : 0;
}

// Pointers and references take the file's pointer size without a look at their own attributes. An
// array's size is its element count times its element size, which leads back here through
// ELF_GetDieObjectSize for the element.
U64 ELF_GetTypeByteSize(Dwarf_Die die) {
  U32 tag = ELF_GetDieTag(die);
  if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type) {
    ELF_FILE* file = ELF_GetDieFile(die);
    return file ? ELF_DwarfGetPointerSize(file) : 0;
  }
  if (tag == DW_TAG_array_type) return ELF_GetArrayInfo(die).totalSize;
  return ELF_GetDieByteSize(die);
}

U64 ELF_GetDieObjectSize(Dwarf_Die die) {
  if (!die) return 0;
  U32 tag = ELF_GetDieTag(die);
  // Code entries have the size of their code, not of their (return) type.
  bool code = tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_lexical_block ||
              tag == DW_TAG_compile_unit;
  Dwarf_Die d = code ? nullptr : die;
  // A type chain is short; the bound only stops a circular one.
  for (U32 steps = 0; d && steps < 64; ++steps) {
    // The first size that is not 0 ends the walk. A variable of a typedef to a struct passes the
    // variable and the typedef, which usually carry no size, and takes the struct's.
    if (U64 size = ELF_GetTypeByteSize(d)) return size;
    d = ELF_GetAttrDie(d, DW_AT_type);
  }
  U64 range[2];
  // Entries without a size from their type fall back to their code: the low and high pc pair
  // first, then the first accepted range of the list. Further ranges do not add to the size.
  if (ELF_GetDiePcRange(die, 1, range) == 0 && ELF_GetDieRanges(die, 1, range) == 0) return 0;
  U64 size = range[1] - range[0];
  if (size > kSizeLimit && ELF_GetDieTag(die) != DW_TAG_compile_unit) {
    Util_SNPrintf(ELF_MessageBuffer, sizeof(ELF_MessageBuffer),
                  "Symbol at address %llX: did not pass allocation size sanity check",
                  static_cast<unsigned long long>(range[0]));
    ELF_ReportInfo();
    return 0;
  }
  return size;
}

bool ELF_IsVariableSubrange(Dwarf_Die die) {
  // Receives a constant nobody reads; only whether there is one matters here. DW_AT_count decides
  // alone when present, and a subrange with neither attribute is not variable.
  U64 value = 0;
  // A count or upper bound that is no constant (an expression, or a variable the compiler made for it).
  if (ELF_HasOwnAttr(die, DW_AT_count)) return !OwnConstant(die, DW_AT_count, &value);
  return ELF_HasOwnAttr(die, DW_AT_upper_bound) && !OwnConstant(die, DW_AT_upper_bound, &value);
}

U32 ELF_GetSubrangeCount(Dwarf_Die die) {
  if (ELF_IsVariableSubrange(die)) return 0;
  U64 value = 0;
  if (OwnConstant(die, DW_AT_count, &value)) return static_cast<U32>(value);
  U64 lower = 0;
  if (!OwnConstant(die, DW_AT_lower_bound, &lower)) lower = 0;
  U64 upper = 0;
  // Both bounds are inclusive: 0 to 9 gives 10, 1 to 5 gives 5. An upper bound of -1 with lower
  // bound 0 wraps to 0, an empty dimension.
  if (OwnConstant(die, DW_AT_upper_bound, &upper)) return static_cast<U32>(upper - lower + 1);
  // Without a count or upper bound the upper bound is taken as 0, so an open array that starts at
  // 0 counts one element.
  return static_cast<U32>(1 - lower);
}

// Fills one record per dimension, in order, and returns their number only if at least one bound is
// variable. 0 also stands for a generic subrange or a child met when the output is already full;
// records written by then mean nothing.
U32 ELF_GetVariableBounds(Dwarf_Die array, ELF_VARIABLE_BOUND* out, U32 capacity) {
  if (!array || !out || ELF_GetDieTag(array) != DW_TAG_array_type) return 0;
  ELF_FILE* file = ELF_GetDieFile(array);
  if (!file) return 0;
  const bool isInfo = ELF_IsInfoDie(array);
  U32 n = 0;
  bool variable = false;
  for (Dwarf_Die child = ELF_GetFirstChildDie(array); child;) {
    const U32 tag = ELF_GetDieTag(child);
    // Only plain subranges count one dimension each, as the array's shape does.
    if (tag == DW_TAG_generic_subrange || n == capacity) {
      ELF_ReleaseIterDie(child);
      return 0;
    }
    if (tag == DW_TAG_subrange_type) {
      ELF_VARIABLE_BOUND& b = out[n++];
      // A dimension of fixed size keeps this zeroed record, so the positions in the output match
      // the array's dimensions.
      b = {};
      if (ELF_IsVariableSubrange(child)) {
        variable = true;
        b.Attr = ELF_HasOwnAttr(child, DW_AT_count) ? DW_AT_count : DW_AT_upper_bound;
        // Tells the reader of the bound whether its value is the last index or the number of
        // elements.
        b.Upper = b.Attr == DW_AT_upper_bound;
        if (!OwnConstant(child, DW_AT_lower_bound, &b.Lower)) b.Lower = 0;
        // A handle names a registered entry; the one read while walking the children may not be.
        b.Subrange = ELF_MakeDieHandle(file, ELF_LoadDie(file, ELF_GetDieOffset(child), isInfo));
        // Stays this way unless the attribute refers to a variable, parameter or member, or holds
        // an expression.
        b.Kind = ELF_BOUND_UNKNOWN;
        if (Dwarf_Attribute attr = ELF_FindOwnAttr(child, b.Attr, nullptr)) {
          const ErrorOwner owner{file->dwarf.debug, child};
          switch (FormOf(owner, attr)) {
            case DW_FORM_ref1:
            case DW_FORM_ref2:
            case DW_FORM_ref4:
            case DW_FORM_ref8:
            case DW_FORM_ref_udata:
            case DW_FORM_ref_addr: {
              Dwarf_Die target = ELF_GetAttrDie(child, b.Attr);
              const U32 targetTag = target ? ELF_GetDieTag(target) : 0;
              if (targetTag == DW_TAG_variable || targetTag == DW_TAG_formal_parameter ||
                  targetTag == DW_TAG_member) {
                b.Variable = ELF_MakeDieHandle(file, target);
                b.Kind = ELF_BOUND_VARIABLE;
              }
              break;
            }
            case DW_FORM_exprloc:
            case DW_FORM_block1:
            case DW_FORM_block2:
            case DW_FORM_block4:
            case DW_FORM_block:
              b.Kind = ELF_BOUND_EXPRESSION;
              break;
            default:
              break;
          }
          ELF_ReleaseAttr(attr);
        }
      }
    }
    child = ELF_GetNextSiblingDie(child, isInfo);
  }
  return variable ? n : 0;
}

namespace {
// The element type of an array: typedefs and qualifiers are passed through.
Dwarf_Die ElementTypeOf(Dwarf_Die array) {
  Dwarf_Die d = ELF_GetAttrDie(array, DW_AT_type);
  // The bound of 64 steps ends a circular chain; the test below then rejects an entry that is
  // still no type.
  for (U32 steps = 0; d && !IsTypeTag(ELF_GetDieTag(d)) && steps < 64; ++steps)
    d = ELF_GetAttrDie(d, DW_AT_type);
  if (!d || !IsTypeTag(ELF_GetDieTag(d))) return nullptr;
  if (Dwarf_Die definition = ELF_GetDefinitionDie(d)) {
    d = definition;
    // A definition without a size cannot give the array one, so the name index may offer a better
    // entry of the same name and tag.
    if (ELF_GetDieByteSize(d) == 0)
      if (Dwarf_Die byName = ELF_FindDefinitionByName(ELF_GetDieFile(d), d)) d = byName;
  }
  return d;
}
}  // namespace

ELF_ARRAY_INFO ELF_GetArrayInfo(Dwarf_Die die) {
  ELF_ARRAY_INFO info = {};
  if (!die || ELF_GetDieTag(die) != DW_TAG_array_type) return info;
  bool isInfo = ELF_IsInfoDie(die);
  auto apply = [&](U64 dimension) {
    // A count of 0 stands for no dimension seen yet. For [3][4] the count becomes 3 and then 12.
    info.elementCount = info.elementCount == 0 ? dimension : info.elementCount * dimension;
  };
  for (Dwarf_Die child = ELF_GetFirstChildDie(die); child;) {
    U32 tag = ELF_GetDieTag(child);
    if (tag == DW_TAG_subrange_type && info.dimensionCount < 10) {
      U32 n = ELF_GetSubrangeCount(child);
      info.dimensions[info.dimensionCount++] = n;
      apply(n);
    } else if (tag == DW_TAG_generic_subrange) {
      bool found = false;
      U64 rank = ELF_GetAttrInt(child, DW_AT_rank, &found);
      if (found && rank < 10) {
        U32 n = ELF_GetSubrangeCount(child);
        // A generic subrange describes the whole array: its rank sets the number of dimensions,
        // and each gets the same count. A rank of ten or more is ignored.
        info.dimensionCount = rank;
        for (U64 r = 0; r < rank; ++r) {
          info.dimensions[r] = n;
          apply(n);
        }
      }
    }
    if (info.dimensionCount >= 10) {
      // Leaving the loop here skips the sibling step that would have released this child.
      ELF_ReleaseIterDie(child);
      break;
    }
    child = ELF_GetNextSiblingDie(child, isInfo);
  }
  Dwarf_Die element = ElementTypeOf(die);
  // An element that is itself an array brings its full size, as the size lookup comes back to this
  // function for it. An unresolved element type makes the total 0.
  info.elementSize = element ? ELF_GetDieObjectSize(element) : 0;
  info.totalSize = info.elementCount * info.elementSize;
  return info;
}

// Finds the type behind an entry and prefers its definition. With startAtType a type entry stands
// for itself; without it a pointer type, for example, leads to what it points to.
Dwarf_Die ELF_ResolveTypeDie(Dwarf_Die die, bool startAtType) {
  if (!die) return nullptr;
  Dwarf_Die d = startAtType && IsTypeTag(ELF_GetDieTag(die)) ? die : nullptr;
  if (!d) {
    d = ELF_GetAttrDie(die, DW_AT_type);
    for (U32 steps = 0; d && !IsTypeTag(ELF_GetDieTag(d)) && steps < 64; ++steps)
      d = ELF_GetAttrDie(d, DW_AT_type);
    if (!d || !IsTypeTag(ELF_GetDieTag(d))) return nullptr;
  }
  if (Dwarf_Die definition = ELF_GetDefinitionDie(d)) d = definition;
  // A size of 0 suggests an incomplete type, such as a struct only declared in this unit, so the
  // definition is looked for by name across the file.
  if (ELF_GetTypeByteSize(d) == 0)
    if (Dwarf_Die byName = ELF_FindDefinitionByName(ELF_GetDieFile(d), d)) d = byName;
  return d;
}

// ---- file names ----

std::mutex& ELF_LineFileNameLock() {
  // Created on first use, so it is ready however early in the program's start another static
  // object asks for it.
  static std::mutex lock;
  return lock;
}

// Null, empty and dot-led texts count as relative, a leading slash or backslash as absolute. A
// drive prefix such as C: also makes a path absolute, even after spaces.
bool ELF_IsRelativePath(const char* text) {
  if (!text || !*text || *text == '.') return true;
  if (*text == '\\' || *text == '/') return false;
  const char* p = text;
  while (*p == ' ') ++p;
  if ((std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') && p[1] == ':') return false;
  return true;
}

bool ELF_IsPseudoFileName(const char* name) {
  if (!name) return false;
  size_t n = std::strlen(name);
  for (const char* tail : {"<built-in>", "<stdin>"}) {
    size_t t = std::strlen(tail);
    // Only the tail is compared, so a name with a directory in front, like /src/<stdin>, matches
    // as well.
    if (n >= t && std::strcmp(name + n - t, tail) == 0) return true;
  }
  return false;
}

bool ELF_IsLocalLabelName(const char* name) { return name && (*name == '.' || *name == '$' || *name == '?'); }

namespace {
// Version of the line program at a .debug_line offset, read from its header; 0 when unreadable.
U32 LineTableVersion(ELF_FILE* file, U64 offset) {
  I32 section = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_LINE));
  if (section < 0) return 0;
  const U8* data = ELF_GetSectionData(file, static_cast<U32>(section));
  U64 size = ELF_GetSectionSize(file, static_cast<U32>(section));
  bool big = ELF_GetByteOrder(file) == 1;
  // Six bytes are the least that is read: a 4-byte length and the 2-byte version.
  if (!data || offset >= size || size - offset < 6) return 0;
  U64 at = offset + 4;
  // A length of 0xFFFFFFFF announces the 64-bit format, where the real length follows in 8 more
  // bytes. The version is then at byte 12 instead of 4, which is why the bounds are checked again.
  if (ELF_Read32(data + offset, big) == 0xFFFFFFFFu) at += 8;
  if (at + 2 > size) return 0;
  return ELF_Read16(data + at, big);
}

// The file names of the units' line tables as dwarf_srcfiles gives them, kept for the open they were read
// in: an inlined frame's call file is asked of its unit at every address, and each dwarf_srcfiles decodes
// the whole table header again (hundreds of names in a C++ unit).
struct SRC_FILE_CACHE {
  // Guards both serial and units, and is held while a missing table is read, so threads do not
  // decode the same one twice.
  std::mutex lock;
  U64 serial = 0;
  struct UNIT {
    bool read = false;  // false: the unit's table could not be read
    // An entry without a name keeps an empty place, so the later indexes stay right.
    std::vector<std::optional<std::string>> names;
  };
  std::map<std::pair<const void*, U64>, UNIT> units;  // by debugging session and unit offset
};

SRC_FILE_CACHE& SrcFileCache() {
  static SRC_FILE_CACHE* cache = new SRC_FILE_CACHE;  // lives to exit like the store state
  return *cache;
}

// Copies name Index of the unit's line table into Out: false when the table has no such entry (or none).
bool CopyUnitSrcFile(ELF_FILE* file, Dwarf_Die unit, U64 index, char* out, size_t room) {
  SRC_FILE_CACHE& c = SrcFileCache();
  std::lock_guard<std::mutex> lock(c.lock);
  // The map is keyed by session address, and a later open may get the address of a closed session.
  // Dropping the entries when the serial changes keeps old names from being served for it.
  if (c.serial != file->openSerial) {
    c.units.clear();
    c.serial = file->openSerial;
  }
  const std::pair<const void*, U64> key(file->dwarf.debug, ELF_GetDieOffset(unit));
  auto it = c.units.find(key);
  if (it == c.units.end()) {
    SRC_FILE_CACHE::UNIT names;
    names.read =
        ELF_ForEachSrcFile(file->dwarf.debug, unit, &names.names, [](void* context, const char* name) {
          auto* list = static_cast<std::vector<std::optional<std::string>>*>(context);
          list->push_back(name ? std::optional<std::string>(name) : std::nullopt);
        });
    // A failed read is stored too, so a damaged table is not tried again at each lookup.
    it = c.units.emplace(key, std::move(names)).first;
  }
  const SRC_FILE_CACHE::UNIT& u = it->second;
  if (!u.read || index >= u.names.size()) return false;
  // An entry that exists without a name still counts as found and leaves the output untouched;
  // ELF_GetDieFileName has emptied it beforehand.
  if (u.names[index]) {
    std::strncpy(out, u.names[index]->c_str(), room - 2);
    out[room - 2] = 0;
  }
  return true;
}
}  // namespace

// Resolves a file number attribute such as a declaration or call file to a name, and falls back to
// the name of the unit itself. The result is never null; it is empty when the unit is unknown. It
// points to a static buffer the next call overwrites.
const char* ELF_GetDieFileName(Dwarf_Die die, U16 code) {
  static char fileName[2048];
  static char pathBuffer[2048];
  fileName[0] = 0;
  Dwarf_Die unit = ELF_GetUnitDie(die);
  ELF_FILE* file = ELF_GetDieFile(die);
  if (!unit || !file) return fileName;
  bool found = false;
  U64 number = ELF_GetAttrInt(die, code, &found);
  bool hasLines = ELF_HasOwnAttr(unit, DW_AT_stmt_list);
  // The numbering follows the line program, whose version may differ from the unit's.
  U32 lineVersion = 0;
  if (hasLines) {
    bool stmtFound = false;
    U64 stmt = ELF_GetOwnAttrInt(unit, DW_AT_stmt_list, &stmtFound);
    lineVersion = stmtFound ? LineTableVersion(file, stmt) : 0;
  }
  // DWARF 5 line tables number files from 0, earlier ones from 1, so file 3 is index 3 or index 2.
  // In an earlier table file 0 means no file and wraps to all ones, which matches no entry and
  // leads to the unit's name.
  U64 index = !found ? kAllOnes : lineVersion >= 5 ? number : number - 1;
  if (hasLines && lineVersion != 0) {
    if (CopyUnitSrcFile(file, unit, index, fileName, sizeof(fileName))) return fileName;
  }
  const char* name = ELF_GetDieName(unit, 0);
  if (!name) return fileName;
  std::strncpy(fileName, name, sizeof(fileName) - 2);
  fileName[sizeof(fileName) - 2] = 0;
  if (!ELF_IsRelativePath(fileName)) return fileName;
  Dwarf_Attribute dirAttr = ELF_FindOwnAttr(unit, DW_AT_comp_dir, nullptr);
  if (!dirAttr) return fileName;
  char* dir = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_formstring(dirAttr, &dir, &error);
  if (res == DW_DLV_ERROR) DropError(die, error);
  const char* result = fileName;
  // The directory is put in front only if it is absolute itself: /build and a.c give /build/a.c.
  // Otherwise the unit's name is returned as it stands.
  if (res == DW_DLV_OK && dir && !ELF_IsRelativePath(dir)) {
    Util_SNPrintf(pathBuffer, sizeof(pathBuffer), "%s/%s", dir, fileName);
    result = pathBuffer;
  }
  ELF_ReleaseAttr(dirAttr);
  return result;
}
