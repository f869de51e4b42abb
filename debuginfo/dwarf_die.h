// Symbol handles of DWARF entries and the DIE-level queries beneath them: attributes of any form
// with inheritance, references, on-demand loading, structure, names, address ranges, sizes, arrays,
// declarations and definitions, member, base-class and local lists, ancestors, bit offsets,
// constants and declaration coordinates.
#pragma once

#include <mutex>

#include "debuginfo/dwarf_load.h"

// The shape of an array type.
struct ELF_ARRAY_INFO {
  U64 totalSize;
  U64 elementSize;
  U64 elementCount;
  U64 dimensionCount;
  U64 dimensions[10];
};
static_assert(sizeof(ELF_ARRAY_INFO) == 14 * 8, "ELF_ARRAY_INFO is 14 U64 fields");

// Module-wide option word set by the debug session's project command; bit 0 selects the alternative
// bit-offset rule.
extern U32 ELF_BitOffsetMode;

constexpr U64 ELF_HANDLE_MARKER = 0xB23ull << 52;
constexpr U64 ELF_HANDLE_ELF_BIT = 1ull << 51;
constexpr U64 ELF_HANDLE_RESERVED_BIT = 1ull << 50;
constexpr U64 ELF_HANDLE_SLOT_BIT = 1ull << 49;

// Handles and DIEs.
ELF_SYM_HANDLE ELF_MakeDieHandle(const ELF_FILE* file, Dwarf_Die die);
// A handle is the DIE's key: the libdwarf DIE is made at the first query that reads it
// (ELF_GetHandleDie), so a handle of a registered DIE costs no read.
ELF_SYM_HANDLE ELF_MakeKeyHandle(const ELF_FILE* file, ELF_DIE_KEY key);
Dwarf_Die ELF_GetDieByOffset(const ELF_FILE* file, ELF_DIE_KEY key);
bool ELF_GetHandleDie(ELF_SYM_HANDLE handle, ELF_FILE** fileOut, Dwarf_Die* dieOut);
Dwarf_Die ELF_LoadDie(ELF_FILE* file, U64 offset, bool isInfo);

// Attributes. ELF_FindOwnAttr/ELF_FindAttr return a record that the caller releases with
// ELF_ReleaseAttr.
Dwarf_Attribute ELF_FindOwnAttr(Dwarf_Die die, U16 attr, bool* foundOut);
Dwarf_Attribute ELF_FindAttr(Dwarf_Die die, U16 attr, bool* foundOut, U32 depth);
void ELF_ReleaseAttr(Dwarf_Attribute attr);
bool ELF_HasOwnAttr(Dwarf_Die die, U16 attr);
U64 ELF_GetAttrInt(Dwarf_Die die, U16 attr, bool* foundOut);
// The same, for the DIE's own attribute only (no inheritance).
U64 ELF_GetOwnAttrInt(Dwarf_Die die, U16 attr, bool* foundOut);
Dwarf_Die ELF_GetAttrDie(Dwarf_Die die, U16 attr);
// A DW_AT_declaration / DW_AT_artificial flag of the DIE itself.
bool ELF_IsDeclaration(Dwarf_Die die);
bool ELF_IsArtificial(Dwarf_Die die);
U32 ELF_GetDieTag(Dwarf_Die die);
bool ELF_IsInfoDie(Dwarf_Die die);
U64 ELF_GetDieOffset(Dwarf_Die die);
// The same on a DIE of a named libdwarf session (a loader thread's own): an error record goes back
// to that session, and no table of the open files is looked at.
Dwarf_Attribute ELF_FindOwnAttrIn(Dwarf_Debug debug, Dwarf_Die die, U16 attr, bool* foundOut);
bool ELF_HasOwnAttrIn(Dwarf_Debug debug, Dwarf_Die die, U16 attr);
U64 ELF_GetOwnAttrIntIn(Dwarf_Debug debug, Dwarf_Die die, U16 attr, bool* foundOut);
U32 ELF_GetDieTagIn(Dwarf_Debug debug, Dwarf_Die die);
U64 ELF_GetDieOffsetIn(Dwarf_Debug debug, Dwarf_Die die);

// Declarations and definitions.
Dwarf_Die ELF_GetDefinitionDie(Dwarf_Die die);
Dwarf_Die ELF_GetDeclarationDie(Dwarf_Die die);
Dwarf_Die ELF_FindDefinitionByName(ELF_FILE* file, Dwarf_Die die);

U64 ELF_FindEnclosingWithTags(ELF_FILE* file, U64 offset, bool isInfo, U32 depth, U32 count, const U32* tags);
U64 ELF_FindEnclosingWithTag(Dwarf_Die die, U32 tag);

// Structure.
U64 ELF_GetParentOffset(ELF_FILE* file, U64 offset, bool isInfo);
Dwarf_Die ELF_GetParentDie(Dwarf_Die die);
Dwarf_Die ELF_GetFirstChildDie(Dwarf_Die die);
Dwarf_Die ELF_GetNextSiblingDie(Dwarf_Die die, bool isInfo);
// Releases a DIE read for iteration unless it is the registered one.
void ELF_ReleaseIterDie(Dwarf_Die die);
Dwarf_Die ELF_GetUnitDie(Dwarf_Die die);
U64 ELF_GetUnitBaseAddr(Dwarf_Die die);

// This libdwarf builds the file names of line tables (dwarf_linesrc, dwarf_srcfiles) through state
// that its sessions share: loader threads got cut or mixed names, and a damaged heap, without this
// lock held around those calls. The rest of a line table reads in parallel.
std::mutex& ELF_LineFileNameLock();

// Names, ranges, sizes.
const char* ELF_GetDieName(Dwarf_Die die, U32 depth);
U32 ELF_GetDiePcRange(Dwarf_Die die, U32 capacity, U64* out);
U32 ELF_GetDieRanges(Dwarf_Die die, U32 capacity, U64* out);
U64 ELF_GetDieByteSize(Dwarf_Die die);
U64 ELF_GetTypeByteSize(Dwarf_Die die);
U64 ELF_GetDieObjectSize(Dwarf_Die die);
U32 ELF_GetSubrangeCount(Dwarf_Die die);
// A subrange of an array of variable length: its count is known only in a frame (0 above).
bool ELF_IsVariableSubrange(Dwarf_Die die);
ELF_ARRAY_INFO ELF_GetArrayInfo(Dwarf_Die die);
// How a frame finds the count of one dimension of an array type: by the value of a variable (one the
// compiler made for it), or by the value the subrange's own expression computes (attribute Attr). Upper: the
// value is the upper bound and the count value - Lower + 1; otherwise the count.
enum ELF_BOUND_KIND : U8 { ELF_BOUND_CONSTANT, ELF_BOUND_VARIABLE, ELF_BOUND_EXPRESSION, ELF_BOUND_UNKNOWN };
struct ELF_VARIABLE_BOUND {
  ELF_BOUND_KIND Kind;
  bool Upper;
  U16 Attr;
  U64 Lower;
  ELF_SYM_HANDLE Variable;
  ELF_SYM_HANDLE Subrange;
};
// Per dimension of an array type, in ELF_GetArrayInfo's order, how its count is found (ELF_BOUND_CONSTANT:
// ELF_GetArrayInfo has it). The number of dimensions, 0 when none is of variable length.
U32 ELF_GetVariableBounds(Dwarf_Die array, ELF_VARIABLE_BOUND* out, U32 capacity);
Dwarf_Die ELF_ResolveTypeDie(Dwarf_Die die, bool startAtType);
const char* ELF_GetDieFileName(Dwarf_Die die, U16 attr);
bool ELF_IsRelativePath(const char* text);
bool ELF_IsPseudoFileName(const char* name);
bool ELF_IsLocalLabelName(const char* name);

// Locals of a function DIE.
U64 ELF_GetLocalCount(Dwarf_Die die);
Dwarf_Die ELF_GetLocal(Dwarf_Die die, U64 i);

// Whether a variable's location is a fixed memory address (a static variable inside a function).
bool ELF_HasStaticStorage(Dwarf_Die die);

// Queries by handle on DIE handles (ELF symbol handles: see elf.h).
U32 ELF_GetSymbolSectionIndex(ELF_SYM_HANDLE handle);
const void* ELF_GetConstValue(ELF_SYM_HANDLE handle, U64* sizeOut);
I64 ELF_GetBitOffset(ELF_SYM_HANDLE handle);
const char* ELF_GetDeclFile(ELF_SYM_HANDLE handle);
U32 ELF_GetDeclLine(ELF_SYM_HANDLE handle);
I32 ELF_GetCallLine(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetParent(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetTypeDie(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetResolvedType(ELF_SYM_HANDLE handle, bool startAtType);
U8 ELF_GetAncestors(ELF_SYM_HANDLE handle, U32 ignored, ELF_SYM_HANDLE* out);
U64 ELF_GetTypeMemberCount(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetTypeMember(ELF_SYM_HANDLE handle, U64 i);
U64 ELF_GetBaseClassCount(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetBaseClass(ELF_SYM_HANDLE handle, U64 i);
U64 ELF_GetChildCount(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetChild(ELF_SYM_HANDLE handle, U64 i);
ELF_ARRAY_INFO ELF_GetSymbolArrayInfo(ELF_SYM_HANDLE handle);

// DIE-handle forms of the shared handle queries (elf_symbols.cpp dispatches to them).
U16 ELF_GetDieHandleTag(ELF_SYM_HANDLE handle);
const char* ELF_GetDieHandleName(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetDieHandleUnit(ELF_SYM_HANDLE handle);
U32 ELF_GetDieHandleAddrRanges(ELF_SYM_HANDLE handle, U32 capacity, U64* out);
U64 ELF_GetDieHandleSize(ELF_SYM_HANDLE handle);

// True when the DWARF 5 range list an attribute of a DIE names (by its form and value) lies inside
// .debug_rnglists and ends there, its offset-table entry first: libdwarf reads whatever offset the entry
// holds. UnitDie is the DIE's unit in the same session, for its list base.
bool ELF_RnglistAttrFits(ELF_FILE* File, Dwarf_Debug Debug, Dwarf_Die UnitDie, Dwarf_Half Form, U64 Value,
                         U32 OffsetSize);
// Each range of the DWARF 5 range list an attribute names, by its cooked bounds, to Add(start, end); the
// first entry libdwarf cannot read ends the walk (its error freed in Debug). libdwarf's answer for the
// list itself, its error left in *Error for the caller.
template <typename F>
int ELF_ForEachRnglistRange(Dwarf_Debug Debug, Dwarf_Attribute Attr, Dwarf_Half Form, Dwarf_Unsigned Value,
                            Dwarf_Error* Error, F&& Add) {
  Dwarf_Rnglists_Head head = nullptr;
  Dwarf_Unsigned entries = 0, global = 0;
  const int listRes = dwarf_rnglists_get_rle_head(Attr, Form, Value, &head, &entries, &global, Error);
  if (listRes != DW_DLV_OK) return listRes;
  for (Dwarf_Unsigned i = 0; i < entries; ++i) {
    unsigned length = 0, code = 0;
    Dwarf_Unsigned raw1 = 0, raw2 = 0, cooked1 = 0, cooked2 = 0;
    Dwarf_Bool unavailable = 0;
    Dwarf_Error error = nullptr;
    int res = dwarf_get_rnglists_entry_fields_a(head, i, &length, &code, &raw1, &raw2, &unavailable, &cooked1,
                                                &cooked2, &error);
    if (res == DW_DLV_ERROR && error && Debug) dwarf_dealloc_error(Debug, error);
    if (res != DW_DLV_OK) break;
    if (unavailable) continue;
    if (code == DW_RLE_startx_endx || code == DW_RLE_startx_length || code == DW_RLE_offset_pair ||
        code == DW_RLE_start_end || code == DW_RLE_start_length)
      Add(cooked1, cooked2);
  }
  dwarf_dealloc_rnglists_head(head);
  return listRes;
}

// Each address range of a DWARF 4 range list to Add(start, end), the base moved by base-address entries;
// frees the list.
template <typename F>
void ELF_ForEachDebugRange(Dwarf_Debug Debug, Dwarf_Ranges* Ranges, Dwarf_Signed Count, U64 Base, F&& Add) {
  for (Dwarf_Signed i = 0; i < Count; ++i) {
    const Dwarf_Ranges& r = Ranges[i];
    if (r.dwr_type == DW_RANGES_ADDRESS_SELECTION)
      Base = r.dwr_addr2;
    else if (r.dwr_type == DW_RANGES_ENTRY)
      Add(Base + r.dwr_addr1, Base + r.dwr_addr2);
  }
  dwarf_ranges_dealloc(Debug, Ranges, Count);
}
